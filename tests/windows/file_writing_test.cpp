// Replacing a file on Windows (pattern/file_io.cpp): the rename over a target that another
// program holds open, the retry while it does, a target marked read-only, and the temporary
// files of writers that ended before their rename.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "pattern/file_io.h"
#include "support/poll_until.h"
#include "support/scratch_dir.h"
#include "windows_test_support.h"

namespace {

namespace fs = std::filesystem;

// An open handle on path, as an editor or a virus scanner holds one: sharing reads and writes
// but not deletion, so that a rename over the file fails while it is open.
class ForeignHandle {
 public:
  explicit ForeignHandle(const fs::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ForeignHandle() { Close(); }
  ForeignHandle(const ForeignHandle&) = delete;
  ForeignHandle& operator=(const ForeignHandle&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (IsOpen()) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
  }

 private:
  HANDLE handle_;
};

// The temporary files of saves beside target.
std::vector<fs::path> TemporaryFiles(const fs::path& target) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    if (entry.path().filename().string().starts_with(target.filename().string() + ".tmp")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

bool TemporaryFileExists(const fs::path& target) {
  return !TemporaryFiles(target).empty();
}

// True once a save has written and closed its temporary file, i.e. is at its rename: the file
// then opens without sharing writes (the writer's own handle wrote to it).
bool SaveIsAtItsRename(const fs::path& target) {
  for (const fs::path& temp : TemporaryFiles(target)) {
    const HANDLE probe =
        CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      return true;
    }
  }
  return false;
}

}  // namespace

// The rename is retried while the handle is open and succeeds once it is closed. The handle is
// closed when the save has reached its rename and is still waiting 200 ms later: a save that
// tried only once would have failed by then (retries last about a second).
TEST(WindowsFileWritingTest, TargetHeldOpenIsReplacedOnceItIsReleased) {
  ScratchDir dir;
  const fs::path target = dir.Write("pattern.txt", "old");
  ForeignHandle holder(target);
  ASSERT_TRUE(holder.IsOpen());

  auto save = std::async(std::launch::async, [&] { WriteFileAtomically(target, "new"); });
  ASSERT_TRUE(PollUntil([&] { return SaveIsAtItsRename(target); }));
  EXPECT_EQ(save.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the save ended while the target was held open";
  holder.Close();
  save.get();  // rethrows a failure
  EXPECT_EQ(ScratchDir::Read(target), "new");
  EXPECT_FALSE(TemporaryFileExists(target));
}

// A handle that stays open ends the retries with the system's error; the old file is kept and
// the temporary file removed.
TEST(WindowsFileWritingTest, TargetHeldOpenForGoodKeepsTheOldFile) {
  ScratchDir dir;
  const fs::path target = dir.Write("pattern.txt", "old");
  ForeignHandle holder(target);
  ASSERT_TRUE(holder.IsOpen());
  const auto started = std::chrono::steady_clock::now();
  try {
    WriteFileAtomically(target, "new");
    ADD_FAILURE() << "a file held open was replaced";
  } catch (const fs::filesystem_error& ex) {
    EXPECT_NE(std::string(ex.what()).find("cannot replace file"), std::string::npos) << ex.what();
    const int code = ex.code().value();
    EXPECT_TRUE(code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) << code;
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800))
      << "the rename was not retried for about a second";
  holder.Close();
  EXPECT_EQ(ScratchDir::Read(target), "old");
  EXPECT_FALSE(TemporaryFileExists(target));
}

TEST(WindowsFileWritingTest, ReadOnlyTargetIsRefusedAndKept) {
  ScratchDir dir;
  const fs::path target = dir.Write("pattern.txt", "old");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    WriteFileAtomically(target, "new");
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const fs::filesystem_error& ex) {
    EXPECT_NE(std::string(ex.what()).find("file is read-only"), std::string::npos) << ex.what();
  }
  EXPECT_EQ(ScratchDir::Read(target), "old");
  EXPECT_FALSE(TemporaryFileExists(target));
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can go
}

// A writer killed before its rename leaves "<name>.tmp<pid>-<n>"; the next save removes it once
// that process has ended, and leaves a live process's file alone.
TEST(WindowsFileWritingTest, TemporaryFilesOfEndedWritersAreRemoved) {
  ScratchDir dir;
  const fs::path target = dir.Write("pattern.txt", "old");

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  const fs::path program = windows_test::ProgramFolder() / "test_windows.exe";
  std::wstring commandLine = L"\"" + program.wstring() + L"\" --gtest_list_tests";
  // Started suspended: it runs until it is let go below.
  ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup,
                             &child));
  const std::string liveName = "pattern.txt.tmp" + std::to_string(child.dwProcessId) + "-0";
  dir.Write(liveName, "of a running writer");
  WriteFileAtomically(target, "first");
  EXPECT_TRUE(fs::exists(dir / liveName)) << "the file of a running writer was removed";

  ResumeThread(child.hThread);
  ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  WriteFileAtomically(target, "second");
  EXPECT_FALSE(fs::exists(dir / liveName)) << "the file of an ended writer was left";
  EXPECT_EQ(ScratchDir::Read(target), "second");
}
