#pragma once

#include <string>

#include "process_runner.h"

// Runs a command line with CreateProcess in a new, hidden console, its standard output on the
// pipe and no standard input or error.
class WindowsProcessRunner : public ProcessRunner {
 public:
  // A runner with the given timings (the program's own by default).
  explicit WindowsProcessRunner(ProcessWaitTimes times = {}) : times_(times) {}

  // See ProcessRunner; throws ProcessError(REDIRECTION_FAILED) or
  // ProcessError(PROCESS_CREATE_FAILED).
  ProcessResult runProcess(const std::string& command, ProcessPipe& pipe) override;

 private:
  ProcessWaitTimes times_;
};
