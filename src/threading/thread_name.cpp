#include "threading/thread_name.h"

#include <string>

#if defined(__linux__)
#include <pthread.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

void SetCurrentThreadName(std::string_view name) {
#if defined(__linux__)
  constexpr std::size_t LINUX_THREAD_NAME_MAX = 15;
  const std::string shortName(name.substr(0, LINUX_THREAD_NAME_MAX));
  pthread_setname_np(pthread_self(), shortName.c_str());
#elif defined(_WIN32)
  const std::wstring wide(name.begin(), name.end());  // thread names here are ASCII
  SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
  (void)name;
#endif
}
