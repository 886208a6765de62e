/*
 * Starts real child processes through PosixProcessRunner and checks the output, exit code and
 * ended flag that come back, then tests the path search on its own. Most process tests pass a
 * small shell script through RunCommand, which supplies the pipe and the runner. Where timing
 * matters, the child sleeps or waits for a file in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "posix_process_runner.h"
#include "process_error.h"
#include "support/poll_until.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

// Each call gets a fresh pipe and runner, so no state carries over between commands.
ProcessResult RunCommand(const std::string& command, ProcessWaitTimes times = {}) {
  ProcessPipe pipe;
  PosixProcessRunner runner(times);
  return runner.runProcess(command, pipe);
}

TEST(PosixProcessRunnerTest, CapturesOutputAndExitCode) {
  // In the raw string, \n reaches printf as two characters; printf turns them into the line feed
  // expected below.
  const ProcessResult result = RunCommand(R"("/bin/sh" -c "printf 'line 1\nline 2'; exit 7")");
  EXPECT_EQ(result.output, "line 1\nline 2");
  EXPECT_EQ(result.exitCode, 7u);
  EXPECT_TRUE(result.terminated);
}

TEST(PosixProcessRunnerTest, OutputEndsAtTheFirstZeroByteOfARead) {
  EXPECT_EQ(RunCommand(R"("/bin/sh" -c "printf 'ab\000cd'")").output, "ab");
}

TEST(PosixProcessRunnerTest, ArgumentsArriveSplitAsOnWindowsWithoutAShell) {
  // The word sh after the script becomes $0, so "$@" prints only the words after it, each in
  // brackets. That makes the split visible: the quoted blank stays inside a word, and $(x) and the
  // backquotes arrive unexpanded.
  const ProcessResult result =
      RunCommand(R"("/bin/sh" -c "printf '[%s]' \"$@\"" sh "a b" c\"d $(x);y `z`|w)");
  EXPECT_EQ(result.output, "[a b][c\"d][$(x);y][`z`|w]");
}

TEST(PosixProcessRunnerTest, ProgramIsLookedUpOnPath) {
  EXPECT_EQ(RunCommand(R"("sh" -c "exit 3")").exitCode, 3u);
}

#ifdef __linux__
TEST(PosixProcessRunnerTest, StandardInputAndErrorAreTheNullDevice) {
  // The links of descriptors 0 and 2 show where they lead. The word noise must be missing from the
  // output, which proves that standard error is not captured.
  EXPECT_EQ(RunCommand(R"("/bin/sh" -c "readlink /proc/self/fd/0 /proc/self/fd/2; echo noise >&2")")
                .output,
            "/dev/null\n/dev/null\n");
}
#endif

TEST(PosixProcessRunnerTest, ChildKilledBySignalIsReportedAsEnded) {
  const ProcessResult result = RunCommand(R"("/bin/sh" -c "kill -9 $$")");
  EXPECT_TRUE(result.terminated);
  // A death by signal is reported the way shells do it, as 128 plus the signal number, here 137.
  EXPECT_EQ(result.exitCode, 128u + 9u);
}

TEST(PosixProcessRunnerTest, ProgramThatCannotBeStartedIsAnError) {
  // Covers a name that is not on the path and two commands that hold no program name at all.
  for (const char* command : {R"("no-such-program-for-remover-tests.exe" -e)", "", "  "}) {
    try {
      RunCommand(command);
      ADD_FAILURE() << "no error for '" << command << "'";
    } catch (const ProcessError& error) {
      EXPECT_STREQ(error.what(), "Error: Process create failed!");
    }
  }
}

// The first look into the pipe comes after 50 ms; what a child silent until then writes later is
// still read once it ends within the exit wait.
TEST(PosixProcessRunnerTest, ChildSilentDuringTheFirstReadWaitStillGivesItsOutput) {
  const ProcessResult result = RunCommand(R"("/bin/sh" -c "sleep 0.3; printf late")");
  EXPECT_EQ(result.output, "late");
  EXPECT_TRUE(result.terminated);
  EXPECT_EQ(result.exitCode, 0u);
}

TEST(PosixProcessRunnerTest, ChildStillRunningAfterTheExitWaitIsLeftRunning) {
  TempFolder folder;
  // The child polls for the first file and creates the second only after its loop, so the second
  // one proves that it ran on to its end.
  const std::string release = folder / "release";
  const std::string ended = folder / "ended";
  const ProcessResult result =
      RunCommand("\"/bin/sh\" -c \"" + WaitForFileShell(release) + "; : > '" + ended + "'\"",
                 ProcessWaitTimes{50ms, 20ms, 5});
  EXPECT_FALSE(result.terminated);
  EXPECT_EQ(result.exitCode, 0u);

  // Lets the child go only after the result was taken. Waiting for its last file also keeps the
  // folder from being removed while the child still needs it.
  WriteFile(release, "");
  EXPECT_TRUE(PollUntil([&] { return std::filesystem::exists(ended); }))
      << "the child should have been alive to finish";
}

TEST(FindProgramOnPathTest, TakesTheFirstExecutableFileOnThePath) {
  TempFolder folder;
  for (const char* sub : {"a", "b", "c", "d"}) {
    std::filesystem::create_directory(folder / sub);
  }
  // Folders a and b each hold a tool.exe that must be passed over, a plain file without execute
  // permission and a directory. Both c and d would do, so the order of the path decides for c.
  WriteFile(folder / "a/tool.exe", "not executable");
  std::filesystem::create_directory(folder / "b/tool.exe");
  WriteFile(folder / "c/tool.exe", "#!/bin/sh\n", true);
  WriteFile(folder / "d/tool.exe", "#!/bin/sh\n", true);
  const std::string path =
      "::" + (folder / "a") + ":" + (folder / "b") + "::" + (folder / "c") + ":" + (folder / "d");

  EXPECT_EQ(findProgramOnPath("tool.exe", path), folder / "c/tool.exe");
  EXPECT_EQ(findProgramOnPath("tool.exe", folder / "a"), std::nullopt);
  EXPECT_EQ(findProgramOnPath("other.exe", path), std::nullopt);
  // A name that already includes its folder is found even with an empty path.
  EXPECT_EQ(findProgramOnPath(folder / "d/tool.exe", ""), folder / "d/tool.exe");
  EXPECT_EQ(findProgramOnPath("", path), std::nullopt);
}

TEST(FindProgramOnPathTest, EmptyPathEntryIsNotTheCurrentFolder) {
  TempFolder folder;
  WriteFile(folder / "tool.exe", "#!/bin/sh\n", true);
  const auto previous = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back before the check and before
  // the temporary folder is removed.
  std::filesystem::current_path(folder.Path());
  const auto found = findProgramOnPath("tool.exe", ":/nonexistent:");
  std::filesystem::current_path(previous);
  EXPECT_EQ(found, std::nullopt);
}

}  // namespace
