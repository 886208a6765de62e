// Thread names (SetThreadDescription, looked up at run time) and the program folder on Windows.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logging/program_paths.h"
#include "remote/remote_server_fixture.h"
#include "threading/thread_name.h"
#include "windows_test_support.h"

namespace {

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// GetThreadDescription when the system has it.
GetThreadDescriptionFn FindGetThreadDescription() {
  // The result is null when the system lacks the function, so callers must check it.
  // GetModuleHandleW adds no reference to the module, and there is nothing to release.
  return reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
}

// Gives nullopt when the function is missing or fails. A thread that was never named gives an
// empty string instead.
std::optional<std::wstring> ThreadDescription(HANDLE thread) {
  const GetThreadDescriptionFn get = FindGetThreadDescription();
  PWSTR text = nullptr;
  if (get == nullptr || FAILED(get(thread, &text))) {
    return std::nullopt;
  }
  std::wstring description(text);
  // The system allocates the text and the caller must free it, so it is copied first.
  LocalFree(text);
  return description;
}

// The descriptions of this process's threads.
std::vector<std::wstring> ThreadDescriptions() {
  std::vector<std::wstring> names;
  // A thread snapshot covers the whole system whatever process id is passed, hence the owner check
  // in the loop.
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return names;
  }
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) {
      continue;
    }
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    // A thread may have ended since the snapshot; it is then left out.
    if (thread != nullptr) {
      names.push_back(ThreadDescription(thread).value_or(L""));
      CloseHandle(thread);
    }
  }
  CloseHandle(snapshot);
  return names;
}

class WindowsRemoteServerTest : public RemoteServerTest {};

}  // namespace

TEST(WindowsThreadNameTest, NameIsTheThreadsDescriptionUncut) {
  std::optional<std::wstring> seen;
  // GetCurrentThread returns a pseudo-handle that means the calling thread, so the worker has to
  // read its own description. The join makes seen ready to read here. The name has 23 characters,
  // while Linux keeps 15.
  std::thread worker([&] {
    SetCurrentThreadName("korvent-remote-listener");  // longer than Linux keeps
    seen = ThreadDescription(GetCurrentThread());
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
  // A bare name and one with a leading backslash both land in the program folder, with a single
  // backslash between. Paths that start with a drive letter come back unchanged, even "D:log.txt",
  // which has no backslash after the colon.
  EXPECT_EQ(validateLogFilePath(std::string("log.txt")), folder + "log.txt");
  EXPECT_EQ(validateLogFilePath(std::string("\\log.txt")), folder + "log.txt");
  EXPECT_EQ(validateLogFilePath(std::string("D:log.txt")), "D:log.txt");
  EXPECT_EQ(validateLogFilePath(std::string("C:\\logs\\log.txt")), "C:\\logs\\log.txt");
}

// The remote listener names its thread in full.
TEST_F(WindowsRemoteServerTest, ListenerThreadCarriesItsName) {
  // Without the function every description would read as empty and the search below would fail.
  if (FindGetThreadDescription() == nullptr) {
    GTEST_SKIP() << "this system has no GetThreadDescription";
  }
  // Once a request is answered the thread has named itself.
  EXPECT_EQ(Exchange(RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
  const std::vector<std::wstring> names = ThreadDescriptions();
  EXPECT_NE(std::find(names.begin(), names.end(), L"Remote TCP/IP listener thread"), names.end());
}
