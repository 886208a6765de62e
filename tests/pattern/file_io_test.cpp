#include "pattern/file_io.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/scratch_dir.h"

namespace {

TEST(FileIoTest, ReadFileUpToStopsAfterTheBound) {
  ScratchDir dir;
  const auto file = dir.Write("f", std::string(100, 'x'));
  EXPECT_EQ(ReadFileUpTo(file, 100), std::string(100, 'x'));
  EXPECT_EQ(ReadFileUpTo(file, 99), std::nullopt);
  EXPECT_EQ(ReadFileUpTo(dir.Write("e", ""), 0), std::string());
}

TEST(FileIoTest, ReadFileUpToRefusesWhatIsNotARegularFile) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Opening a FIFO without a writer would block for ever.
  EXPECT_THROW(ReadFileUpTo(dir / "fifo", 10), std::filesystem::filesystem_error);
  EXPECT_THROW(ReadFileUpTo(dir.Path(), 10), std::filesystem::filesystem_error);
  try {
    ReadFileUpTo(dir / "missing", 10);
    FAIL() << "no error raised";
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}

TEST(FileIoTest, WriteFileAtomicallyReplacesTheTargetOfALink) {
  ScratchDir dir;
  const auto target = dir.Write("target", "old");
  std::filesystem::create_symlink(target, dir / "link");
  WriteFileAtomically(dir / "link", "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(ScratchDir::Read(target), "new");
  EXPECT_EQ(dir.EntryCount(), 2u);

  WriteFileAtomically(dir / "fresh", "made");
  EXPECT_EQ(ScratchDir::Read(dir / "fresh"), "made");
}

// A file the user may not write is not replaced, although the rename would succeed (it checks
// only the folder), nor a writable file in a folder that is not writable. Both hold for root
// too: a file or folder without any write bit counts as read-only for everybody.
TEST(FileIoTest, WriteFileAtomicallyRefusesWhatMayNotBeWritten) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    fs::perms file;
    fs::perms folder;
    const char* what;  // part of the error's text
  };
  const Case cases[] = {
      {"read-only file", fs::perms(0444), fs::perms(0755), "file is read-only"},
      {"writable file in a read-only folder", fs::perms(0644), fs::perms(0555),
       "its folder is not writable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path file = dir.Write("settings.ksf", "old");
    fs::permissions(file, c.file);
    fs::permissions(dir.Path(), c.folder);
    try {
      WriteFileAtomically(file, "new");
      ADD_FAILURE() << "no error raised";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code(), std::errc::permission_denied) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
    fs::permissions(dir.Path(), fs::perms(0755));
    EXPECT_EQ(ScratchDir::Read(file), "old");
    EXPECT_EQ(dir.EntryCount(), 1u) << "no temporary file is left";
    EXPECT_EQ(fs::status(file).permissions(), c.file);
  }
}

// The id of a process that has ended (and been reaped), as a killed writer's would be.
pid_t EndedProcessId() {
  pid_t pid = 0;
  char name[] = "true";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ), 0);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return pid;
}

std::string TempName(const std::string& target, long pid, int counter) {
  return target + ".tmp" + std::to_string(pid) + "-" + std::to_string(counter);
}

// A writer killed between creating its temporary file and the rename leaves the file behind; the
// next save of the same target removes it. Files of a live process (it may be saving right now),
// of other targets and of other naming are left alone.
TEST(FileIoTest, WriteFileAtomicallyRemovesTemporaryFilesOfEndedWriters) {
  ScratchDir dir;
  const auto file = dir.Write("settings.ksf", "old");
  const pid_t ended = EndedProcessId();
  const auto stale = dir.Write(TempName("settings.ksf", ended, 3), "half");
  const std::string kept[] = {TempName("settings.ksf", 1, 0), TempName("other.ksf", ended, 0),
                              "settings.ksf.tmp-notes", "settings.ksf.tmp" + std::to_string(ended)};
  for (const std::string& name : kept) {
    dir.Write(name, "x");
  }

  WriteFileAtomically(file, "new");
  EXPECT_EQ(ScratchDir::Read(file), "new");
  EXPECT_FALSE(std::filesystem::exists(stale));
  for (const std::string& name : kept) {
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  }
}

// A stale file of an ended process whose id the system has given to us again must not make our
// saves fail: the next name is taken instead. Run in a fresh process, where the name counter
// starts at 0.
TEST(FileIoTest, WriteFileAtomicallyStepsOverATakenTemporaryName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool saved = false;
        {
          ScratchDir dir;
          const auto file = dir.Write("KORVENT.kcfg", "old");
          for (int counter = 0; counter < 5; ++counter) {
            dir.Write(TempName("KORVENT.kcfg", getpid(), counter), "stale");
          }
          WriteFileAtomically(file, "new");
          saved = ScratchDir::Read(file) == "new";
        }
        std::exit(saved ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
