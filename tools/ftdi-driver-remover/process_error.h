#pragma once

#include <stdexcept>

// Texts of the errors that stop the program; the user only ever sees the generic error line.
inline constexpr const char* PIPE_CREATE_FAILED = "Error: Process pipe create failed!";
inline constexpr const char* PROCESS_CREATE_FAILED = "Error: Process create failed!";
inline constexpr const char* REDIRECTION_FAILED = "Error: WoW64 filesys redirection failed.";

// A pipe or a child process could not be set up.
class ProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
