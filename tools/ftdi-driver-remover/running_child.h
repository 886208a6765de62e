#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "process_result.h"
#include "process_runner.h"

// The few operations on a started child and its output pipe that collecting its result needs;
// each platform's runner supplies them.
class RunningChild {
 public:
  enum class WaitResult { Ended, TimedOut, Failed };

  virtual ~RunningChild() = default;

  // Waits up to the time-out for the child to end, without collecting it.
  virtual WaitResult WaitForEnd(std::chrono::milliseconds timeout) = 0;
  // How many bytes the pipe holds now; false when the question fails.
  virtual bool BytesAvailable(std::size_t& count) = 0;
  // Reads at most capacity bytes that are already in the pipe; false when the read fails.
  virtual bool Read(char* buffer, std::size_t capacity, std::size_t& count) = 0;
  // The exit code of a child that has ended; false when it cannot be obtained.
  virtual bool ExitCode(std::uint32_t& code) = 0;
};

// The most a single read takes from the pipe.
inline constexpr std::size_t READ_CHUNK_SIZE = 1024;

// Reads the child's output until the pipe is first found empty, each chunk up to its first zero
// byte, then waits for its end within the exit waits, reading what the pipe holds after each
// wait. Never kills the child.
ProcessResult collectChildResult(RunningChild& child, const ProcessWaitTimes& times);
