#include <iostream>

#include "driver_remover.h"
#include "platform_process_runner.h"

// Reads no arguments; reports one line per package on standard output and the outcome as the
// exit code. On POSIX systems the codes -1 and -2 reach the caller as 255 and 254.
int main() {
  PlatformProcessRunner runner;
  return runFtdiDriverRemover(runner, std::cout, std::wcout);
}
