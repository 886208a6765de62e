/*
 * Checks the timing rules of pulse patterns: duty cycle, high time within a sliding window, burst
 * totals, the limiting channel and slots of zero length. A test fills channels of a pattern with
 * durations or with pairs of state and time, sets limits and compares the results with values
 * worked out by hand. The limits are set through static functions of PulsePattern, so they belong
 * to all patterns together and not to the one under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pattern/pulse_pattern.h"
#include "support/pattern_builders.h"

namespace {

// GoogleTest builds a new fixture for each test, so pattern_ starts fresh, whereas the static
// limits are not part of it.
class PatternChecksTest : public ChannelTablesTest {
 protected:
  PulsePattern pattern_ = PulsePattern::CreateDefault(8);
};

TEST_F(PatternChecksTest, DutyCycleOffTimeAndFrequencies) {
  // Plain durations alternate between low and high, beginning with low. Here the up-time U is 10
  // and the period T is 20.
  SetChannelDurations(pattern_, 1, {10, 10});
  PulsePattern::SetMaxDcTime(1, 0.1);
  // U / limit = 10 / 0.1 = 100 is the period needed; T already supplies 20, so 80 must be
  // appended. The frequency is 1000000 / 100 = 10000.
  EXPECT_DOUBLE_EQ(pattern_.DoDcCheck(1, SpeedModeNormal), 80.0);
  EXPECT_DOUBLE_EQ(pattern_.GetChannelDCTimeInMicroSeconds(1, SpeedModeNormal), 100.0);
  EXPECT_DOUBLE_EQ(pattern_.GetChannelDCFrequency(1, SpeedModeNormal), 10000.0);
  // The high-speed table is separate and still unconfigured.
  EXPECT_EQ(pattern_.DoDcCheck(1, SpeedModeHigh), 0.0);

  PulsePattern::SetMaxDcTime(1, -1.0);
  EXPECT_EQ(pattern_.DoDcCheck(1, SpeedModeNormal), 0.0);
  // A negative limit counts as not configured, so the frequency comes from the pattern's own
  // period: 1000000 / 20 = 50000.
  EXPECT_DOUBLE_EQ(pattern_.GetChannelDCFrequency(1, SpeedModeNormal), 50000.0);

  PulsePattern::SetMaxDcTime(1, 0.6);  // U/T = 0.5 is within the limit
  EXPECT_EQ(pattern_.DoDcCheck(1, SpeedModeNormal), 0.0);
}

TEST_F(PatternChecksTest, AbsoluteDutyCycleKeepsItsDeliberateResults) {
  SetChannelDurations(pattern_, 1, {10, 10});
  PulsePattern::SetAbsoluteDcTime(1, 0.25);
  // The period needed is 10 / 0.25 = 40, which is 20 more than T and gives 1000000 / 40 = 25000.
  EXPECT_DOUBLE_EQ(pattern_.DoAbsoluteDcCheck(1), 20.0);
  EXPECT_DOUBLE_EQ(pattern_.GetChannelAbsoluteDCFrequency(1), 25000.0);

  PulsePattern::SetAbsoluteDcTime(1, -1.0);  // not configured: negative off-time
  // Unlike DoDcCheck, this check computes with the -1 as it stands: 10 / -1 - 20 = -30.
  EXPECT_DOUBLE_EQ(pattern_.DoAbsoluteDcCheck(1), -30.0);

  PulsePattern::SetAbsoluteDcTime(1, 0.0);
  EXPECT_EQ(pattern_.DoAbsoluteDcCheck(1), std::numeric_limits<double>::infinity());
  EXPECT_EQ(pattern_.GetChannelAbsoluteDCFrequency(1), 0.0);

  SetChannelDurations(pattern_, 3, {10, 0});  // no up-time: nothing to append
  PulsePattern::SetAbsoluteDcTime(3, 0.0);
  // With U and the limit both zero the quotient would be NaN; the result must be 0 all the same.
  EXPECT_EQ(pattern_.DoAbsoluteDcCheck(3), 0.0);
}

TEST_F(PatternChecksTest, UpTimeInAWindow) {
  SetChannelDurations(pattern_, 1, {10, 10});
  // The arguments are the channel, the first pulse and the length of the window. The window starts
  // with the high pulse 1 and covers 5 of its 10.
  EXPECT_DOUBLE_EQ(pattern_.GetChannelUpTimeInMicroSeconds(1, 1, 5), 5.0);
  EXPECT_DOUBLE_EQ(pattern_.GetChannelUpTimeInMicroSeconds(1, 2, 5), 0.0);  // start == count

  SetChannelDurations(pattern_, 3, {10, 3, 4, 3});
  // From pulse 1 on, a window of 8 holds 3 high, 4 low and 1 of the last pulse, so 4 high.
  EXPECT_DOUBLE_EQ(pattern_.GetChannelUpTimeInMicroSeconds(3, 1, 8), 4.0);
  // A pulse that begins exactly at the end of the window is not counted.
  EXPECT_DOUBLE_EQ(pattern_.GetChannelUpTimeInMicroSeconds(3, 0, 10), 0.0);
  EXPECT_DOUBLE_EQ(pattern_.GetChannelTimeInMicroSeconds(3), 20.0);
  EXPECT_DOUBLE_EQ(pattern_.GetChannelUpTimeInMicroSeconds(3), 6.0);
}

TEST_F(PatternChecksTest, SequenceSumsUseEffectiveDurationsAndStoredStates) {
  SetChannel(pattern_, 5, {{0, 2}, {1, 3}, {7, 4}, {1, 1}});  // state 7 counts as low
  // The effective duration is the duration times the multiplier, so pulse 1 lasts 12. The total is
  // 2 + 12 + 4 + 1 = 19, of which 12 + 1 = 13 is high.
  pattern_.GetPulse(5, 1)->multiplier_ = 4;
  EXPECT_DOUBLE_EQ(pattern_.GetChannelTimeInMicroSeconds(5), 19.0);
  EXPECT_DOUBLE_EQ(pattern_.GetChannelUpTimeInMicroSeconds(5), 13.0);
  PulsePattern empty;
  EXPECT_EQ(empty.GetChannel(0).size(), 0u);
  EXPECT_EQ(empty.GetChannelTimeInMicroSeconds(0), 0.0);
}

// A window of length tc may hold at most tm of high time. The fields from wrapErrorPulse on are
// compared only if wrapPasses is false. The name becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct TmCase {
  const char* name;
  std::vector<StateTime> pulses;
  double tc;
  double tm;
  bool singlePasses;
  bool wrapPasses;
  std::int32_t wrapErrorPulse;
  double wrapExcess;
  bool wrapped;
};

// Uses WithParamInterface because the fixture already derives from testing::Test, which
// TestWithParam would bring in a second time.
class TmCheckTest : public PatternChecksTest, public ::testing::WithParamInterface<TmCase> {};

TEST_P(TmCheckTest, SingleSequenceAndWrapAround) {
  const TmCase& c = GetParam();
  SetChannel(pattern_, 1, c.pulses);
  PulsePattern::SetTcTime(1, c.tc);
  PulsePattern::SetTmTime(1, c.tm);

  std::int32_t errorPulse = -1;
  double excess = -1.0;
  EXPECT_EQ(pattern_.TmCheckSingleSequence(1, errorPulse, excess), c.singlePasses);

  // Set back because the first check may have written to them, which would spoil the test for
  // untouched values below.
  errorPulse = -1;
  excess = -1.0;
  bool wrapped = false;
  EXPECT_EQ(pattern_.TmCheck(1, errorPulse, excess, wrapped), c.wrapPasses);
  if (!c.wrapPasses) {
    EXPECT_EQ(errorPulse, c.wrapErrorPulse);
    EXPECT_DOUBLE_EQ(excess, c.wrapExcess);
    EXPECT_EQ(wrapped, c.wrapped);
  } else {
    EXPECT_EQ(errorPulse, -1) << "out-values are written only on failure";
  }
}

// In WrapJoinsEndAndStart the window of pulse 2 holds its own 5 and, after the wrap, the 5 of
// pulse 0: 10 - 8 = 2 too much. Within a single sequence no window holds more than 5, so only the
// wrapping check fails.
INSTANTIATE_TEST_SUITE_P(
    Examples, TmCheckTest,
    ::testing::Values(
        TmCase{"HighAtEndWraps", {{0, 10}, {1, 10}}, 15, 8, false, false, 1, 2.0, true},
        TmCase{
            "NoWrapBothPass", {{1, 5}, {0, 1}, {1, 5}, {0, 10}}, 15, 12, true, true, -1, 0, false},
        TmCase{"WrapJoinsEndAndStart", {{1, 5}, {0, 10}, {1, 5}}, 15, 8, true, false, 2, 2.0, true},
        TmCase{"FailsInsideTheSequence", {{1, 9}, {0, 30}}, 15, 8, false, false, 0, 1.0, false},
        TmCase{"UnconfiguredTcPasses", {{1, 50}}, -1, 8, true, true, -1, 0, false},
        TmCase{"UnconfiguredTmPasses", {{1, 50}}, 15, -1, true, true, -1, 0, false}),
    [](const ::testing::TestParamInfo<TmCase>& param) { return param.param.name; });

TEST_F(PatternChecksTest, WrapAroundStopsAtTheFirstWrappingHighPulse) {
  // Pulse 3 is the first whose window wraps, and it passes (1 + 1 + 2 of pulse 1). The window
  // of pulse 5 would hold 1 + 7 = 8 > Tm, but it is not examined.
  SetChannel(pattern_, 1, {{0, 3}, {1, 7}, {0, 30}, {1, 1}, {0, 8}, {1, 1}});
  PulsePattern::SetTcTime(1, 15);
  PulsePattern::SetTmTime(1, 7);
  // Makes sure the window left out really breaks the limit: 1 from pulse 5, then 14 from the start
  // with 3 low, 7 high and 4 low, gives 8. The pass below is thus due to the early stop and not to
  // harmless data.
  ASSERT_GT(pattern_.GetChannelUpTimeInMicroSeconds(1, 5, 1) +
                pattern_.GetChannelUpTimeInMicroSeconds(1, 0, 14),
            7.0);
  std::int32_t errorPulse = -1;
  double excess = 0;
  bool wrapped = false;
  EXPECT_TRUE(pattern_.TmCheck(1, errorPulse, excess, wrapped));
  // Pulse 1 alone reaches exactly 7, so this also shows that high time equal to Tm passes.
  EXPECT_TRUE(pattern_.TmCheckSingleSequence(1, errorPulse, excess));
}

TEST_F(PatternChecksTest, TotalActiveTimeOfABurst) {
  SetChannelDurations(pattern_, 1, {5, 10});
  struct Case {
    double ttm;
    bool passes;
  };
  // 100 repeats of 10 high give 1000, and a limit of exactly that passes. A limit that is not
  // configured fails here, whereas TmCheck lets it pass.
  for (Case c : {Case{1000, true}, Case{999, false}, Case{-1, false}}) {
    PulsePattern::SetTotalTmTime(1, c.ttm);
    EXPECT_EQ(pattern_.DoTotalTmCheck(1, 100), c.passes) << c.ttm;
  }
  SetChannelDurations(pattern_, 3, {5, 0});
  EXPECT_TRUE(pattern_.DoTotalTmCheck(3, 100));  // no up-time passes even unconfigured
}

TEST_F(PatternChecksTest, LimitingChannels) {
  SetChannelDurations(pattern_, 2, {10, 10});
  SetChannelDurations(pattern_, 4, {5, 15});
  EXPECT_EQ(pattern_.GetLimitingChannel(), 2u);  // tie keeps the lower index

  // Channel 5 is high for 2, so its duty cycle period is 2 / 0.1 = 20. That only ties with channel
  // 2, and the lower index stays; a limit of 0.05 raises it to 40 and channel 5 takes over.
  PulsePattern::SetMaxDcTime(5, 0.1);
  SetChannelDurations(pattern_, 5, {1, 2});  // T = 3, DC period 20
  EXPECT_EQ(pattern_.GetLimitingChannel(), 2u);
  EXPECT_EQ(pattern_.GetLimitingDCChannel(SpeedModeNormal), 2u);
  PulsePattern::SetMaxDcTime(5, 0.05);  // DC period 40
  EXPECT_EQ(pattern_.GetLimitingDCChannel(SpeedModeNormal), 5u);
  // The limits were set for normal speed only, so at high speed the plain periods decide, 20
  // against 3.
  EXPECT_EQ(pattern_.GetLimitingDCChannel(SpeedModeHigh), 2u);

  EXPECT_EQ(PulsePattern::CreateDefault(8).GetLimitingChannel(), 0u);
  EXPECT_EQ(PulsePattern().GetLimitingChannel(), 0u);

  // Comparisons with NaN are false, so a NaN period taken as the first maximum could never be
  // replaced. Channel 3 must win although channel 0 comes first.
  PulsePattern withNan = PulsePattern::CreateDefault(8);
  SetChannelDurations(withNan, 0, {std::nan(""), 1});
  SetChannelDurations(withNan, 3, {1, 1});
  EXPECT_EQ(withNan.GetLimitingChannel(), 3u);
}

// A zero slot lies between others only if time stands on both sides of it, so zeros at either end
// do not count. The second flag is true where slots 0 and 1 are zero and a later high slot is not:
// {0, 0, 3, 0} has no high time and {2, 0, 3, 4} begins with low time, so both give false.
TEST_F(PatternChecksTest, ZeroSlotRules) {
  struct Case {
    std::vector<double> durations;
    bool zeroBetween;
    bool firstHighZero;
  };
  const Case cases[] = {
      {{5, 0, 5}, true, false},          {{0, 5, 5, 0, 0}, false, false},
      {{0, 0, 3, 4}, false, true},       {{2, 0, 3, 4}, true, false},
      {{0, 0, 3, 0}, false, false},      {{0}, false, false},
      {{0, 0, 0, 0, 0, 9}, false, true},
  };
  for (const Case& c : cases) {
    // The same channel is refilled with one to six slots, so each call must replace the earlier
    // durations completely.
    SetChannelDurations(pattern_, 2, c.durations);
    EXPECT_EQ(pattern_.IsZeroTimePulsesBetweenNonZero(2), c.zeroBetween);
    EXPECT_EQ(pattern_.IsFirstOneStatePulseZero(2), c.firstHighZero);
  }
}

// Pulse 1 effectively lasts 0.01 * 2 = 0.02, so 0.02 is found and the stored 0.01 is not.
TEST_F(PatternChecksTest, GivenTimeComparesEffectiveDurations) {
  SetChannelDurations(pattern_, 1, {3, 0.01});
  pattern_.GetPulse(1, 1)->multiplier_ = 2;
  EXPECT_TRUE(pattern_.IsAnyPulseTimeGivenTime(1, 0.02));
  EXPECT_FALSE(pattern_.IsAnyPulseTimeGivenTime(1, 0.01));
  EXPECT_TRUE(pattern_.IsAnyPulseTimeGivenTime(1, 3));
}

}  // namespace
