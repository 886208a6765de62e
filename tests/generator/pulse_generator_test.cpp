/*
 * Checks the generator's settings and its frequency rounding on their own, with no unit and no
 * pattern. The settings tests cover starting values, clamping, the way trigger type and speed
 * change the trigger modes, and a return to defaults. The rounding tests call a static function
 * that turns a frequency into whole 10 ns ticks and back, so they need no generator object.
 */
#include "generator/pulse_generator.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/pattern_builders.h"

namespace {

// Other tests set just what they need and rely on these values for the rest, so changing a default
// can alter their results. An optimal cooling time of -1.0 means that none has been worked out
// yet.
TEST(PulseGeneratorTest, DefaultsAfterConstruction) {
  PulseGenerator generator(nullptr, 10.0);
  EXPECT_EQ(generator.GetSpeedMode(), SpeedModeNormal);
  EXPECT_EQ(generator.GetTriggerMode(), TriggerModeInternal);
  EXPECT_EQ(generator.GetIntTriggerMode(), IntTriggerModeInfinite);
  EXPECT_EQ(generator.GetExtTriggerMode(), ExtTriggerModeRepeat);
  EXPECT_EQ(generator.GetExtTriggerType(), ExtTriggerTypeNone);
  EXPECT_EQ(generator.GetInternalRepeatFrequency(), 1.0);
  EXPECT_EQ(generator.GetInternalRepeatStopAfter(), 1u);
  EXPECT_EQ(generator.GetExtContStopAfter(), 1u);
  EXPECT_EQ(generator.GetRepeatForHighSpeedSeconds(), 1.0);
  EXPECT_FALSE(generator.GetFrequencyHighSpeedEnabled());
  EXPECT_EQ(generator.GetFrequencyHighSpeed(), 1.0);
  EXPECT_EQ(generator.GetTriggerDelayUs(), 0.0);
  EXPECT_EQ(generator.GetSettingCoolingTimeInSeconds(), 0u);
  EXPECT_EQ(generator.GetOptimalCoolingTime(), -1.0);
  EXPECT_EQ(generator.GetMaxHighSpeedRepeatTimeSec(), 10.0);
}

// The internal frequency is held between 1 and 1000000 Hz, and the burst time between 0.00001 s
// and the bound given to the constructor, so 12 becomes 10 here. The high-speed frequency setter
// returns the value it kept.
TEST(PulseGeneratorTest, SettersClamp) {
  PulseGenerator generator(nullptr, 10.0);
  generator.SetInternalRepeatFreq(0);
  EXPECT_EQ(generator.GetInternalRepeatFrequency(), 1.0);
  generator.SetInternalRepeatFreq(2000000);
  EXPECT_EQ(generator.GetInternalRepeatFrequency(), 1000000.0);
  EXPECT_EQ(generator.SetFrequencyHighSpeed(0.5), 1.0);
  EXPECT_EQ(generator.SetFrequencyHighSpeed(1234.5), 1234.5);
  generator.SetRepeatForHighSpeedSeconds(0);
  EXPECT_EQ(generator.GetRepeatForHighSpeedSeconds(), 0.00001);
  generator.SetRepeatForHighSpeedSeconds(12);
  EXPECT_EQ(generator.GetRepeatForHighSpeedSeconds(), 10.0);
  generator.SetTriggerDelayUs(-3.5);  // not clamped
  EXPECT_EQ(generator.GetTriggerDelayUs(), -3.5);
}

// The trigger mode has no setter in these tests: choosing an edge makes it external, and choosing
// none makes it internal again.
TEST(PulseGeneratorTest, TriggerTypeDecidesTriggerMode) {
  PulseGenerator generator(nullptr, 10.0);
  generator.SetExtTriggerType(ExtTriggerTypeFallingEdge);
  EXPECT_EQ(generator.GetTriggerMode(), TriggerModeExternal);
  EXPECT_EQ(generator.GetExtTriggerType(), ExtTriggerTypeFallingEdge);
  generator.SetExtTriggerType(ExtTriggerTypeNone);
  EXPECT_EQ(generator.GetTriggerMode(), TriggerModeInternal);
}

TEST(PulseGeneratorTest, HighSpeedSwitchesRepeatModesToInfinite) {
  PulseGenerator generator(nullptr, 10.0);
  generator.SetIntTriggerMode(IntTriggerModeRepeat);
  generator.SetExtTriggerMode(ExtTriggerModeRepeat);
  // Normal speed leaves the repeat modes alone. Going to high speed replaces both, so a caller who
  // wants repeat at high speed must set it afterwards.
  generator.SetSpeedModeAndUpdateTriggerModes(SpeedModeNormal);
  EXPECT_EQ(generator.GetIntTriggerMode(), IntTriggerModeRepeat);
  EXPECT_EQ(generator.GetExtTriggerMode(), ExtTriggerModeRepeat);
  generator.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
  EXPECT_EQ(generator.GetSpeedMode(), SpeedModeHigh);
  EXPECT_EQ(generator.GetIntTriggerMode(), IntTriggerModeInfinite);
  EXPECT_EQ(generator.GetExtTriggerMode(), ExtTriggerModeInfinite);
}

TEST(PulseGeneratorTest, RestoreDefaultsClearsEverySettingButTheBound) {
  PulseGenerator generator(nullptr, 5.0);
  generator.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
  generator.SetExtTriggerType(ExtTriggerTypeRisingEdge);
  generator.SetInternalRepeatFreq(500);
  generator.SetFrequencyHighSpeedEnabled(true);
  generator.SetRunOnceFlag(3, true);
  generator.SetSettingCoolingTimeInSeconds(30);
  generator.RestoreDefaultSettings();
  EXPECT_EQ(generator.GetSpeedMode(), SpeedModeNormal);
  EXPECT_EQ(generator.GetTriggerMode(), TriggerModeInternal);
  EXPECT_EQ(generator.GetInternalRepeatFrequency(), 1.0);
  EXPECT_FALSE(generator.GetFrequencyHighSpeedEnabled());
  EXPECT_FALSE(generator.GetRunOnceFlags()[3]);
  EXPECT_EQ(generator.GetSettingCoolingTimeInSeconds(), 0u);
  EXPECT_EQ(generator.GetOptimalCoolingTime(), -1.0);
  // With the setting back at 0 and no optimal time known, the current cooling time reads 60 s
  // rather than 0.
  EXPECT_EQ(generator.GetCurrentCoolingTimeInSeconds(), 60u);
  // The bound comes from the constructor and survives the reset.
  EXPECT_EQ(generator.GetMaxHighSpeedRepeatTimeSec(), 5.0);
}

// `oldValue` and `going` matter when rounding would land on the old frequency again: a user
// stepping up or down must then get a different one.
struct QuantiseCase {
  std::int32_t newValue;
  std::int32_t oldValue;
  PulseGenerator::Going going;
  std::int32_t expected;
};

class ValidateRepeatFreqTest : public ::testing::TestWithParam<QuantiseCase> {};

TEST_P(ValidateRepeatFreqTest, QuantisesToTenNanosecondTicks) {
  const QuantiseCase& c = GetParam();
  EXPECT_EQ(PulseGenerator::ValidateRepeatFreq(c.newValue, c.oldValue, c.going), c.expected);
}

// Ticks are 100000000 / frequency, cut to a whole number, and the result is cut again: 700000
// gives 142 ticks and 704225. Going down from 1000000, 999999 cuts to 100 ticks, the old value, so
// one tick is added: 101 ticks, 990099. Going up, 1000001 already cuts to 99 ticks, 1010101, and
// needs no extra step.
INSTANTIATE_TEST_SUITE_P(
    Examples, ValidateRepeatFreqTest,
    ::testing::Values(QuantiseCase{1000, 1000, PulseGenerator::NONE, 1000},
                      QuantiseCase{999999, 999999, PulseGenerator::NONE, 1000000},
                      QuantiseCase{700000, 700000, PulseGenerator::NONE, 704225},
                      QuantiseCase{333333, 333333, PulseGenerator::NONE, 333333},
                      QuantiseCase{999999, 1000000, PulseGenerator::DOWN, 990099},
                      QuantiseCase{1000001, 1000000, PulseGenerator::UP, 1010101},
                      QuantiseCase{1, 1, PulseGenerator::NONE, 1},
                      QuantiseCase{49975, 49975, PulseGenerator::NONE, 49975},
                      QuantiseCase{2, 1, PulseGenerator::UP, 2}));

// Zero fails in the first division. 200000000 cuts to zero ticks and fails in the second.
// 100000000 is exactly one tick, which is fine until going up takes that tick away.
TEST(PulseGeneratorTest, ValidateRepeatFreqRefusesWhatWouldDivideByZero) {
  EXPECT_THROW(PulseGenerator::ValidateRepeatFreq(0, 1000, PulseGenerator::NONE),
               std::invalid_argument);
  EXPECT_THROW(PulseGenerator::ValidateRepeatFreq(200000000, 200000000, PulseGenerator::NONE),
               std::invalid_argument);
  EXPECT_THROW(PulseGenerator::ValidateRepeatFreq(100000000, 100000000, PulseGenerator::UP),
               std::invalid_argument);
}

}  // namespace
