/*
 * Checks the in-memory pulse table: building default channels, adding and finding pulses, and
 * limiting times, multipliers and maxima. The tests make their own PulsePattern objects, but
 * enabled flags, shown-row counts, cooling times and voltages are static, so a value set through
 * them outlives the pattern at hand until it is set again or the tables are reset. Duration limits
 * apply to time multiplied by multiplier, which is why several expected times are a limit divided
 * by a multiplier.
 */
#include "pattern/pulse_pattern.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "support/pattern_builders.h"

namespace {

using PulsePatternModelTest = ChannelTablesTest;

TEST_F(PulsePatternModelTest, CreateDefaultTakesOutOfRangeCountsAsEight) {
  EXPECT_EQ(PulsePattern::CreateDefault(0).GetChannelCount(), 8u);
  EXPECT_EQ(PulsePattern::CreateDefault(9).GetChannelCount(), 8u);
  EXPECT_EQ(PulsePattern::CreateDefault(-1).GetChannelCount(), 8u);

  PulsePattern three = PulsePattern::CreateDefault(3);
  ASSERT_EQ(three.GetChannelCount(), 3u);
  for (std::uint32_t c = 0; c < 3; ++c) {
    ASSERT_EQ(three.GetPulseCount(c), 10u);
    for (std::uint32_t k = 0; k < 10; ++k) {
      const Pulse& pulse = *three.GetPulse(c, k);
      EXPECT_EQ(pulse.state_, static_cast<std::int32_t>(k % 2));
      EXPECT_EQ(pulse.EffectiveDuration(), 0.0);
      EXPECT_EQ(pulse.multiplier_, 1);
      // Camera channels allow 1 000 000 µs, laser channels 1000 µs.
      EXPECT_EQ(pulse.max_, c % 2 == 0 ? DEFAULT_CAMERA_HI_MAX : DEFAULT_LASER_HI_MAX);
    }
  }
}

TEST_F(PulsePatternModelTest, PulseWithoutChannelKindIsUnbounded) {
  Pulse pulse;
  EXPECT_EQ(pulse.state_, 0);
  EXPECT_EQ(pulse.multiplier_, 1);
  EXPECT_EQ(pulse.increment_, 0.01);
  EXPECT_EQ(pulse.max_, 7.922816251426434e27);
  EXPECT_EQ(pulse.decimals_, 2);
}

TEST_F(PulsePatternModelTest, GetChannelPastTheEndAppendsOneEmptyChannel) {
  PulsePattern pattern;
  // Asking for channel 0 of an empty pattern creates it, so this read has a side effect. GetPulse
  // does not grow anything: channel 1 holds one pulse, and index 1 gives a null pointer that
  // callers must check.
  EXPECT_TRUE(pattern.GetChannel(0).empty());
  EXPECT_EQ(pattern.GetChannelCount(), 1u);
  pattern.AddPulse(1, Pulse());
  EXPECT_EQ(pattern.GetChannelCount(), 2u);
  EXPECT_EQ(pattern.GetPulseCount(1), 1u);
  EXPECT_EQ(pattern.GetPulse(1, 1), nullptr);
}

TEST_F(PulsePatternModelTest, ClassTableSettersClamp) {
  PulsePattern::SetChannelShowPulses(2, -5);
  EXPECT_EQ(PulsePattern::GetChannelShowPulses(2), 0u);
  PulsePattern::SetChannelShowPulses(2, 25);
  EXPECT_EQ(PulsePattern::GetChannelShowPulses(2), 10u);
  PulsePattern::SetChannelShowPulses(3, 7);
  EXPECT_EQ(PulsePattern::GetChannelShowPulses(3), 7u);

  PulsePattern::SetCoolingTimeEqDc(1, -1.0);
  EXPECT_EQ(PulsePattern::GetCoolingTimeEqDc(1), 0.0);
  PulsePattern::SetCoolingTimeEqDc(1, 0.25);
  EXPECT_EQ(PulsePattern::GetCoolingTimeEqDc(1), 0.25);
}

TEST_F(PulsePatternModelTest, ValidatePulseRaisesMultiplierAndClampsEffectiveDuration) {
  Pulse laserHigh = Pulse::ForChannel(ChannelTypeLaser, 1);
  laserHigh.time_ = 2000.0;
  laserHigh.multiplier_ = 4;
  PulsePattern::ValidatePulse(laserHigh);
  // The limit of 1000 µs holds for the effective duration: 2000 × 4 = 8000 is too long, so the
  // time is cut to 1000 / 4 = 250.
  EXPECT_EQ(laserHigh.time_, 250.0);

  Pulse zeroMultiplier = Pulse::ForChannel(ChannelTypeLaser, 1);
  zeroMultiplier.time_ = 1500.0;
  zeroMultiplier.multiplier_ = 0;
  PulsePattern::ValidatePulse(zeroMultiplier);
  EXPECT_EQ(zeroMultiplier.multiplier_, 1);
  // The multiplier has to be raised to 1 before the limit is applied; with 0 the effective
  // duration would be 0 and 1500 µs would pass.
  EXPECT_EQ(zeroMultiplier.time_, 1000.0);

  Pulse notANumber = Pulse::ForChannel(ChannelTypeCamera, 0);
  notANumber.time_ = std::nan("");
  PulsePattern::ValidatePulse(notANumber);
  // NaN comes through validation unchanged. It is not equal to itself, so it has to be tested with
  // isnan.
  EXPECT_TRUE(std::isnan(notANumber.time_));

  Pulse belowMin = Pulse::ForChannel(ChannelTypeCamera, 0);
  belowMin.time_ = -3.0;
  PulsePattern::ValidatePulse(belowMin);
  EXPECT_EQ(belowMin.time_, 0.0);
}

TEST_F(PulsePatternModelTest, SetPulseTimeRoundsExactlyAndClampsToLimits) {
  struct Case {
    std::uint32_t channel;
    std::int32_t multiplier;
    double time;
    double stored;
  };
  // Ties at the second decimal go to the even digit and are judged on the decimal value: 1.005
  // gives 1.00 and 1.015 gives 1.02, although both doubles lie slightly below the tie. Rounding
  // comes before the limit, so 400 × 3 = 1200 is cut to 1000 / 3 and that quotient is not rounded
  // again.
  const Case cases[] = {
      {0, 1, 1.005, 1.0},      {0, 1, 1.015, 1.02},       {1, 2, 5000.0, 500.0},
      {1, 1, 999.999, 1000.0}, {1, 3, 400.0, 1000.0 / 3}, {0, 1, -2.0, 0.0},
      {0, 1, 2e6, 1e6},
  };
  for (const Case& c : cases) {
    PulsePattern pattern = PulsePattern::CreateDefault(8);
    // The multiplier is set first because SetPulseTime limits the time by the multiplier the pulse
    // already has.
    pattern.SetPulseMultiplier(c.channel, 1, c.multiplier);
    EXPECT_EQ(pattern.SetPulseTime(c.channel, 1, c.time), c.stored)
        << "channel " << c.channel << " time " << c.time << " x" << c.multiplier;
    EXPECT_EQ(pattern.GetPulseTime(c.channel, 1), c.stored);
  }
}

TEST_F(PulsePatternModelTest, MultiplierBelowOneIsStoredAsOne) {
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  EXPECT_EQ(pattern.SetPulseMultiplier(0, 0, 0), 1);
  EXPECT_EQ(pattern.SetPulseMultiplier(0, 0, -4), 1);
  EXPECT_EQ(pattern.SetPulseMultiplier(0, 0, 7), 7);
  EXPECT_EQ(pattern.GetPulseMultiplier(0, 0), 7);
}

TEST_F(PulsePatternModelTest, GetPulseMaxLowersUnboundedMaximaAndKeepsTheLoweredValue) {
  PulsePattern pattern;
  pattern.AddPulse(0, Pulse());  // camera, low, unbounded
  pattern.AddPulse(1, Pulse());  // laser, low, unbounded
  Pulse laserHigh;
  laserHigh.state_ = 1;
  pattern.AddPulse(1, laserHigh);

  EXPECT_EQ(pattern.GetPulseMax(0, 0), 7.922816251426434e27);
  EXPECT_EQ(pattern.GetPulseMax(1, 0), 1000.0);
  // Reading the maximum wrote the lowered value into the pulse, so GetPulseMax changes the
  // pattern.
  EXPECT_EQ(pattern.GetPulse(1, 0)->max_, 1000.0);
  EXPECT_EQ(pattern.GetPulseMax(1, 1), 7.922816251426434e27);

  Pulse huge;
  // The ceiling is about 7.92e28, ten times the unbounded default, so 1e30 is cut.
  huge.max_ = 1e30;
  pattern.AddPulse(0, huge);
  EXPECT_EQ(pattern.GetPulseMax(0, 1), 79228162514264337593543950335.0);
}

TEST_F(PulsePatternModelTest, ValidateZeroesDisabledChannelsAndHiddenRows) {
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  for (std::uint32_t c : {2u, 4u}) {
    for (std::uint32_t k = 0; k < 10; ++k) {
      // Writing through the pointer goes past the setters and their limits.
      pattern.GetPulse(c, k)->time_ = 3.0;
      pattern.GetPulse(c, k)->multiplier_ = 2;
    }
  }
  PulsePattern::SetChannelEnabled(2, false);
  PulsePattern::SetChannelShowPulses(4, 2);
  pattern.Validate();

  for (std::uint32_t k = 0; k < 10; ++k) {
    EXPECT_EQ(pattern.GetPulse(2, k)->time_, 0.0);
    EXPECT_EQ(pattern.GetPulse(2, k)->multiplier_, 1);
    EXPECT_EQ(pattern.GetPulse(2, k)->state_, static_cast<std::int32_t>(k % 2));
    const bool shown = k < 2;
    EXPECT_EQ(pattern.GetPulse(4, k)->time_, shown ? 3.0 : 0.0) << k;
    EXPECT_EQ(pattern.GetPulse(4, k)->multiplier_, shown ? 2 : 1) << k;
  }
}

TEST_F(PulsePatternModelTest, CountsPairsWithAnEnabledChannel) {
  for (std::uint32_t c = 0; c < 8; ++c) {
    // Channels 1 and 6 belong to different pairs, and one enabled member is enough for a pair to
    // count.
    PulsePattern::SetChannelEnabled(c, c == 1 || c == 6);
  }
  EXPECT_EQ(PulsePattern::GetNumberOfEnabledCameraLaserChannelPairs(), 2u);
  PulsePattern::ResetChannelTables();
  EXPECT_EQ(PulsePattern::GetNumberOfEnabledCameraLaserChannelPairs(), 4u);
}

TEST_F(PulsePatternModelTest, LaserVoltagesRoundHalfToEven) {
  // 2.5 goes down to 2 and 3.5 up to 4, both even; -0.5 becomes 0, not -1.
  const std::array<double, 4> values{2.5, 3.5, 127.49, -0.5};
  PulsePattern::SetLaserVoltages(values);
  EXPECT_EQ(PulsePattern::GetVoltage(0), 2);
  EXPECT_EQ(PulsePattern::GetVoltage(1), 4);
  EXPECT_EQ(PulsePattern::GetVoltage(2), 127);
  EXPECT_EQ(PulsePattern::GetVoltage(3), 0);
}

}  // namespace
