#pragma once

#include <chrono>
#include <string>

#include "process_pipe.h"
#include "process_result.h"

// How long a runner watches a child. The defaults are the program's own timings; tests of a
// runner may shorten them.
struct ProcessWaitTimes {
  std::chrono::milliseconds readWait{50};    // wait for the end before each look into the pipe
  std::chrono::milliseconds exitWait{1000};  // one wait for the end after reading
  int exitWaitTries = 5;                     // how many exit waits may time out
};

// Starts a command line and collects what it writes and how it ends.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Runs the command line with its standard output on the pipe's write end and returns its
  // output and exit status. Reading stops the first time the pipe is found empty; the exit is
  // then awaited within the exit waits and the child is never killed. Throws ProcessError when
  // the child cannot be started.
  virtual ProcessResult runProcess(const std::string& command, ProcessPipe& pipe) = 0;
};
