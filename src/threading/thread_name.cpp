#include "threading/thread_name.h"

#include <string>

#if defined(__linux__)
#include <pthread.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#if defined(_WIN32)
namespace {

// SetThreadDescription came with Windows 10 1607 and is missing from older systems and from
// some SDK headers (mingw-w64's among them): it is looked up in kernel32 at run time, and
// naming is skipped where it does not exist.
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFn FindSetThreadDescription() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) {
    return nullptr;
  }
  FARPROC address = GetProcAddress(kernel, "SetThreadDescription");
  // FARPROC to the real signature: the documented way to call what GetProcAddress finds.
  return reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(address));
}

}  // namespace
#endif

void SetCurrentThreadName(std::string_view name) {
#if defined(__linux__)
  constexpr std::size_t LINUX_THREAD_NAME_MAX = 15;
  const std::string shortName(name.substr(0, LINUX_THREAD_NAME_MAX));
  pthread_setname_np(pthread_self(), shortName.c_str());
#elif defined(_WIN32)
  static const SetThreadDescriptionFn setThreadDescription = FindSetThreadDescription();
  if (setThreadDescription != nullptr) {
    const std::wstring wide(name.begin(), name.end());  // thread names here are ASCII
    setThreadDescription(GetCurrentThread(), wide.c_str());
  }
#else
  (void)name;
#endif
}
