#pragma once

// The process runner of the system the program is built for.
#ifdef _WIN32
#include "windows_process_runner.h"
using PlatformProcessRunner = WindowsProcessRunner;
#else
#include "posix_process_runner.h"
using PlatformProcessRunner = PosixProcessRunner;
#endif
