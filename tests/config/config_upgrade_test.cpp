/*
 * Checks what CheckSoftwareVersionChange does to a configuration file. It compares the stored
 * korvent_control_sw_version with the given version and returns whether they differ; on a change
 * it writes cooling duty cycles for the named laser channels and then the new version. The tests
 * store a file, run the check, and compare the settings read back and the log lines, which show
 * the path taken.
 */
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config_test_file.h"
#include "logging/capturing_logger.h"

namespace {

// file_ must stay ahead of config_, which takes its path. No file exists until a test stores one,
// and the last test relies on that.
class ConfigUpgradeTest : public ::testing::Test {
 protected:
  static std::string Entry(std::string_view key, std::string_view value) {
    return ConfigTestFile::Entry(key, value);
  }

  ConfigTestFile file_;
  AppConfig config_{file_.Path()};
  CapturingLogger log_;
};

TEST_F(ConfigUpgradeTest, TheSameVersionChangesNothing) {
  file_.Store(ConfigTestFile::Document(Entry("korvent_control_sw_version", "5.1.0006") +
                                       Entry("chn2_name", "L") + Entry("chn2_hs_dc", "0.02")));
  // chn2 is a named laser without a cooling value, so an upgrade run by mistake would add one and
  // change these bytes.
  const std::string before = ScratchDir::Read(file_.Path());
  EXPECT_FALSE(config_.CheckSoftwareVersionChange("5.1.0006", &log_));
  EXPECT_EQ(ScratchDir::Read(file_.Path()), before);
  EXPECT_EQ(log_.Lines(),
            std::vector<std::string>{"upgrade: no version change -> no update needed"});
}

TEST_F(ConfigUpgradeTest, ANewInstallationGetsTheCoolingDutyCyclesOfItsLasers) {
  // There is no version key at all, which counts as a change.
  file_.Store(ConfigTestFile::Document(
      Entry("chn2_name", "Orvel") + Entry("chn2_hs_dc", "0.001") + Entry("chn4_name", "Zenta") +
      Entry("chn4_hs_dc", "0.02") + Entry("chn4_cool_time_eq_dc", "0.5") +
      Entry("chn3_name", "camera") + Entry("chn6_hs_dc", "0.001") + Entry("chn8_hs_dc", "0.02")));
  EXPECT_TRUE(config_.CheckSoftwareVersionChange("5.1.0006", &log_));
  // The hs_dc text picks the value: 0.001 gives 0.00016667 and 0.02 gives 0.00333333. The 0.5 that
  // chn4 already had is overwritten.
  EXPECT_EQ(config_.ReadSetting("chn2_cool_time_eq_dc"), "0.00016667");
  EXPECT_EQ(config_.ReadSetting("chn4_cool_time_eq_dc"), "0.00333333");
  // chn3 has a name but is not a laser channel; chn6 and chn8 have an hs_dc but no name. None of
  // them gets a value or a log line.
  EXPECT_EQ(config_.ReadSetting("chn3_cool_time_eq_dc"), std::nullopt);
  EXPECT_EQ(config_.ReadSetting("chn6_cool_time_eq_dc"), std::nullopt);
  EXPECT_EQ(config_.ReadSetting("chn8_cool_time_eq_dc"), std::nullopt);
  EXPECT_EQ(config_.ReadSoftwareVersion(), "5.1.0006");
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                              "upgrade: version change detected.",
                              "upgrade: found laser channel 2",
                              "upgrade: Writing cooling time for Orvel",
                              "upgrade: found laser channel 4",
                              "upgrade: Writing cooling time for Zenta",
                          }));
  log_.Clear();
  EXPECT_FALSE(config_.CheckSoftwareVersionChange("5.1.0006", &log_)) << "recorded";
}

TEST_F(ConfigUpgradeTest, OtherHsDcTextsGetTheDefault) {
  // The hs_dc text must match exactly: a leading blank or one more zero is enough to miss.
  // isLaserChannelOrvelLaser, in contrast, ignores blanks around it.
  file_.Store(ConfigTestFile::Document(
      Entry("korvent_control_sw_version", "") + Entry("chn2_name", "a") +
      Entry("chn2_hs_dc", " 0.001") + Entry("chn4_name", "b") + Entry("chn4_hs_dc", "0.0010") +
      Entry("chn6_name", "c") + Entry("chn6_cool_time_eq_dc", "0.9")));
  EXPECT_TRUE(config_.CheckSoftwareVersionChange("6.0", &log_));
  // chn6 has no hs_dc, so it gets the default too, in place of its 0.9.
  for (const char* key : {"chn2_cool_time_eq_dc", "chn4_cool_time_eq_dc", "chn6_cool_time_eq_dc"}) {
    EXPECT_EQ(config_.ReadSetting(key), "0.00016667") << key;
  }
  // An empty stored version is logged as a change from '', unlike a missing key. The "no prev
  // value" line is about the missing hs_dc, since chn6 did have a cooling value.
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                              "upgrade: version changes from '' to '6.0'",
                              "upgrade: found laser channel 2",
                              "upgrade: No specific laser type -> writing default",
                              "upgrade: found laser channel 4",
                              "upgrade: No specific laser type -> writing default",
                              "upgrade: found laser channel 6",
                              "upgrade: no prev value -> writing default",
                          }));
}

TEST_F(ConfigUpgradeTest, AMissingFileEndsTheUpgradeWithoutRecordingIt) {
  // Nothing is stored, so the version counts as changed, but the upgrade neither creates the file
  // nor records the version. The second call below therefore reports the change again.
  EXPECT_TRUE(config_.CheckSoftwareVersionChange("5.1.0006", &log_));
  EXPECT_FALSE(std::filesystem::exists(file_.Path()));
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"upgrade: version change detected."});
  EXPECT_TRUE(config_.CheckSoftwareVersionChange("5.1.0006")) << "the form without a log";
}

}  // namespace
