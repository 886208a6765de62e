#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "process_pipe.h"
#include "running_child.h"

// A child started with posix_spawn: standard output on a pipe, standard input and error on the
// null device, in a process group of its own (as a new console would be on Windows). It is
// never killed; a child that has not ended when this object goes is left running.
class PosixChildProcess : public RunningChild {
 public:
  // Starts the executable at path with the given argument vector (argv[0] first).
  // Throws ProcessError(PROCESS_CREATE_FAILED) when it cannot be started.
  PosixChildProcess(const std::string& path, const std::vector<std::string>& argv,
                    const ProcessPipe& pipe);
  ~PosixChildProcess() override;

  PosixChildProcess(const PosixChildProcess&) = delete;
  PosixChildProcess& operator=(const PosixChildProcess&) = delete;

  // Waits for the end without collecting the child (its exit status stays available).
  WaitResult WaitForEnd(std::chrono::milliseconds timeout) override;
  // Bytes waiting in the pipe (FIONREAD).
  bool BytesAvailable(std::size_t& count) override;
  // One read() from the pipe.
  bool Read(char* buffer, std::size_t capacity, std::size_t& count) override;
  // Collects the ended child: its exit status, or 128 + the signal that ended it.
  bool ExitCode(std::uint32_t& code) override;

 private:
  WaitResult PollPidFd(std::chrono::milliseconds timeout);
  WaitResult PollStatus(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int pidFd_ = -1;  // -1 where the system has no process descriptors
  int pipeReadFd_;
  bool collected_ = false;
  std::uint32_t exitCode_ = 0;
};
