/*
 * Checks how ReadInstallation gathers the channel records, the burst length and the laser power
 * ranges of one configuration, and what is then done with them. The records go to the PulsePattern
 * tables through ApplyChannelConfigCollection, the row counts are made equal across channels, and
 * HoldLaserVoltages brings the voltages into range. The tables are static, so the fixture resets
 * the channel tables after each test.
 */
#include "config/installation.h"

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/laser_power.h"
#include "config_test_file.h"
#include "pattern/pulse_pattern.h"

namespace {

std::string Entry(std::string_view key, std::string_view value) {
  return ConfigTestFile::Entry(key, value);
}

class InstallationTest : public ::testing::Test {
 protected:
  void TearDown() override { PulsePattern::ResetChannelTables(); }

  // May be called more than once in a test: each call replaces the whole file and returns a new
  // Installation.
  Installation Read(const std::string& entries) {
    file_.Store(ConfigTestFile::Document(entries));
    return ReadInstallation(config_);
  }

  ConfigTestFile file_;
  AppConfig config_{file_.Path(), NumberFormat('.', ',')};
};

// Keys the writing accessors would add (the burst length) or fix are only read: the file stays
// byte for byte as it was.
TEST_F(InstallationTest, ReadsEverythingAndWritesNothingBack) {
  const Installation installation =
      Read(Entry("chn2_name", "Laser 1") + Entry("chn2_dc", "0.1") + Entry("chn2_hs_dc", "0.02") +
           Entry("chn2_tc", "1000") + Entry("chn2_tm", "10") + Entry("chn2_hs_absolute_dc", "0.3") +
           Entry("chn2_hs_total_tm", "5000") + Entry("chn2_cool_time_eq_dc", "0.004") +
           Entry("voltage1_enabled", "true") + Entry("voltage1_min", "20") +
           Entry("voltage1_max", "80") + Entry("voltage2_min", "150"));
  const std::string before = ScratchDir::Read(file_.Path());

  EXPECT_TRUE(installation.channelsRead);
  ASSERT_EQ(installation.channels.size(), 1u);
  // Channels count from 0 here, so chn2 is channel 1.
  EXPECT_EQ(installation.ChannelName(1), "Laser 1");
  EXPECT_EQ(installation.ChannelName(0), "C 0") << "the panel's own label";
  // A channel without a record gives null, so a caller has to check before using it, while
  // ChannelName falls back to a label.
  EXPECT_EQ(installation.Channel(0), nullptr);
  EXPECT_EQ(installation.maxHighSpeedRepeatMs, 10000u) << "missing: the default, not written";
  EXPECT_DOUBLE_EQ(installation.MaxHighSpeedSeconds(), 10.0);
  EXPECT_TRUE(installation.laserPower[0].controlled);
  EXPECT_EQ(installation.laserPower[0].minimum, 20.0);
  EXPECT_EQ(installation.laserPower[0].maximum, 80.0);
  EXPECT_FALSE(installation.laserPower[1].controlled);
  // The range is read even though the slot is not controlled. 150 is kept as the minimum, and the
  // missing maximum, which alone would be 1, is raised to it.
  EXPECT_EQ(installation.laserPower[1].minimum, 150.0);
  EXPECT_EQ(installation.laserPower[1].maximum, 150.0) << "never below the minimum";
  EXPECT_FALSE(installation.laserPower[2].controlled);
  EXPECT_EQ(installation.laserPower[2].maximum, 1.0) << "a missing maximum counts as 0, held to 1";
  EXPECT_EQ(ScratchDir::Read(file_.Path()), before);

  // Every limit of the record lands in its own field of the channel's limits.
  ApplyChannelConfigCollection(installation.channels);
  // The seven limits all have different values, so two mixed-up fields cannot pass unnoticed.
  const ChannelLimits& limits = PulsePattern::GetChannelLimits(1);
  EXPECT_EQ(limits.maxDcTime, 0.1);
  EXPECT_EQ(limits.maxHSDcTime, 0.02);
  EXPECT_EQ(limits.absoluteDcTime, 0.3);
  EXPECT_EQ(limits.totalTmTime, 5000.0);
  EXPECT_EQ(limits.tcTime, 1000.0);
  EXPECT_EQ(limits.tmTime, 10.0);
  EXPECT_EQ(limits.coolingTimeEqDc, 0.004);
  EXPECT_EQ(PulsePattern::GetChannelLimits(0).maxDcTime, -1.0) << "no record: not configured";
}

TEST_F(InstallationTest, ABurstLengthOutOfRangeAndABadChannelValueAreReadAsTheWindowReadsThem) {
  // 10001 is out of range and comes out as 10000, the same as a missing key. The x in chn1_dc
  // fails the channels as a whole, but the burst length is still read.
  const Installation installation = Read(Entry("max_high_speed_repeat_time_ms", "10001") +
                                         Entry("chn1_name", "Camera") + Entry("chn1_dc", "x"));
  EXPECT_FALSE(installation.channelsRead);
  EXPECT_TRUE(installation.channels.empty());
  EXPECT_EQ(installation.maxHighSpeedRepeatMs, 10000u);
  EXPECT_EQ(Read(Entry("max_high_speed_repeat_time_ms", "2500")).maxHighSpeedRepeatMs, 2500u);
}

TEST_F(InstallationTest, EveryChannelShowsTheRowsOfTheChannelWithTheMost) {
  // With 0 rows everywhere the largest count is 0 as well, and the fallback of 2 has to step in.
  ShowRowsInEveryChannel(0);
  ShowTheSameRowsInEveryChannel();
  EXPECT_EQ(PulsePattern::GetChannelShowPulses(7), 2u) << "none shows any: 2";
  // The channels now stand at 2 and channel 3 at 6, so 6 goes to all of them.
  PulsePattern::SetChannelShowPulses(3, 6);
  ShowTheSameRowsInEveryChannel();
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    EXPECT_EQ(PulsePattern::GetChannelShowPulses(c), 6u) << c;
  }
}

// After a file is read every slot is held as its power box holds it, one line per change.
TEST_F(InstallationTest, EverySlotIsHeldToItsRange) {
  Installation installation;
  // Controlled, with a minimum of 10 and a maximum of 60. The other slots keep their defaults.
  installation.laserPower[3] = {true, 10, 60};
  for (std::uint32_t slot = 0; slot < NUM_LASERS; ++slot) {
    // 61 is one above the maximum of slot 3; the 50 in the other slots is within range and must
    // give no line.
    PulsePattern::SetVoltage(slot, slot == 3 ? 61 : 50);
  }
  // The range starts at 1, not at the slot's minimum of 10, and the text counts slots from 1, so
  // slot 3 is laser power 4.
  EXPECT_EQ(HoldLaserVoltages(installation),
            std::vector<std::string>{"Laser power 4: voltage 61 is outside 1 .. 60; held to 60."});
}

}  // namespace
