#pragma once

#include <cstdint>
#include <string>

// What a child process gave back: its standard output and, when it was seen to end, its exit code.
struct ProcessResult {
  std::string output;          // 8-bit text in arrival order
  std::uint32_t exitCode = 0;  // 0 until known
  bool terminated = false;     // true only when the end was seen and the exit code obtained
};
