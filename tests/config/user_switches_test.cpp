// The operator's switches kept per user while the installation's configuration is read-only,
// and the read-only configuration as a normal state.
#include "config/user_switches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config_test_file.h"
#include "logging/capturing_logger.h"

namespace {

namespace fs = std::filesystem;

TEST(UserSwitchesTest, OnlyInterfaceSwitchesMayBeKeptPerUser) {
  const struct {
    const char* key;
    bool perUser;
  } cases[] = {
      {"show_messages", true},
      {"show_timing_diagram", true},
      {"show_row_duration_multipliers_checked", true},
      {"re_run_after_cooling_box_checked", true},
      {"chn1_show_pulses", true},
      {"chn8_show_pulses", true},
      {"dialog_folder", true},
      {"recent_file_1", true},
      {"recent_file_6", true},
      // Limits, ports, the pod number, the password and the installation's own choices never.
      {"chn9_show_pulses", false},
      {"chn0_show_pulses", false},
      {"chn2_dc", false},
      {"chn2_hs_dc", false},
      {"chn2_cool_time_eq_dc", false},
      {"pod_number", false},
      {"remote_port_number", false},
      {"remote_management_allowed", false},
      {"pwd", false},
      {"hs_cooling_time", false},
      {"user_log_file", false},
      {"re_run_after_cooling", false},
      {"ui_show_row_duration_multipliers", false},
      {"korvent_control_sw_version", false},
      {"recent_file_7", false},
      {"recent_file_", false},
  };
  ScratchDir dir;
  UserSwitches switches(dir / "user" / "switches.xml");
  for (const auto& c : cases) {
    EXPECT_EQ(UserSwitches::IsSwitchKey(c.key), c.perUser) << c.key;
    // Write refuses what IsSwitchKey refuses, so the file never holds anything else.
    EXPECT_EQ(switches.Write(c.key, "1"), c.perUser) << c.key;
    EXPECT_EQ(switches.Read(c.key).has_value(), c.perUser) << c.key;
  }
}

TEST(UserSwitchesTest, OpenRecentKeepsTheNewestFilesOnceEach) {
  ScratchDir dir;
  UserSwitches switches(dir / "switches.xml");
  EXPECT_TRUE(switches.RecentFiles().empty()) << "no file yet";
  for (int i = 1; i <= 8; ++i) {
    ASSERT_TRUE(switches.AddRecentFile("/data/run" + std::to_string(i) + ".ksf"));
  }
  ASSERT_TRUE(switches.AddRecentFile("/data/run5.ksf"));
  EXPECT_EQ(switches.RecentFiles(),
            (std::vector<std::string>{"/data/run5.ksf", "/data/run8.ksf", "/data/run7.ksf",
                                      "/data/run6.ksf", "/data/run4.ksf", "/data/run3.ksf"}));
  // Another store on the same file (the next start) sees the same list.
  EXPECT_EQ(UserSwitches(dir / "switches.xml").RecentFiles().front(), "/data/run5.ksf");
  // A broken file reads as empty and is started afresh by the next write.
  dir.Write("switches.xml", "<korventSwitches><add key=");
  EXPECT_TRUE(switches.RecentFiles().empty());
  EXPECT_TRUE(switches.AddRecentFile("/data/a.ksf"));
  EXPECT_EQ(switches.RecentFiles(), std::vector<std::string>{"/data/a.ksf"});
}

// The installed configuration, read-only for the operator, beside the operator's own file.
class ReadOnlyConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_.Store(ConfigTestFile::Document(
        ConfigTestFile::Entry("pod_number", "3") + ConfigTestFile::Entry("show_messages", "true") +
        ConfigTestFile::Entry("chn2_name", "Laser 1") + ConfigTestFile::Entry("chn2_dc", "0.05") +
        ConfigTestFile::Entry("chn2_hs_dc", "0.001") +
        ConfigTestFile::Entry("chn2_show_pulses", "2") + ConfigTestFile::Entry("pwd", "secret")));
    fs::permissions(file_.Path(), fs::perms(0444));  // read-only, for root too
    installed_ = ScratchDir::Read(file_.Path());
  }

  // A user file that tries to hold everything, as an operator could write it by hand.
  void WriteHostileUserFile() {
    user_.Write("switches.xml",
                "<korventSwitches>\n"
                "  <add key=\"pod_number\" value=\"9\"/>\n"
                "  <add key=\"chn2_dc\" value=\"1\"/>\n"
                "  <add key=\"chn2_hs_dc\" value=\"1\"/>\n"
                "  <add key=\"pwd\" value=\"mine\"/>\n"
                "  <add key=\"show_messages\" value=\"false\"/>\n"
                "  <add key=\"chn2_show_pulses\" value=\"5\"/>\n"
                "</korventSwitches>\n");
  }

  ConfigTestFile file_;
  ScratchDir user_;
  AppConfig config_{file_.Path(), NumberFormat('.', ',')};
  std::string installed_;
};

TEST_F(ReadOnlyConfigTest, SwitchesAreTheUsersAndLimitsStayTheInstallations) {
  WriteHostileUserFile();
  config_.KeepSwitchesPerUser(user_ / "switches.xml");

  std::uint32_t pod = 0;
  EXPECT_EQ(config_.GetPodNumber(pod), APP_CFG_ERROR_NONE);
  EXPECT_EQ(pod, 3u);
  EXPECT_EQ(config_.ReadSetting("pwd"), "secret");
  std::vector<ChannelConfig> records;
  ASSERT_EQ(config_.GetChannelConfigCollection(records), APP_CFG_ERROR_NONE);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].limits.maxDcTime, 0.05);
  EXPECT_EQ(records[0].limits.maxHSDcTime, 0.001);
  EXPECT_EQ(records[0].showPulses, 5u) << "the operator's own row count";
  EXPECT_FALSE(config_.GetShowMessages()) << "the operator's own switch";

  // Toggling switches writes the user's file only.
  config_.SetShowMessages(true);
  config_.SetRowDurationMultipliersChecked(true);
  config_.SetRerunAfterCoolingBoxChecked(true);
  config_.SetShowTimingDiagram(false);
  config_.SetChannelsNumberOfVisibleRows(1, 4);
  EXPECT_TRUE(config_.GetShowMessages());
  EXPECT_TRUE(config_.IsRowDurationMultipliersChecked());
  EXPECT_TRUE(config_.GetRerunAfterCoolingBoxChecked());
  EXPECT_FALSE(config_.GetShowTimingDiagram());
  ASSERT_EQ(config_.GetChannelConfigCollection(records), APP_CFG_ERROR_NONE);
  EXPECT_EQ(records[0].showPulses, 4u);
  // Other keys are still refused, as with any read-only file.
  EXPECT_EQ(config_.SetPodNumber(9), APP_CFG_ERROR_INVALID);
  EXPECT_EQ(ScratchDir::Read(file_.Path()), installed_);

  // A row count the operator's file cannot give is ignored, not a reason to drop the limits.
  UserSwitches(user_ / "switches.xml").Write("chn2_show_pulses", "many");
  ASSERT_EQ(config_.GetChannelConfigCollection(records), APP_CFG_ERROR_NONE);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].showPulses, 2u);
  EXPECT_EQ(records[0].limits.maxDcTime, 0.05);
}

TEST_F(ReadOnlyConfigTest, TheVersionUpdateIsNotRepeatedAndOneNoticeSaysWhoCanChangeIt) {
  config_.KeepSwitchesPerUser(user_ / "switches.xml");
  CapturingLogger log;
  for (int start = 0; start < 2; ++start) {
    EXPECT_TRUE(config_.CheckSoftwareVersionChange("5.1.0006", &log));
  }
  EXPECT_TRUE(log.Lines().empty()) << "no upgrade lines that store nothing";
  EXPECT_EQ(ScratchDir::Read(file_.Path()), installed_);

  const std::string notice = config_.ReadOnlyNotice("5.1.0006");
  for (const std::string& part :
       {"The configuration " + file_.Path().string() + " is read-only for this user",
        std::string("only the user "), std::string("korventctl config set KEY VALUE"),
        std::string("The update for version 5.1.0006 is not stored"),
        std::string("korventctl config upgrade"),
        "Interface switches are kept for this user in " + (user_ / "switches.xml").string()}) {
    EXPECT_NE(notice.find(part), std::string::npos) << part << "\n in: " << notice;
  }
  EXPECT_EQ(notice.find('\n'), std::string::npos) << "one line";

  // Once the owner has stored the update, the notice no longer asks for it.
  fs::permissions(file_.Path(), fs::perms(0644));
  EXPECT_EQ(config_.ReadOnlyNotice("5.1.0006"), "") << "a writable file needs no notice";
  EXPECT_TRUE(config_.CheckSoftwareVersionChange("5.1.0006", &log));
  EXPECT_FALSE(log.Lines().empty()) << "a writable file is upgraded as before";
  fs::permissions(file_.Path(), fs::perms(0444));
  EXPECT_EQ(config_.ReadOnlyNotice("5.1.0006").find("The update for version"), std::string::npos);
  EXPECT_FALSE(config_.CheckSoftwareVersionChange("5.1.0006", &log));
}

}  // namespace
