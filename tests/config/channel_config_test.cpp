/*
 * Checks how the chnN_ and voltageN_ settings of a configuration file become channel records,
 * channel tables and laser power limits. Most tests store a document through the fixture, read it
 * with an AppConfig and compare what comes out; two go on to ApplyChannelConfigCollection and look
 * at the tables in PulsePattern. Those tables are static and shared by the tests, so the fixture
 * resets them. Keys count from 1 and indexes from 0: chn2 is index 1, voltage1 is output 0.
 */
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config_test_file.h"
#include "pattern/pulse_pattern.h"

namespace {

class ChannelConfigTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT has ended the test early, so applied records do not reach the
  // next test.
  void TearDown() override { PulsePattern::ResetChannelTables(); }

  // Stores the entries as a whole document and checks the result code on the way, so a caller only
  // has to look at the records. A wrong code is a non-fatal failure: the records are still
  // returned.
  std::vector<ChannelConfig> Read(const std::string& entries, int expectedResult) {
    file_.Store(ConfigTestFile::Document(entries));
    std::vector<ChannelConfig> records(3);  // the read clears what was there
    EXPECT_EQ(config_.GetChannelConfigCollection(records), expectedResult);
    return records;
  }

  static std::string Entry(std::string_view key, std::string_view value) {
    return ConfigTestFile::Entry(key, value);
  }

  ConfigTestFile file_;
  // '.' is the decimal sign and ',' the grouping sign, whatever the machine's locale. file_ has to
  // be declared first, because its path is used here.
  AppConfig config_{file_.Path(), NumberFormat('.', ',')};
};

TEST_F(ChannelConfigTest, AChannelWithoutANameIsLeftOut) {
  const auto records =
      Read(Entry("chn2_name", "Laser 1") + Entry("chn1_dc", "0.5") + Entry("chn4_name", "Laser 2"),
           APP_CFG_ERROR_NONE);
  // chn1 has a dc but no name key, so it gives no record; the other two follow in channel order,
  // not at fixed positions.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Name, "Laser 1");
  EXPECT_EQ(records[1].Name, "Laser 2");
  // -1 marks a limit that the file does not set.
  EXPECT_EQ(records[0].limits.maxDcTime, -1.0);
  EXPECT_EQ(records[0].showPulses, 2u);
  // A record without an enabled key is off, whereas a channel in the PulsePattern tables starts
  // on.
  EXPECT_FALSE(records[0].enabled);
}

TEST_F(ChannelConfigTest, ValuesAndTheirRules) {
  const auto records =
      Read(Entry("chn2_name", "L") + Entry("chn2_dc", "0.5") +  // HSDc and cooling follow dc
               Entry("chn3_name", "C") + Entry("chn3_dc", "1,000.5") + Entry("chn3_hs_dc", "2e-3") +
               Entry("chn3_tm", "10") + Entry("chn3_tc", "1000") + Entry("chn3_enabled", " true ") +
               Entry("chn3_show_pulses", "25") + Entry("chn3_hs_absolute_dc", "0.1") +
               Entry("chn3_hs_total_tm", "5000") + Entry("chn3_cool_time_eq_dc", "0.25") +
               Entry("chn4_name", "") + Entry("chn4_tm", "not read without tc") +
               Entry("chn4_hs_total_tm", "x") + Entry("chn4_enabled", "True") +
               Entry("chn4_show_pulses", "2147483648") + Entry("chn4_dc", "-1") +
               Entry("chn5_name", "Z") + Entry("chn5_show_pulses", "0") + Entry("chn5_dc", "0.1") +
               Entry("chn5_cool_time_eq_dc", "0"),
           APP_CFG_ERROR_NONE);
  // chn4 counts although its name is empty: the presence of the name key makes the record, not its
  // text.
  ASSERT_EQ(records.size(), 4u);
  const ChannelConfig& two = records[0];
  EXPECT_EQ(two.limits.maxHSDcTime, 0.5);
  EXPECT_EQ(two.limits.coolingTimeEqDc, 0.5);
  EXPECT_EQ(two.limits.tmTime, -1.0);
  const ChannelConfig& three = records[1];
  // The ',' only groups, so 1,000.5 is 1000.5; the exponent form 2e-3 is read as 0.002.
  EXPECT_EQ(three.limits.maxDcTime, 1000.5);
  EXPECT_EQ(three.limits.maxHSDcTime, 0.002);
  EXPECT_EQ(three.limits.tmTime, 10.0);
  EXPECT_EQ(three.limits.tcTime, 1000.0);
  EXPECT_TRUE(three.enabled);
  // 25 rows are cut to the largest number, 10.
  EXPECT_EQ(three.showPulses, 10u);
  EXPECT_EQ(three.limits.absoluteDcTime, 0.1);
  EXPECT_EQ(three.limits.totalTmTime, 5000.0);
  // A cooling value of its own wins over the dc of 1000.5.
  EXPECT_EQ(three.limits.coolingTimeEqDc, 0.25);
  const ChannelConfig& four = records[2];
  EXPECT_EQ(four.Name, "");
  // Without a tc the tm text is not converted, so its words neither set a limit nor fail the read.
  EXPECT_EQ(four.limits.tmTime, -1.0);
  EXPECT_EQ(four.limits.totalTmTime, -1.0);
  EXPECT_FALSE(four.enabled) << "only the exact word true enables";
  // 2147483648 is one more than a signed 32-bit number holds. It gives the default of 2 rows, not
  // the 10 that 25 is cut to.
  EXPECT_EQ(four.showPulses, 2u);
  EXPECT_EQ(four.limits.coolingTimeEqDc, 0.0) << "a negative dc is not taken over";
  const ChannelConfig& five = records[3];
  // 0 is a valid number of rows and is not replaced by the default of 2.
  EXPECT_EQ(five.showPulses, 0u);
  // A cooling value of 0 is replaced by the dc, here 0.1.
  EXPECT_EQ(five.limits.coolingTimeEqDc, 0.1);
}

TEST_F(ChannelConfigTest, AValueThatDoesNotConvertEmptiesTheCollection) {
  // These entries read well by themselves, so each failure below comes from the one value added.
  // chn5_tc is needed for chn5_tm to be converted at all.
  const std::string named = Entry("chn1_name", "C") + Entry("chn3_name", "C") +
                            Entry("chn5_name", "C") + Entry("chn5_tc", "100");
  const char* faults[] = {"chn3_show_pulses=-1", "chn5_tm=ten", "chn1_dc=0.5.1", "chn3_hs_dc=NaN",
                          "chn5_cool_time_eq_dc="};
  for (const std::string fault : faults) {
    // The first '=' splits key from value. The last fault leaves an empty value, which fails the
    // read, while a missing key does not.
    const std::size_t eq = fault.find('=');
    EXPECT_TRUE(
        Read(named + Entry(fault.substr(0, eq), fault.substr(eq + 1)), APP_CFG_ERROR_INVALID)
            .empty())
        << fault;
  }
}

TEST_F(ChannelConfigTest, ApplyingTheRecordsFillsTheChannelTables) {
  // The index is left at its default, and the checks below expect this record on channel 0.
  ChannelConfig camera;
  camera.enabled = true;
  camera.showPulses = 4;
  ChannelConfig laser;
  laser.channelIndex = 1;
  laser.limits.maxDcTime = 0.1;
  laser.limits.maxHSDcTime = 0.02;
  laser.limits.absoluteDcTime = 0.3;
  laser.limits.tcTime = 1000;
  laser.limits.tmTime = 10;
  laser.limits.totalTmTime = 5000;
  laser.limits.coolingTimeEqDc = 0.004;
  laser.enabled = false;
  laser.showPulses = 6;
  // Channel 5 gets 9 rows but no record. Applying must bring it back to 2, so rows left from an
  // earlier configuration do not stay.
  PulsePattern::SetChannelShowPulses(5, 9);
  ApplyChannelConfigCollection({camera, laser});
  EXPECT_TRUE(PulsePattern::GetChannelEnabled(0));
  EXPECT_EQ(PulsePattern::GetChannelShowPulses(0), 4u);
  EXPECT_FALSE(PulsePattern::GetChannelEnabled(1));
  EXPECT_EQ(PulsePattern::GetChannelShowPulses(1), 6u);
  EXPECT_EQ(PulsePattern::GetTotalTmTime(1), 5000.0);
  EXPECT_EQ(PulsePattern::GetCoolingTimeEqDc(1), 0.004);
  EXPECT_EQ(PulsePattern::GetChannelShowPulses(5), 2u) << "every channel starts with 2 rows";
  EXPECT_TRUE(PulsePattern::GetChannelEnabled(5)) << "channels without a record keep theirs";
}

TEST_F(ChannelConfigTest, RecordsGoToTheChannelTheyNameEvenWithAGapBeforeThem) {
  // No chn1 keys: the chn2 record must not land on channel 0, and channel 8 keeps its defaults.
  file_.Store(ConfigTestFile::Document(Entry("chn2_name", "Laser 1") +
                                       Entry("chn2_enabled", "false") + Entry("chn2_tm", "10") +
                                       Entry("chn2_tc", "1000")));
  std::vector<ChannelConfig> records;
  ASSERT_EQ(config_.GetChannelConfigCollection(records), APP_CFG_ERROR_NONE);
  ASSERT_EQ(records.size(), 1u);
  // First in the vector, yet index 1: the record carries its channel, and applying must go by that
  // and not by its position.
  EXPECT_EQ(records[0].channelIndex, 1u);
  ApplyChannelConfigCollection(records);
  EXPECT_TRUE(PulsePattern::GetChannelEnabled(0));
  EXPECT_FALSE(PulsePattern::GetChannelEnabled(1));
}

TEST_F(ChannelConfigTest, OrvelLaserChannels) {
  file_.Store(ConfigTestFile::Document(Entry("chn2_hs_dc", " 0.001 ") +
                                       Entry("chn4_hs_dc", "0.0010") + Entry("chn6_hs_dc", "0.02") +
                                       Entry("chn3_hs_dc", "0.001") + Entry("chn8_hs_dc", "1e-3")));
  // The text is compared, not the number: blanks around 0.001 are ignored, but 0.0010 and 1e-3 do
  // not match. Index 2 has the matching text in chn3 and is still refused; 0 and 9 have no entry.
  const struct {
    std::uint32_t index;
    bool orvel;
  } cases[] = {{1, true}, {3, false}, {5, false}, {2, false}, {7, false}, {9, false}, {0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(config_.isLaserChannelOrvelLaser(c.index), c.orvel) << c.index;
  }
}

TEST_F(ChannelConfigTest, LaserPowerLimitsInTheRegionalFormat) {
  file_.Store(ConfigTestFile::Document(
      Entry("voltage1_enabled", "true") + Entry("voltage1_min", "12,5") +
      Entry("voltage2_enabled", "True") + Entry("voltage2_min", "20") +
      Entry("voltage2_max", "abc") + Entry("voltage3_enabled", "true") +
      Entry("voltage3_min", "0,5") + Entry("voltage3_max", "250") +
      Entry("voltage4_enabled", "true") + Entry("voltage4_min", "x") + Entry("voltage4_max", "0")));
  // The two signs are swapped here, so 12,5 is 12.5 and 0,5 is 0.5.
  const AppConfig comma(file_.Path(), NumberFormat(',', '.'));
  const struct {
    std::uint32_t output;
    bool max;
    double limit;
  } cases[] = {
      {0, false, 12.5}, {0, true, 1},    // a missing max counts as 0, raised to 1
      {1, false, 20},   {1, true, 100},  // a malformed max is 100
      {2, false, 1},    {2, true, 100},  // below 1 and above 100
      {3, false, 1},    {3, true, 1},    // a malformed min is 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comma.GetVoltageLimit(c.output, c.max), c.limit) << c.output << "/" << c.max;
  }
  // The ',' is dropped and 12,5 becomes 125. A minimum is raised to 1 but not cut to 100, as a
  // maximum is.
  EXPECT_EQ(config_.GetVoltageLimit(0, false), 125.0) << "\",\" groups in a \".\" locale";
  EXPECT_TRUE(comma.GetVoltageEnabled(0));
  EXPECT_FALSE(comma.GetVoltageEnabled(1)) << "exactly \"true\" only";
  // Output 1 shows 1 although its minimum is 20, because it is not enabled. The 0,5 of output 2 is
  // raised to 1, and the x of output 3 counts as 1.
  const std::array<double, 4> expected{12.5, 1.0, 1.0, 1.0};
  EXPECT_EQ(comma.GetChannelMinVoltages(), expected);
}

}  // namespace
