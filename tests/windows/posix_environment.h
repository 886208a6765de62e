#pragma once

// setenv and unsetenv, which tests written on POSIX call to steer the simulated unit and the
// backend choice, for the Windows build of the tests (part of their precompiled header there, see
// tests/windows/windows_tests.cmake). The C runtime's own environment is the one getenv reads.
#ifdef _WIN32
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && getenv(name) != nullptr) {
    return 0;
  }
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) {
  return _putenv_s(name, "");  // an empty value removes the variable
}
#endif
