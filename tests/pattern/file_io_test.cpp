#include "pattern/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
