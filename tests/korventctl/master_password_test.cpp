/*
 * Feeds passwords to the master-password command on standard input and checks the hash file it
 * writes with IsMasterPassword, the check that reads it. The file has to lie in the program folder
 * under MASTER_PASSWORD_FILE_NAME, since IsMasterPassword is given only the folder. Refused input
 * must exit with 2 and leave no file.
 */
#include <gtest/gtest.h>

#include "config/access_check.h"
#include "korventctl_run.h"
#include "support/scratch_dir.h"

namespace {

TEST(MasterPasswordCommandTest, WritesAHashFileThatTheAccessCheckAccepts) {
  ScratchDir programFolder;
  const std::string file = (programFolder / MASTER_PASSWORD_FILE_NAME).string();
  // The CRLF and the second line are there to show what gets hashed: "correct horse" alone,
  // without "\r" and without the next line.
  const KorventctlRun run =
      RunKorventctlWith({"master-password", "-o", file}, "correct horse\r\nsecond line\n");
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string written = ScratchDir::Read(file);
  EXPECT_TRUE(written.starts_with("$argon2id$")) << written;
  // The password itself may appear neither in the file nor in what the command prints.
  EXPECT_EQ(written.find("correct"), std::string::npos);
  EXPECT_EQ(run.out.find("correct"), std::string::npos);
  EXPECT_EQ(run.err.find("correct"), std::string::npos);
  EXPECT_EQ(programFolder.EntryCount(), 1u) << "no temporary file left behind";
  // Only the first line counts, without its line end.
  EXPECT_TRUE(IsMasterPassword("correct horse", programFolder.Path()));
  EXPECT_FALSE(IsMasterPassword("correct horse\r", programFolder.Path()));
  EXPECT_FALSE(IsMasterPassword("second line", programFolder.Path()));

  // A new password replaces the old one.
  ASSERT_EQ(RunKorventctlWith({"master-password", "--output", file}, "battery staple").code, 0);
  // This input has no line end at all, so the end of the input closes the first line as well.
  EXPECT_TRUE(IsMasterPassword("battery staple", programFolder.Path()));
  EXPECT_FALSE(IsMasterPassword("correct horse", programFolder.Path()));
}

TEST(MasterPasswordCommandTest, RefusesEmptyInputsAndBadArgumentsWithoutWriting) {
  ScratchDir programFolder;
  const std::string file = (programFolder / MASTER_PASSWORD_FILE_NAME).string();
  // The third row has text only on its second line, which must not stand in for the empty first
  // one. The 1025-character row is refused for its length, the last two for their arguments
  // although the password is good.
  const struct {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"master-password", "-o", file}, ""},
      {{"master-password", "-o", file}, "\n"},
      {{"master-password", "-o", file}, "\r\nsecond line\n"},
      {{"master-password", "-o", file}, std::string(1025, 'x')},
      {{"master-password", "-o"}, "pw\n"},
      {{"master-password", "-o", file, "extra"}, "pw\n"},
  };
  for (const auto& c : cases) {
    const KorventctlRun run = RunKorventctlWith(c.args, c.input);
    EXPECT_EQ(run.code, 2) << c.input;
    EXPECT_NE(run.err, "");
    // Every row names the same file or none, so a file written by one row would also fail the rows
    // after it.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // A folder that does not exist: the system's reason, exit code 2.
  const KorventctlRun run = RunKorventctlWith(
      {"master-password", "-o", (programFolder / "missing" / "KORVENT.master").string()}, "pw\n");
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
  EXPECT_EQ(RunKorventctlWith({"master-password", "--help"}).code, 0);
}

}  // namespace
