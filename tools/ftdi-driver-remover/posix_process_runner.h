#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "process_runner.h"

// Runs a Windows-style command line on a POSIX system: the line is split as a Windows program
// would split it, the program is looked up on PATH and started without a shell, so no text in
// the line can run another command.
class PosixProcessRunner : public ProcessRunner {
 public:
  // A runner with the given timings (the program's own by default).
  explicit PosixProcessRunner(ProcessWaitTimes times = {}) : times_(times) {}

  // See ProcessRunner; throws ProcessError(PROCESS_CREATE_FAILED) for an empty line or a
  // program that is not found or cannot be started.
  ProcessResult runProcess(const std::string& command, ProcessPipe& pipe) override;

 private:
  ProcessWaitTimes times_;
};

// The executable file a program name stands for: the name itself when it holds a '/', otherwise
// the first executable regular file of that name in the folders of searchPath (':'-separated;
// empty entries are skipped).
std::optional<std::string> findProgramOnPath(std::string_view name, std::string_view searchPath);
