/*
 * Checks how the generator works out the pause a laser needs after a burst and how it turns that
 * time into the byte for the unit. The time is the total high time of the burst, frequency times
 * burst length times high time, divided by the cooling duty cycle. PrepareCoolingTimeByte also
 * stores its outcome, which the getters then return, so several tests depend on the order of these
 * calls. Channel switches and cooling duty cycles are set on PulsePattern itself, the durations on
 * pattern_.
 */
#include <gtest/gtest.h>

#include "generator/pulse_generator.h"
#include "support/pattern_builders.h"

namespace {

// High speed, internal sync, one enabled laser channel (1) with the given high time.
class CoolingTimeTest : public ChannelTablesTest {
 protected:
  // The base class is set up first, so the settings made here come last and stay in force.
  void SetUp() override {
    ChannelTablesTest::SetUp();
    generator_.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
    generator_.SetFrequencyHighSpeedEnabled(true);
    for (std::uint32_t c = 0; c < 8; ++c) {
      PulsePattern::SetChannelEnabled(c, c == 1);
    }
    PulsePattern::SetCoolingTimeEqDc(1, 0.1);
  }

  // Sets the three factors of the burst's total high time; the cooling duty cycle of 0.1 comes
  // from SetUp.
  void UseLaser(double highMicroseconds, double frequency, double burstSeconds) {
    SetChannelDurations(pattern_, 1, {10, highMicroseconds});
    generator_.SetFrequencyHighSpeed(frequency);
    generator_.SetRepeatForHighSpeedSeconds(burstSeconds);
  }

  PulseGenerator generator_{nullptr, 100.0};
  PulsePattern pattern_ = PulsePattern::CreateDefault(8);
};

TEST_F(CoolingTimeTest, ConfiguredCoolingTimeIsClamped) {
  struct Case {
    std::uint32_t seconds;
    std::uint32_t stored;
  };
  // Zero is replaced by 60 rather than raised to a minimum, as the 30 that stays 30 shows. Values
  // above 255 are cut to what a byte can hold.
  for (Case c : {Case{0, 60}, Case{300, 255}, Case{30, 30}, Case{255, 255}}) {
    generator_.SetSettingCoolingTimeInSeconds(c.seconds);
    EXPECT_EQ(generator_.GetSettingCoolingTimeInSeconds(), c.stored) << c.seconds;
  }
}

TEST_F(CoolingTimeTest, ComputedFromBurstAndCoolingDutyCycle) {
  struct Case {
    double high;
    double frequency;
    double burst;
    double seconds;
    std::uint8_t byte;
  };
  // First row: 1000 Hz for 1 s at 10 µs is 0.01 s of high time, and divided by 0.1 this gives 0.1
  // s. Its byte is 1, so a short pause is not lost as 0.
  const Case cases[] = {
      {10, 1000, 1, 0.1, 1},
      {100, 1000, 10, 10, 10},
      {100, 100000, 10, 255, 255},  // 1000 s, limited to what the unit takes
  };
  for (const Case& c : cases) {
    UseLaser(c.high, c.frequency, c.burst);
    EXPECT_NEAR(generator_.FindOptimalCoolingTimeInSeconds(&pattern_), c.seconds, 1e-9);
    EXPECT_EQ(generator_.PrepareCoolingTimeByte(pattern_), c.byte);
    // This getter returns the exact time stored by the call above, while the next one returns the
    // whole seconds written to the byte.
    EXPECT_NEAR(generator_.GetOptimalCoolingTime(), c.seconds, 1e-9);
    EXPECT_EQ(generator_.GetCurrentCoolingTimeInSeconds(), c.byte);
  }
}

TEST_F(CoolingTimeTest, WithoutFixedFrequencyTheChannelsOwnDutyCycleFrequencyIsUsed) {
  generator_.SetFrequencyHighSpeedEnabled(false);
  generator_.SetRepeatForHighSpeedSeconds(1);
  SetChannelDurations(pattern_, 1, {10, 10});
  PulsePattern::SetMaxHSDcTime(1, 0.1);  // DC period 100 µs → 10 000 Hz
  bool ok = false;
  // Comes to 1 s: 10,000 pulses of 10 µs are 0.1 s of high time, divided by 0.1.
  EXPECT_NEAR(generator_.ComputeOptimalCoolingTime(1, &pattern_, ok), 10000 * 1 * 0.00001 / 0.1,
              1e-9);
  EXPECT_TRUE(ok);
}

TEST_F(CoolingTimeTest, ALaserWithoutCoolingDutyCycleFallsBackToTheSafeTime) {
  UseLaser(10, 1000, 1);
  PulsePattern::SetChannelEnabled(3, true);
  PulsePattern::SetCoolingTimeEqDc(3, 0.0);
  SetChannelDurations(pattern_, 3, {10, 10});
  // Channel 1 alone would need 0.1 s. One enabled laser without a usable duty cycle is enough to
  // replace the result by the configured time, 60 at first and 45 once that is set.
  EXPECT_EQ(generator_.FindOptimalCoolingTimeInSeconds(&pattern_), 60.0);
  generator_.SetSettingCoolingTimeInSeconds(45);
  EXPECT_EQ(generator_.FindOptimalCoolingTimeInSeconds(&pattern_), 45.0);
}

TEST_F(CoolingTimeTest, ALaserWithoutHighTimeNeedsNoCooling) {
  UseLaser(0, 1000, 1);
  // Starts as false so that the call itself has to report success; zero is a proper result here,
  // not a failure.
  bool ok = false;
  EXPECT_EQ(generator_.ComputeOptimalCoolingTime(1, &pattern_, ok), 0.0);
  EXPECT_TRUE(ok);
}

TEST_F(CoolingTimeTest, OnlyCameraChannelsGiveZero) {
  for (std::uint32_t c = 0; c < 8; ++c) {
    // Leaves only the even channels on, which are the camera channels in these tests.
    PulsePattern::SetChannelEnabled(c, c % 2 == 0);
  }
  SetChannelDurations(pattern_, 0, {10, 10});
  EXPECT_EQ(generator_.FindOptimalCoolingTimeInSeconds(&pattern_), 0.0);
  EXPECT_EQ(generator_.PrepareCoolingTimeByte(pattern_), 0);
  EXPECT_EQ(generator_.GetOptimalCoolingTime(), 0.0);
  EXPECT_EQ(generator_.GetCurrentCoolingTimeInSeconds(), 0u);
}

TEST_F(CoolingTimeTest, ChannelsThatCannotBeOptimisedReportNotOk) {
  UseLaser(10, 1000, 1);
  // Set to true again before each call, so that a false can only come from that call.
  bool ok = true;
  EXPECT_EQ(generator_.ComputeOptimalCoolingTime(0, &pattern_, ok), 60.0);  // camera
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_EQ(generator_.ComputeOptimalCoolingTime(9, &pattern_, ok), 60.0);  // no such channel
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_EQ(generator_.ComputeOptimalCoolingTime(1, nullptr, ok), 60.0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(generator_.FindOptimalCoolingTimeInSeconds(nullptr), 60.0);
}

TEST_F(CoolingTimeTest, ExternalSyncIsNotOptimisedAndUsesTheSafeTime) {
  UseLaser(10, 1000, 1);
  generator_.SetExtTriggerType(ExtTriggerTypeRisingEdge);
  // In both modes the result is the configured 60 s, although the laser settings alone would give
  // 0.1 s.
  for (ExtTriggerMode mode : {ExtTriggerModeInfinite, ExtTriggerModeRepeat}) {
    generator_.SetExtTriggerMode(mode);
    EXPECT_FALSE(generator_.CanOptimizeCoolingTime());
    EXPECT_EQ(generator_.PrepareCoolingTimeByte(pattern_), 60);
    EXPECT_EQ(generator_.GetOptimalCoolingTime(), 60.0);
  }
  // The rising edge trigger is still selected, but with this mode the time is computed again: 0.1
  // s, written as 1.
  generator_.SetExtTriggerMode(ExtTriggerModeInternalSettings);
  EXPECT_TRUE(generator_.CanOptimizeCoolingTime());
  EXPECT_EQ(generator_.PrepareCoolingTimeByte(pattern_), 1);
}

TEST_F(CoolingTimeTest, NormalSpeedWritesZeroAndKeepsTheComputedTime) {
  UseLaser(10, 1000, 1);
  // Stores 0.1 s and the byte 1 while still in high speed. The checks below need these values to
  // show that the later call returns 0 without overwriting them.
  generator_.PrepareCoolingTimeByte(pattern_);
  generator_.SetSpeedModeAndUpdateTriggerModes(SpeedModeNormal);
  EXPECT_FALSE(generator_.CanOptimizeCoolingTime());
  EXPECT_EQ(generator_.PrepareCoolingTimeByte(pattern_), 0);
  EXPECT_NEAR(generator_.GetOptimalCoolingTime(), 0.1, 1e-12);
  EXPECT_EQ(generator_.GetCurrentCoolingTimeInSeconds(), 1u);
}

}  // namespace
