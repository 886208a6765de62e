// Thread names (SetThreadDescription, looked up at run time) and the program folder on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <thread>

#include "logging/program_paths.h"
#include "threading/thread_name.h"
#include "windows_test_support.h"

namespace {

// The calling thread's description, read back through GetThreadDescription when the system
// has it.
std::optional<std::wstring> CurrentThreadDescription() {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get == nullptr) {
    return std::nullopt;
  }
  PWSTR text = nullptr;
  if (FAILED(get(GetCurrentThread(), &text))) {
    return std::nullopt;
  }
  std::wstring description(text);
  LocalFree(text);
  return description;
}

}  // namespace

TEST(WindowsThreadNameTest, NameIsTheThreadsDescriptionUncut) {
  std::optional<std::wstring> seen;
  std::thread worker([&] {
    SetCurrentThreadName("korvent-remote-listener");  // longer than Linux keeps
    seen = CurrentThreadDescription();
  });
  worker.join();
  if (!seen) {
    GTEST_SKIP() << "this system has no GetThreadDescription";
  }
  EXPECT_EQ(*seen, L"korvent-remote-listener");
}

TEST(WindowsProgramPathsTest, FolderOfTheProgramFileWithABackslash) {
  const std::string folder = getExeDirectory();
  EXPECT_EQ(folder, windows_test::ProgramFolder().string() + "\\");
  EXPECT_EQ(validateLogFilePath(std::string("log.txt")), folder + "log.txt");
  EXPECT_EQ(validateLogFilePath(std::string("\\log.txt")), folder + "log.txt");
  EXPECT_EQ(validateLogFilePath(std::string("D:log.txt")), "D:log.txt");
  EXPECT_EQ(validateLogFilePath(std::string("C:\\logs\\log.txt")), "C:\\logs\\log.txt");
}
