/*
 * Exercises AppConfig against a scratch configuration file: lookup, conversion with defaults,
 * edits in place and failed writes. A test stores a document in the scrambled form, calls the
 * store, then compares the decoded text or the raw bytes left on disk. Tests store several
 * documents in turn under one config_ object, so they rely on it seeing the file's present content
 * at each call. Failure tests also count the directory's entries, because a rewrite goes through a
 * temporary file that must not stay behind.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <limits>
#include <pugixml.hpp>

#include "config_test_file.h"

namespace {

class AppConfigTest : public ::testing::Test {
 protected:
  // Declared before config_, which takes its path while being built.
  ConfigTestFile file_;
  AppConfig config_{file_.Path(), NumberFormat('.', ',')};
};

TEST_F(AppConfigTest, ReadSettingTakesTheFirstMatchInTheWholeDocument) {
  file_.Store(
      "<configuration>\r\n"
      "  <other><add key=\"outside\" value=\"before appSettings\" /></other>\r\n"
      "  <appSettings>\r\n"
      "    <add key=\"pod_number\" value=\"3\" />\r\n"
      "    <add key=\"pod_number\" value=\"4\" />\r\n"
      "    <add key=\"outside\" value=\"second\" />\r\n"
      "    <add key=\"no_value\" />\r\n"
      "    <add key=\"Case\" value=\"upper\" />\r\n"
      "    <!-- <add key=\"commented\" value=\"x\" /> -->\r\n"
      "  </appSettings>\r\n"
      "</configuration>\r\n");
  // The first pod_number gives 3, not 4, and "outside" is found even though its first entry stands
  // before appSettings. Keys are compared with case, so "case" does not find "Case", and an entry
  // inside an XML comment does not count.
  const struct {
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"pod_number", "3"},    {"outside", "before appSettings"}, {"no_value", ""},
      {"case", std::nullopt}, {"commented", std::nullopt},       {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config_.ReadSetting(c.key), c.value) << c.key;
  }
  // The element without a value is the empty text, not absent.
  EXPECT_EQ(config_.GetDefaultFilePath(), std::nullopt);
  file_.Store(
      ConfigTestFile::Document("    <add key=\"default_pattern_file\" />\r\n"
                               "    <add key=\"pod_number\" />\r\n"));
  EXPECT_EQ(config_.GetDefaultFilePath(), std::string());
  // Starts at 9 so that the last check can show a failed conversion leaves the caller's variable
  // alone. The empty value is invalid, not missing.
  std::uint32_t pod = 9;
  EXPECT_EQ(config_.GetPodNumber(pod), APP_CFG_ERROR_INVALID);
  EXPECT_EQ(pod, 9u);
}

TEST_F(AppConfigTest, UnusableDocumentsReadAsAbsentAndAreNeverWritten) {
  const std::string entry = ConfigTestFile::Entry("pod_number", "3");
  // Scrambled ASCII text takes two bytes per character, so its length is even and one more byte
  // makes it odd.
  std::string odd = ScrambleText(ConfigTestFile::Document(entry));
  odd += '\x55';  // an odd last byte is ignored
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> pod;
  } cases[] = {
      {"odd length", odd, "3"},
      {"not well-formed", ScrambleText("<configuration><appSettings>" + entry), std::nullopt},
      {"no appSettings", ScrambleText("<configuration>" + entry + "</configuration>"),
       std::nullopt},
      {"unscrambled text", ConfigTestFile::Document(entry), std::nullopt},
      {"empty", "", std::nullopt},
      {"garbage", std::string(1001, '\x7f'), std::nullopt},
  };
  for (const auto& c : cases) {
    file_.StoreBytes(c.bytes);
    EXPECT_EQ(config_.ReadSetting("pod_number"), c.pod) << c.name;
    if (!c.pod) {
      // A document that cannot be used must survive a write attempt byte for byte, so that content
      // the store does not understand is not lost.
      EXPECT_FALSE(config_.WriteSetting("pod_number", "5")) << c.name;
      EXPECT_EQ(ScratchDir::Read(file_.Path()), c.bytes) << c.name;
      // The caller still gets a usable port: the variable goes from 0 to the default, while the
      // code says that the setting was not found.
      std::uint32_t port = 0;
      EXPECT_EQ(config_.GetPortNumber(port), APP_CFG_ERROR_NOT_FOUND) << c.name;
      EXPECT_EQ(port, AppConfig::DEFAULT_PORT) << c.name;
    }
  }
}

TEST_F(AppConfigTest, AFileLongerThanTheLimitHasNoContent) {
  // A valid document padded with a comment to one byte over the limit.
  const std::string head = ConfigTestFile::Document(ConfigTestFile::Entry("pod_number", "3"));
  // Half the wanted byte count is the character count; head and the 7 characters of "<!--" and
  // "-->" are taken off, and the rest is filled with x.
  const std::size_t padding = (MAX_CONFIG_FILE_BYTES + 1) / 2 - head.size() - 7;
  std::string bytes = ScrambleText(head + "<!--" + std::string(padding, 'x') + "-->");
  // Holds only for an odd limit. With an even one the division would round down and the file would
  // just fit, so the test stops here instead of checking the wrong size.
  ASSERT_EQ(bytes.size(), MAX_CONFIG_FILE_BYTES + 1);
  file_.StoreBytes(bytes);
  EXPECT_EQ(config_.ReadSetting("pod_number"), std::nullopt);
  EXPECT_EQ(config_.LoadConfigDocument(), nullptr);

  // At the limit (odd, so its last byte is ignored) the file is read.
  const std::size_t fits = (MAX_CONFIG_FILE_BYTES - 1) / 2 - head.size() - 7;
  bytes = ScrambleText(head + "<!--" + std::string(fits, 'x') + "-->") + "!";
  ASSERT_EQ(bytes.size(), MAX_CONFIG_FILE_BYTES);
  file_.StoreBytes(bytes);
  EXPECT_EQ(config_.ReadSetting("pod_number"), "3");
}

// The expected file is the original with one line swapped, so a write that reformats spacing,
// quote style, comments or other entries fails.
TEST_F(AppConfigTest, WritingChangesOnlyTheEntry) {
  const std::string original =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<!-- installation of line 3 -->\r\n"
      "<configuration>\r\n"
      "\t<appSettings>\r\n"
      "\t\t<add key='pod_number'   value='3' />   <!-- unit -->\r\n"
      "\t\t<add key=\"note\" value=\"a &amp; b &gt; c\"/>\r\n"
      "\t\t<add key=\"empty\" />\r\n"
      "\r\n"
      "\t</appSettings>\r\n"
      "</configuration>\r\n";
  // The cases cover a value between single quotes, a value whose markup characters must be
  // escaped, and an entry that has no value attribute yet and gets one.
  const struct {
    const char* key;
    const char* value;
    const char* line;      // the entry's line in the original
    const char* expected;  // the line after the write
  } cases[] = {
      {"pod_number", "12", "\t\t<add key='pod_number'   value='3' />",
       "\t\t<add key='pod_number'   value='12' />"},
      {"note", "<x & \"y\">", "\t\t<add key=\"note\" value=\"a &amp; b &gt; c\"/>",
       "\t\t<add key=\"note\" value=\"&lt;x &amp; &quot;y&quot;&gt;\"/>"},
      {"empty", "v", "\t\t<add key=\"empty\" />", "\t\t<add key=\"empty\" value=\"v\" />"},
  };
  for (const auto& c : cases) {
    // Stored afresh for each case, as the expected text holds one change only.
    file_.Store(original);
    ASSERT_TRUE(config_.WriteSetting(c.key, c.value)) << c.key;
    std::string expected = original;
    const std::size_t at = expected.find(c.line);
    // Guards the table: a line that is not in the original would make the replace below throw
    // instead of naming the case.
    ASSERT_NE(at, std::string::npos) << c.line;
    expected.replace(at, std::string_view(c.line).size(), c.expected);
    EXPECT_EQ(file_.Text(), expected) << c.key;
    // Reading back undoes the escaping, so the caller gets the text it wrote, not the entities in
    // the file.
    EXPECT_EQ(config_.ReadSetting(c.key), c.value) << c.key;
  }
}

TEST_F(AppConfigTest, ANewKeyIsAppendedWithALineBreak) {
  // Ends with the two blanks that indent the closing tag. The new entry lands after them, and its
  // line break puts the closing tag at the start of the next line.
  const std::string head = "<?xml version=\"1.0\"?>\r\n<configuration>\r\n  <appSettings>\r\n" +
                           ConfigTestFile::Entry("pod_number", "3") + "  ";
  const std::string tail = "</appSettings>\r\n  <!-- end -->\r\n</configuration>\r\n";
  file_.Store(head + tail);
  ASSERT_TRUE(config_.WriteSetting("remote_port_number", "31500"));
  EXPECT_EQ(file_.Text(), head + "<add key=\"remote_port_number\" value=\"31500\" />\r\n" + tail);

  // A self-closing appSettings has to be opened into a start and an end tag before it can hold an
  // entry.
  file_.Store("<configuration><appSettings/></configuration>");
  ASSERT_TRUE(config_.WriteSetting("a", "1"));
  EXPECT_EQ(file_.Text(),
            "<configuration><appSettings><add key=\"a\" value=\"1\" />\r\n</appSettings>"
            "</configuration>");
}

TEST_F(AppConfigTest, AMissingFileRaisesTheOperatingSystemsError) {
  // Caught by hand because EXPECT_THROW would show only the type, while the error code and the
  // path are checked too.
  try {
    config_.ReadSetting("pod_number");
    FAIL() << "no error raised";
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(e.path1(), file_.Path());
  }
  std::uint32_t value = 0;
  EXPECT_THROW(config_.WriteSetting("pod_number", "1"), std::filesystem::filesystem_error);
  EXPECT_THROW(config_.GetPodNumber(value), std::filesystem::filesystem_error);
  EXPECT_THROW(config_.GetMaxHighSpeedRepeatMs(), std::filesystem::filesystem_error);
  std::vector<ChannelConfig> records;
  EXPECT_THROW(config_.GetChannelConfigCollection(records), std::filesystem::filesystem_error);
  // The exceptions to the rule.
  EXPECT_TRUE(config_.GetShowMessages());
  // Like the calls around it, this one does not pass the error on: the readers answer true, none
  // or false, and the two setters drop their value.
  EXPECT_EQ(config_.ReadSoftwareVersion(), std::nullopt);
  EXPECT_NO_THROW(config_.SetRerunAfterCoolingBoxChecked(true));
  EXPECT_NO_THROW(config_.WriteSoftwareVersion("1"));
  EXPECT_FALSE(config_.isLaserChannelOrvelLaser(1));
  EXPECT_FALSE(std::filesystem::exists(file_.Path())) << "the store never creates the file";
}

// One accessor call on a file holding key=stored (or no such key): what it returns and what the
// key holds afterwards.
struct AccessorCase {
  const char* name;
  std::string_view key;
  std::optional<std::string> stored;
  // Turns the accessor's answer into text, so that accessors with different return types fit in
  // one table.
  std::function<std::string(AppConfig&)> call;
  std::string result;
  // When this equals stored, the file must also keep its exact bytes.
  std::optional<std::string> after;
};

std::string Text(bool value) {
  return value ? "true" : "false";
}

// "1/7" reads as code 1 with the caller's 7 left alone; "0/42" as success with 42 delivered.
std::string CodeAndValue(int code, std::uint32_t value) {
  return std::to_string(code) + "/" + std::to_string(value);
}

TEST_F(AppConfigTest, AccessorsConvertAndWriteTheirDefaults) {
  // The start value 7 tells an untouched variable from a default. A missing pod number leaves 7
  // and writes nothing; a missing port gives 31500 and stores it, but a malformed port leaves 7.
  auto pod = [](AppConfig& c) {
    std::uint32_t v = 7;
    const int code = c.GetPodNumber(v);
    return CodeAndValue(code, v);
  };
  auto port = [](AppConfig& c) {
    std::uint32_t v = 7;
    const int code = c.GetPortNumber(v);
    return CodeAndValue(code, v);
  };
  auto remote = [](AppConfig& c) { return Text(c.GetRemoteAllowed()); };
  // The text is read as an unsigned 32-bit number and returned as a signed one: 2147483648 comes
  // back as -2147483648. Since 4294967295 becomes -1, it looks the same as malformed text.
  auto cooling = [](AppConfig& c) { return std::to_string(c.GetCoolingTimeSeconds()); };
  // Case matters for this setting: "false" turns messages off, but "False" reads as true. The
  // remote setting, in contrast, takes " TRUE ".
  auto messages = [](AppConfig& c) { return Text(c.GetShowMessages()); };
  auto rerun = [](AppConfig& c) { return Text(c.GetRerunAfterCooling()); };
  // Unlike the plain rerun setting, a missing key is not written here, and a malformed one is
  // replaced by "false" in small letters, not "False".
  auto rerunBox = [](AppConfig& c) { return Text(c.GetRerunAfterCoolingBoxChecked()); };
  // 10000 is the largest value kept. Both 0 and 10001 fall outside the range, and they are
  // replaced by 10000 in the answer and in the file.
  auto repeatMs = [](AppConfig& c) { return std::to_string(c.GetMaxHighSpeedRepeatMs()); };
  auto speedUi = [](AppConfig& c) { return Text(c.GetUiShowSpeedModeOptions()); };
  auto multipliers = [](AppConfig& c) { return Text(c.IsShowRowDurationMultipliersAllowed()); };
  auto multipliersChecked = [](AppConfig& c) { return Text(c.IsRowDurationMultipliersChecked()); };
  // The word "absent" keeps a missing version apart from an empty one, which comes back as "".
  auto version = [](AppConfig& c) { return c.ReadSoftwareVersion().value_or("absent"); };
  using A = AppConfig;
  const AccessorCase cases[] = {
      {"pod", A::POD_NUMBER, " +42 ", pod, "0/42", " +42 "},
      {"pod missing", A::POD_NUMBER, std::nullopt, pod, "1/7", std::nullopt},
      {"pod negative", A::POD_NUMBER, "-1", pod, "2/7", "-1"},
      {"port", A::PORT_NUMBER, "8080", port, "0/8080", "8080"},
      {"port missing", A::PORT_NUMBER, std::nullopt, port, "1/31500", "31500"},
      {"port malformed", A::PORT_NUMBER, "x", port, "2/7", "x"},
      {"remote", A::REMOTE_MANAGEMENT_ALLOWED, " TRUE ", remote, "true", " TRUE "},
      {"remote malformed", A::REMOTE_MANAGEMENT_ALLOWED, "yes", remote, "false", "yes"},
      {"remote missing", A::REMOTE_MANAGEMENT_ALLOWED, std::nullopt, remote, "false", "false"},
      {"cooling", A::COOLING_TIME, "60", cooling, "60", "60"},
      {"cooling all ones", A::COOLING_TIME, "4294967295", cooling, "-1", "4294967295"},
      {"cooling above 2^31", A::COOLING_TIME, "2147483648", cooling, "-2147483648", "2147483648"},
      {"cooling malformed", A::COOLING_TIME, "6o", cooling, "-1", "6o"},
      {"messages False", A::SHOW_MESSAGES, "False", messages, "true", "False"},
      {"messages false", A::SHOW_MESSAGES, "false", messages, "false", "false"},
      {"messages missing", A::SHOW_MESSAGES, std::nullopt, messages, "true", std::nullopt},
      {"rerun", A::RE_RUN_AFTER_COOLING, "true", rerun, "true", "true"},
      {"rerun missing", A::RE_RUN_AFTER_COOLING, std::nullopt, rerun, "false", "False"},
      {"rerun malformed", A::RE_RUN_AFTER_COOLING, "maybe", rerun, "false", "False"},
      {"box", A::RE_RUN_AFTER_COOLING_BOX_CHECKED, "True", rerunBox, "true", "True"},
      {"box missing", A::RE_RUN_AFTER_COOLING_BOX_CHECKED, std::nullopt, rerunBox, "false",
       std::nullopt},
      {"box malformed", A::RE_RUN_AFTER_COOLING_BOX_CHECKED, "1", rerunBox, "false", "false"},
      {"repeat", A::MAX_HIGH_SPEED_REPEAT_TIME, "500", repeatMs, "500", "500"},
      {"repeat 10000", A::MAX_HIGH_SPEED_REPEAT_TIME, "10000", repeatMs, "10000", "10000"},
      {"repeat 0", A::MAX_HIGH_SPEED_REPEAT_TIME, "0", repeatMs, "10000", "10000"},
      {"repeat 10001", A::MAX_HIGH_SPEED_REPEAT_TIME, "10001", repeatMs, "10000", "10000"},
      {"repeat malformed", A::MAX_HIGH_SPEED_REPEAT_TIME, "ten", repeatMs, "10000", "10000"},
      {"repeat missing", A::MAX_HIGH_SPEED_REPEAT_TIME, std::nullopt, repeatMs, "10000", "10000"},
      {"speed ui missing", A::UI_SHOW_SPEED_MODE_OPTIONS, std::nullopt, speedUi, "true", "True"},
      {"speed ui false", A::UI_SHOW_SPEED_MODE_OPTIONS, "FALSE", speedUi, "false", "FALSE"},
      {"multipliers", A::UI_SHOW_ROW_DURATION_MULTIPLIERS, "x", multipliers, "false", "False"},
      {"multipliers checked", A::SHOW_ROW_DURATION_MULTIPLIERS_CHECKED, std::nullopt,
       multipliersChecked, "false", "False"},
      {"version", A::SOFTWARE_VERSION, "5.1.0006", version, "5.1.0006", "5.1.0006"},
      {"version empty", A::SOFTWARE_VERSION, "", version, "", ""},
      {"version missing", A::SOFTWARE_VERSION, std::nullopt, version, "absent", std::nullopt},
  };
  for (const AccessorCase& c : cases) {
    // The extra entry gives the section content even when the tested key is left out.
    const std::string entries =
        ConfigTestFile::Entry("other", "1") +
        (c.stored ? ConfigTestFile::Entry(c.key, *c.stored) : std::string());
    file_.Store(ConfigTestFile::Document(entries));
    // The raw bytes are kept because comparing the one value would miss a change elsewhere in the
    // file.
    const std::string before = ScratchDir::Read(file_.Path());
    EXPECT_EQ(c.call(config_), c.result) << c.name;
    EXPECT_EQ(config_.ReadSetting(c.key), c.after) << c.name;
    if (c.after == c.stored) {
      EXPECT_EQ(ScratchDir::Read(file_.Path()), before) << c.name << ": file rewritten";
    }
  }
}

TEST_F(AppConfigTest, SettersStoreTheirTexts) {
  file_.Store(ConfigTestFile::Document(""));
  EXPECT_EQ(config_.SetPodNumber(17), APP_CFG_ERROR_NONE);
  // Stored in small letters, unlike the other flags set here, because the reader of this setting
  // takes "False" as true.
  config_.SetShowMessages(false);
  config_.SetRerunAfterCoolingBoxChecked(true);
  config_.SetRowDurationMultipliersChecked(false);
  config_.WriteSoftwareVersion("5.1.0006");
  // No path means nothing to store: the call succeeds and the key stays absent. The empty text on
  // the next line is stored as an entry with an empty value.
  EXPECT_EQ(config_.SetDefaultFilePath(std::nullopt), APP_CFG_ERROR_NONE);
  EXPECT_EQ(config_.SetUserLogFilePath(std::string()), APP_CFG_ERROR_NONE);
  // The channel index counts from 0 and the key from 1, so index 2 is stored under chn3.
  config_.SetChannelsNumberOfVisibleRows(2, 4);
  EXPECT_EQ(config_.ReadSetting("pod_number"), "17");
  EXPECT_EQ(config_.ReadSetting("show_messages"), "false");
  EXPECT_EQ(config_.ReadSetting("re_run_after_cooling_box_checked"), "True");
  EXPECT_EQ(config_.ReadSetting("show_row_duration_multipliers_checked"), "False");
  EXPECT_EQ(config_.ReadSetting("korvent_control_sw_version"), "5.1.0006");
  EXPECT_EQ(config_.ReadSetting("default_pattern_file"), std::nullopt);
  EXPECT_EQ(config_.ReadSetting("user_log_file"), "");
  EXPECT_EQ(config_.ReadSetting("chn3_show_pulses"), "4");

  // A setter whose write cannot be made says so instead of reporting success.
  file_.Store("<configuration/>");
  // The document has no appSettings element to take an entry, so the write fails and both setters
  // report it as the invalid code.
  EXPECT_EQ(config_.SetPodNumber(17), APP_CFG_ERROR_INVALID);
  EXPECT_EQ(config_.SetDefaultFilePath("x.ksf"), APP_CFG_ERROR_INVALID);
}

TEST_F(AppConfigTest, WriteObfuscatedStoresTheTextAsGiven) {
  const std::string text = "<x>\r\n  not even appSettings \xC3\xA9\r\n</x>";
  // Nothing was stored before, so this call also creates the file, which WriteSetting refuses to
  // do. It accepts text without an appSettings element.
  config_.WriteObfuscated(text);
  EXPECT_EQ(file_.Text(), text);
  // The text has 36 bytes in UTF-8, which make 35 units of two bytes each, so the file has 70
  // bytes.
  EXPECT_EQ(ScratchDir::Read(file_.Path()).size(), 2 * (text.size() - 1));  // é is one unit
}

TEST_F(AppConfigTest, ARewriteKeepsThePermissionsAndLeavesNoTemporaryFile) {
  file_.Store(ConfigTestFile::Document(""));
  // A new file under the common umask 022 would get 0644, so 0640 shows that the mode was carried
  // over to the replacement.
  std::filesystem::permissions(file_.Path(), std::filesystem::perms(0640));
  ASSERT_TRUE(config_.WriteSetting("a", "1"));
  EXPECT_EQ(std::filesystem::status(file_.Path()).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(file_.Dir().EntryCount(), 1u);
}

// A configuration marked read-only is a failed write (the rename would replace it otherwise);
// root-safe, as a file without any write bit is read-only for root too.
TEST_F(AppConfigTest, AReadOnlyFileIsAFailedWrite) {
  file_.Store(ConfigTestFile::Document(ConfigTestFile::Entry("pod_number", "3")));
  const std::string before = ScratchDir::Read(file_.Path());
  std::filesystem::permissions(file_.Path(), std::filesystem::perms(0444));

  EXPECT_FALSE(config_.WriteSetting("pod_number", "4"));
  EXPECT_EQ(config_.SetPodNumber(4), APP_CFG_ERROR_INVALID);
  EXPECT_EQ(config_.SetDefaultFilePath("run.ksf"), APP_CFG_ERROR_INVALID);
  EXPECT_EQ(config_.SetUserLogFilePath("log.txt"), APP_CFG_ERROR_INVALID);
  // This call reports a failed write by raising, where the setters above return a code.
  EXPECT_THROW(config_.WriteObfuscated("<x/>"), std::filesystem::filesystem_error);

  EXPECT_EQ(ScratchDir::Read(file_.Path()), before);
  EXPECT_EQ(file_.Dir().EntryCount(), 1u);
}

// Lowers the largest file this process may write, as a full disk would stop a write.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error the store
    // can handle, so it has to be set before the limit is lowered.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered; a lowered hard limit could not be raised again without
    // privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first: restoring the signal's action while the limit still holds could
    // let a write end the process.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(AppConfigTest, AFailedRewriteLeavesTheFileAsItWas) {
  const std::string text = ConfigTestFile::Document(ConfigTestFile::Entry("pod_number", "3"));
  file_.Store(text);
  const std::string before = ScratchDir::Read(file_.Path());
  {
    // Half the size lets a rewrite start and then stops it partway. The limit covers all files the
    // process writes, so the block ends it before the results are checked.
    const FileSizeLimit limit(before.size() / 2);
    EXPECT_FALSE(config_.WriteSetting("pod_number", "4"));
    EXPECT_THROW(config_.WriteObfuscated(text), std::filesystem::filesystem_error);
  }
  EXPECT_EQ(ScratchDir::Read(file_.Path()), before);
  EXPECT_EQ(file_.Dir().EntryCount(), 1u) << "the temporary file is removed";
}

TEST(AppConfigRoundTest, RoundsHalfUpForPositiveAndTruncatesNegative) {
  // Halves go up for positive values, while -1.7 gives -1 although -2 is nearer. Adding 0.5 to
  // 0.49999999999999994 yields exactly 1.0 in double arithmetic, so a plain add and cut would
  // wrongly give 1. Values beyond the 32-bit range stop at its ends, and NaN gives 0, since
  // converting either directly is undefined in C++.
  const struct {
    double x;
    std::int32_t expected;
  } cases[] = {
      {2.5, 3},
      {2.49, 2},
      {-2.5, -2},
      {-1.7, -1},
      {0.5, 1},
      {0.49999999999999994, 0},
      {1e10, std::numeric_limits<std::int32_t>::max()},
      {-1e10, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppConfig::Round(c.x), c.expected) << c.x;
  }
}

TEST(AppConfigInstanceTest, TheProcessWideStoreIsBesideTheProgram) {
  // Both calls must return the same object. The suffix is added to the program's full path and
  // does not replace an extension: /opt/a/prog gives /opt/a/prog.kcfg.
  AppConfig& first = AppConfig::GetAppConfig();
  EXPECT_EQ(&first, &AppConfig::GetAppConfig());
  EXPECT_EQ(first.GetConfigFilePath().string(),
            std::filesystem::read_symlink("/proc/self/exe").string() + ".kcfg");
}

}  // namespace
