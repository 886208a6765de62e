/*
 * Checks which entered passwords CheckAccess accepts for mixes of a configured password and a
 * master password file. A test first puts its configuration and master file into scratch places,
 * then calls Check, which hands both to CheckAccess. Either source can open access alone, and a
 * missing or damaged one must not take the other down. One test looks at the hash text itself.
 */
#include "config/access_check.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/app_config.h"
#include "config_test_file.h"
#include "support/scratch_dir.h"

namespace {

// A configuration with or without a pwd entry, and a program folder with or without a master
// password file.
class AccessCheckTest : public ::testing::Test {
 protected:
  // A null pwd leaves the entry out, while "" writes an entry with an empty value; the two must
  // give different answers when nothing is entered.
  void StorePwd(const char* pwd) {
    file_.Store(
        ConfigTestFile::Document(ConfigTestFile::Entry("pod_number", "1") +
                                 (pwd != nullptr ? ConfigTestFile::Entry("pwd", pwd) : "")));
  }
  void InstallMaster(std::string_view password) {
    programFolder_.Write(MASTER_PASSWORD_FILE_NAME, HashMasterPassword(password) + "\n");
  }
  bool Check(std::string_view entered) {
    return CheckAccess(config_, entered, programFolder_.Path());
  }

  ConfigTestFile file_;
  // Built from the path of file_, so file_ has to be declared before it.
  AppConfig config_{file_.Path()};
  ScratchDir programFolder_;
};

TEST_F(AccessCheckTest, ConfiguredPasswordIsComparedExactlyWhenNoMasterFileExists) {
  StorePwd("Secret1");
  EXPECT_TRUE(Check("Secret1"));
  EXPECT_FALSE(Check("secret1"));
  EXPECT_FALSE(Check("Secret1 "));
  EXPECT_FALSE(Check(""));
}

TEST_F(AccessCheckTest, EmptyConfiguredPasswordAcceptsTheEmptyEntry) {
  StorePwd("");
  EXPECT_TRUE(Check(""));
  EXPECT_FALSE(Check("x"));
}

TEST_F(AccessCheckTest, WithoutPwdAndWithoutMasterNothingIsAccepted) {
  StorePwd(nullptr);
  EXPECT_FALSE(Check(""));
  EXPECT_FALSE(Check("anything"));
}

TEST_F(AccessCheckTest, MasterPasswordOpensBesideTheConfiguredOne) {
  StorePwd("Secret1");
  InstallMaster("correct horse");
  EXPECT_TRUE(Check("correct horse"));
  EXPECT_TRUE(Check("Secret1"));
  EXPECT_FALSE(Check("correct horse "));
  EXPECT_FALSE(Check("Correct horse"));
  EXPECT_FALSE(Check(""));
}

TEST_F(AccessCheckTest, MasterPasswordWorksWithoutPwdAndWithAnUnreadableConfiguration) {
  InstallMaster("correct horse");
  StorePwd(nullptr);
  EXPECT_TRUE(Check("correct horse"));
  EXPECT_FALSE(Check("Secret1"));
  // Reading a setting from a missing file raises filesystem_error, so the two checks below also
  // need CheckAccess to keep that error from reaching its caller.
  std::filesystem::remove(file_.Path());  // the file cannot be opened any more
  EXPECT_TRUE(Check("correct horse"));
  EXPECT_FALSE(Check(""));
}

TEST_F(AccessCheckTest, HashIsSaltedArgon2idAndHoldsNoPlainText) {
  const std::string first = HashMasterPassword("correct horse");
  const std::string second = HashMasterPassword("correct horse");
  EXPECT_TRUE(first.starts_with("$argon2id$v=19$m=65536,t=2,p=1$")) << first;
  EXPECT_NE(first, second);  // a fresh salt each time
  EXPECT_EQ(first.find("correct"), std::string::npos);
  EXPECT_THROW(HashMasterPassword(""), std::invalid_argument);
}

TEST_F(AccessCheckTest, DamagedOrForeignMasterFilesOpenNothing) {
  StorePwd("Secret1");
  const std::string valid = HashMasterPassword("correct horse");
  std::string flipped = valid;
  // An 'A' becomes 'B' and any other character becomes 'A', so the text always differs from the
  // valid hash by one character while its length stays the same.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  const std::string cases[] = {
      "",
      "\n",
      "correct horse\n",  // a plain password is not a hash
      valid.substr(0, valid.size() / 2),
      flipped,
      std::string(MAX_MASTER_PASSWORD_FILE_BYTES + 1, 'x'),
  };
  for (const std::string& content : cases) {
    programFolder_.Write(MASTER_PASSWORD_FILE_NAME, content);
    EXPECT_FALSE(Check("correct horse")) << content;
    // A bad master file must be passed over, not end the check: the configured password still
    // opens.
    EXPECT_TRUE(Check("Secret1")) << content;
  }
  // Line ends and blanks around a valid hash (an edited file) do not matter.
  programFolder_.Write(MASTER_PASSWORD_FILE_NAME, "  " + valid + "\r\n\r\n");
  EXPECT_TRUE(Check("correct horse"));
  // A folder in place of the file is no file.
  std::filesystem::remove(programFolder_ / MASTER_PASSWORD_FILE_NAME);
  std::filesystem::create_directory(programFolder_ / MASTER_PASSWORD_FILE_NAME);
  EXPECT_FALSE(Check("correct horse"));
}

}  // namespace
