#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "process_runner.h"

// A process runner that answers each command with the next scripted result, or raises the next
// scripted error, and records the commands it was given.
class ScriptedProcessRunner : public ProcessRunner {
 public:
  using Reply = std::variant<ProcessResult, std::exception_ptr>;

  explicit ScriptedProcessRunner(std::vector<Reply> replies)
      : replies_(replies.begin(), replies.end()) {}

  ProcessResult runProcess(const std::string& command, ProcessPipe& pipe) override {
    commands.push_back(command);
    EXPECT_NE(pipe.ReadEnd(), pipe.WriteEnd()) << "the runner gets an open pipe";
    if (replies_.empty()) {
      ADD_FAILURE() << "unexpected command " << command;
      return {};
    }
    Reply reply = replies_.front();
    replies_.pop_front();
    if (auto* error = std::get_if<std::exception_ptr>(&reply)) {
      std::rethrow_exception(*error);
    }
    return std::get<ProcessResult>(reply);
  }

  std::vector<std::string> commands;

 private:
  std::deque<Reply> replies_;
};

// A child that ended with the code after writing the output.
inline ProcessResult Ended(std::uint32_t exitCode, std::string output = "") {
  return ProcessResult{std::move(output), exitCode, true};
}

// A child that did not end within the exit waits.
inline ProcessResult NotEnded(std::string output = "") {
  return ProcessResult{std::move(output), 0, false};
}
