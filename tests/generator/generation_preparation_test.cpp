/*
 * Turns pulse patterns and generator settings into signal buffers without a control unit, and
 * checks both the refusals and the bytes produced. Table rows hold a function that alters a new
 * generator and pattern; the fixture applies it and builds, then the parameterised tests compare
 * the exception or the buffer fields. Pattern times are in microseconds, frequencies in hertz.
 * Duty-cycle limits, voltages and enabled flags go through static functions of the pattern class,
 * so they belong to no single pattern object.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "generator/pulse_generator.h"
#include "pattern/buffer_constraint_exception.h"
#include "support/pattern_builders.h"

namespace {

using Code = ChannelConstraintException::ErrorCode;
using Arrange = std::function<void(PulseGenerator&, PulsePattern&)>;

// Normal speed, internal sync, until stopped, at `frequency`.
void NormalInternalInfinite(PulseGenerator& g, double frequency) {
  // The other properties are a new generator's defaults, so this holds while speed and trigger are
  // untouched.
  g.SetInternalRepeatFreq(frequency);
}

void HighSpeedInternalFixed(PulseGenerator& g, double frequency) {
  // This also turns repeat trigger modes into infinite. The burst length keeps its default of 1 s
  // unless a row sets it.
  g.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
  g.SetFrequencyHighSpeedEnabled(true);
  g.SetFrequencyHighSpeed(frequency);
}

// One laser channel (1) low 10, high 10; every other channel empty.
void OneLaser(PulsePattern& p) {
  SetChannelDurations(p, 1, {10, 10});
}

class GenerationPreparationTest : public ChannelTablesTest {
 protected:
  SignalBuffer Build(const Arrange& arrange) {
    // Settings must be in place first, because the checks and the choice of frequency happen
    // during the build.
    arrange(generator_, pattern_);
    return generator_.BuildSignalBuffer(pattern_);
  }

  // Building needs no unit, hence the null pointer; 10.0 is the longest high-speed burst in
  // seconds.
  PulseGenerator generator_{nullptr, 10.0};
  PulsePattern pattern_ = PulsePattern::CreateDefault(8);
};

// The unit of `limit` depends on the code: hertz for duty-cycle and frequency codes, microseconds
// for the 20 ns and total active time codes.
struct FailureCase {
  std::string name;
  Arrange arrange;
  Code code;
  std::uint32_t channel;
  double limit;
};

class PreparationFailureTest : public GenerationPreparationTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PreparationFailureTest, RaisesTheCodeChannelAndLimit) {
  const FailureCase& c = GetParam();
  try {
    Build(c.arrange);
    // FAIL returns from the test rather than throwing, so the handler below does not catch it.
    FAIL() << "no exception";
  } catch (const ChannelConstraintException& e) {
    EXPECT_EQ(ChannelConstraintException::CodeName(e.Error()),
              ChannelConstraintException::CodeName(c.code));
    EXPECT_EQ(e.ChannelIndex(), c.channel);
    EXPECT_DOUBLE_EQ(e.Limit(), c.limit);
  }
  EXPECT_EQ(generator_.GetOptimalCoolingTime(), -1.0) << "a refused run changes nothing";
}

const FailureCase FAILURE_CASES[] = {
    {"FirstHighSlotEmpty",
     [](PulseGenerator&, PulsePattern& p) {
       // Slots alternate low and high, so slot 1 is the first high one. Slot 0 is zero as well,
       // unlike the next row, where a nonzero low precedes the zero.
       SetChannelDurations(p, 2, {0, 0, 5, 5});
     },
     Code::FIRST_1_STATE_TIME_ZERO, 2, 0.0},
    {"ZeroBetweenNonZero",
     [](PulseGenerator&, PulsePattern& p) {
       SetChannelDurations(p, 4, {5, 0, 5});
     },
     Code::MIDDLE_STATE_TIME_ZERO, 4, 0.0},
    {"TwentyNanosecondsOnFirstLaser",
     [](PulseGenerator&, PulsePattern& p) {
       SetChannelDurations(p, 1, {1, 0.02});
     },
     Code::HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS, 1, 0.02},
    {"ActiveTimeInsideTheSequence",
     [](PulseGenerator&, PulsePattern& p) {
       // Pairs are state and time: 9 µs high inside a 15 µs window exceeds the 8 µs allowed.
       SetChannel(p, 3, {{0, 1}, {1, 9}, {0, 30}});
       PulsePattern::SetTcTime(3, 15);
       PulsePattern::SetTmTime(3, 8);
     },
     Code::ACTIVE_TIME_EXC, 3, 0.0},
    {"ActiveTimeWhenRunContinuously",
     [](PulseGenerator& g, PulsePattern& p) {
       g.SetIntTriggerMode(IntTriggerModeRepeat);
       g.SetInternalRepeatStopAfter(0);
       // A single pass is within bounds, as a 15 µs window holds 5 µs of high. Repeated without
       // end (stop-after 0), the last 5 µs joins the first 5 µs of the next pass: 10 µs against 8.
       SetChannel(p, 1, {{1, 5}, {0, 10}, {1, 5}});
       PulsePattern::SetTcTime(1, 15);
       PulsePattern::SetTmTime(1, 8);
     },
     Code::ACTIVE_TIME_EXC_CONT, 1, 0.0},
    {"DutyCycleAt20kHz",
     [](PulseGenerator& g, PulsePattern& p) {
       NormalInternalInfinite(g, 20000);
       OneLaser(p);
       // 10 µs high at a duty cycle of 0.1 needs a 100 µs period, so 10000 Hz is the limit.
       PulsePattern::SetMaxDcTime(1, 0.1);
     },
     Code::DC, 1, 10000},
    {"FiftyNanosecondGap",
     [](PulseGenerator& g, PulsePattern& p) {
       NormalInternalInfinite(g, 50000);
       // The period is 20 µs and the sequence 19.97 µs, which leaves a rest of 30 ns.
       SetChannelDurations(p, 2, {9.97, 10});
     },
     Code::HW_BUG_50NS, 2, 20},
    {"FixedHighSpeedFrequencyTooFastForTheSequence",
     [](PulseGenerator& g, PulsePattern& p) {
       // A 10 µs period cannot hold the 20 µs sequence; 1000000 / 20 gives the limit.
       HighSpeedInternalFixed(g, 100000);
       OneLaser(p);
     },
     Code::HS_FREQ, 1, 50000},
    {"HighSpeedAbsoluteDutyCycle",
     [](PulseGenerator& g, PulsePattern& p) {
       HighSpeedInternalFixed(g, 30000);
       OneLaser(p);
       PulsePattern::SetMaxHSDcTime(1, 0.1);
       // The absolute limit needs 10 / 0.25 = 40 µs, or 25000 Hz. The continuous limit of 10000 Hz
       // is exceeded too, but the absolute one is reported.
       PulsePattern::SetAbsoluteDcTime(1, 0.25);
     },
     Code::HS_DC, 1, 25000},
    {"HighSpeedTotalActiveTime",
     [](PulseGenerator& g, PulsePattern& p) {
       HighSpeedInternalFixed(g, 20000);
       g.SetRepeatForHighSpeedSeconds(0.01);  // 200 sequences of 10 µs high time
       OneLaser(p);
       PulsePattern::SetMaxHSDcTime(1, 0.1);
       PulsePattern::SetAbsoluteDcTime(1, 0.6);
       // The absolute limit allows 60000 Hz, so the total decides: 200 × 10 = 2000 µs, just above
       // 1999.
       PulsePattern::SetTotalTmTime(1, 1999);
     },
     Code::HS_ACTIVE_TIME_EXC, 1, 1999},
    {"PendingDutyCycleRaisedWithoutFixedFrequency",
     [](PulseGenerator& g, PulsePattern& p) {
       // 1.425 µs is not a whole number of ticks: quantising the duty-cycle frequency of
       // 701 754 Hz shortens the period to 142 ticks (704 225 Hz), above what it allows.
       g.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
       SetChannelDurations(p, 0, {0.5, 0.925});
     },
     Code::DC, 0, 701754},
    {"FixedFrequencyCheckNamesTheLimitingDutyCycleChannel",
     [](PulseGenerator& g, PulsePattern& p) {
       // Channel 0 has the longest sequence (30 µs), channel 1 the longest duty-cycle period.
       HighSpeedInternalFixed(g, 100000);
       SetChannelDurations(p, 0, {15, 15});
       OneLaser(p);
       // Channel 1 needs 100 µs and is therefore named, yet the limit comes from channel 0's 30 µs
       // sequence and keeps its fraction.
       PulsePattern::SetMaxHSDcTime(1, 0.1);
     },
     Code::HS_FREQ, 1, 1000000.0 / 30},
    {"HighSpeedAbsoluteDutyCycleLimitIsWhole",
     [](PulseGenerator& g, PulsePattern& p) {
       HighSpeedInternalFixed(g, 40000);
       SetChannelDurations(p, 1, {10, 3});  // absolute period 30 µs: 33 333.3 Hz
       // The continuous limit is 3 / 0.05 = 60 µs. The absolute limit is the one reported, with
       // its fraction cut off.
       PulsePattern::SetMaxHSDcTime(1, 0.05);
       PulsePattern::SetAbsoluteDcTime(1, 0.1);
     },
     Code::HS_DC, 1, 33333},
    {"FiftyNanosecondGapAtTheFixedHighSpeedFrequency",
     [](PulseGenerator& g, PulsePattern& p) {
       // A fixed internal frequency is not lowered to widen the 30 ns rest; high-speed external
       // sync lengthens the period instead.
       HighSpeedInternalFixed(g, 50000);
       SetChannelDurations(p, 2, {9.97, 10});
     },
     Code::HW_BUG_50NS, 2, 20},
    {"ActiveTimeWhenATriggeredRunIsContinuous",
     [](PulseGenerator& g, PulsePattern& p) {
       g.SetExtTriggerType(ExtTriggerTypeRisingEdge);
       g.SetExtTriggerMode(ExtTriggerModeInternalSettings);
       // The trigger starts a run that follows the internal mode, so endless repeat makes the two
       // 5 µs highs meet again.
       g.SetIntTriggerMode(IntTriggerModeRepeat);
       g.SetInternalRepeatStopAfter(0);
       SetChannel(p, 1, {{1, 5}, {0, 10}, {1, 5}});
       PulsePattern::SetTcTime(1, 15);
       PulsePattern::SetTmTime(1, 8);
     },
     Code::ACTIVE_TIME_EXC_CONT, 1, 0.0},
    {"PeriodShorterThanATick",
     [](PulseGenerator& g, PulsePattern& p) {
       g.SetExtTriggerType(ExtTriggerTypeRisingEdge);  // normal-speed external sync
       // The 8 ns sequence is below one 10 ns tick and would quantise to zero ticks. The limit is
       // the frequency of one tick, 100 MHz.
       SetChannelDurations(p, 0, {0.004, 0.004});
     },
     Code::HS_FREQ, 0, 100000000},
};

INSTANTIATE_TEST_SUITE_P(FailureTable, PreparationFailureTest, ::testing::ValuesIn(FAILURE_CASES),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                           // gtest needs unique names made of letters, digits or underscores, so
                           // new rows must keep to that.
                           return param.param.name;
                         });

TEST_F(GenerationPreparationTest, EmptyPatternIsRefused) {
  try {
    Build([](PulseGenerator&, PulsePattern&) {});
    FAIL() << "no exception";
  } catch (const BufferConstraintException& e) {
    EXPECT_EQ(e.Error(), BufferConstraintException::BUFFER_EMPTY);
  }
  // The pattern above has eight channels without durations; this one has no channels at all.
  PulsePattern noChannels;
  EXPECT_THROW(generator_.BuildSignalBuffer(noChannels), BufferConstraintException);
}

TEST_F(GenerationPreparationTest, PatternRulesIgnoreDisabledChannelsAndOtherLasers) {
  SetChannelDurations(pattern_, 2, {5, 0, 5});
  SetChannelDurations(pattern_, 4, {0, 0, 5, 5});
  SetChannelDurations(pattern_, 3, {1, 0.02});
  // Channels 2 and 4 hold zeros of the kind refused when enabled. Channel 3 stays enabled with the
  // 20 ns high that channel 1 may not have.
  PulsePattern::SetChannelEnabled(2, false);
  PulsePattern::SetChannelEnabled(4, false);
  EXPECT_NO_THROW(generator_.CheckChannelConstraints(pattern_));
  EXPECT_NO_THROW(generator_.BuildSignalBuffer(pattern_));
}

// In `flags`, 1 stands for high speed and 2 for the fixed high-speed frequency being enabled; 3 is
// both. `frequency` is the value after rounding to whole 10 ns ticks.
struct SuccessCase {
  std::string name;
  Arrange arrange;
  USBTrigger_Mode mode;
  std::uint32_t frequency;
  std::uint32_t count;
  std::uint8_t flags;
};

class PreparationSuccessTest : public GenerationPreparationTest,
                               public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(PreparationSuccessTest, ChoosesRunModeFrequencyAndCount) {
  const SuccessCase& c = GetParam();
  const SignalBuffer buffer = Build(c.arrange);
  EXPECT_EQ(buffer[signal_buffer::RUN_MODE_OFFSET], c.mode);
  EXPECT_EQ(signal_buffer::ReadU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET), c.frequency);
  EXPECT_EQ(signal_buffer::ReadU32(buffer, signal_buffer::COUNT_OFFSET), c.count);
  EXPECT_EQ(buffer[signal_buffer::FLAGS_OFFSET], c.flags);
}

const SuccessCase SUCCESS_CASES[] = {
    {"DutyCycleWithinLimitAt1kHz",
     [](PulseGenerator& g, PulsePattern& p) {
       NormalInternalInfinite(g, 1000);
       OneLaser(p);
       PulsePattern::SetMaxDcTime(1, 0.1);
     },
     USBTrigger_ModeIntInfinite, 1000, 0, 0},
    {"RepeatOnceSkipsTheDutyCycleCheck",
     [](PulseGenerator& g, PulsePattern& p) {
       g.SetIntTriggerMode(IntTriggerModeRepeat);
       g.SetInternalRepeatStopAfter(1);
       // This is above the 10000 Hz duty-cycle limit, but a single pass has no successor to crowd.
       // The buffer then carries 1 Hz.
       g.SetInternalRepeatFreq(20000);
       OneLaser(p);
       PulsePattern::SetMaxDcTime(1, 0.1);
     },
     USBTrigger_ModeIntRepeat, 1, 1, 0},
    {"RepeatSeveralTimes",
     [](PulseGenerator& g, PulsePattern& p) {
       g.SetIntTriggerMode(IntTriggerModeRepeat);
       g.SetInternalRepeatStopAfter(5);
       // 100000000 / 700000 is 142.86 ticks, cut to 142, which gives 704225 Hz.
       g.SetInternalRepeatFreq(700000);
       SetChannelDurations(p, 0, {0.5, 0.5});
     },
     USBTrigger_ModeIntRepeat, 704225, 5, 0},
    {"HighSpeedExternalSyncAdjustsTheGap",
     [](PulseGenerator& g, PulsePattern& p) {
       g.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
       g.SetExtTriggerType(ExtTriggerTypeRisingEdge);
       OneLaser(p);
       // The limit asks for 20 µs, exactly the sequence length, leaving no gap. One more tick
       // makes 2001 ticks, or 49975 Hz.
       PulsePattern::SetMaxHSDcTime(1, 0.5);
     },
     USBTrigger_ModeExtInfinite, 49975, 1, 1},
    {"HighSpeedBurstCount",
     [](PulseGenerator& g, PulsePattern& p) {
       HighSpeedInternalFixed(g, 40000);
       // 40000 Hz for 0.001 s gives the count of 40.
       g.SetRepeatForHighSpeedSeconds(0.001);
       OneLaser(p);
     },
     USBTrigger_ModeIntRepeat, 40000, 40, 3},
    {"HighSpeedBurstWithinAbsoluteLimitsDropsThePendingViolation",
     [](PulseGenerator& g, PulsePattern& p) {
       HighSpeedInternalFixed(g, 20000);
       OneLaser(p);
       PulsePattern::SetMaxHSDcTime(1, 0.1);  // 10 000 Hz continuous
       PulsePattern::SetAbsoluteDcTime(1, 0.6);
       // The burst lasts the default 1 s: 20000 × 10 µs = 200000 µs, within this total, and 20000
       // Hz is below the absolute 60000 Hz. Exceeding the continuous limit is then accepted.
       PulsePattern::SetTotalTmTime(1, 1e6);
     },
     USBTrigger_ModeIntRepeat, 20000, 20000, 3},
    {"HighSpeedExternalRepeatCountsOne",
     [](PulseGenerator& g, PulsePattern& p) {
       g.SetExtTriggerType(ExtTriggerTypeFallingEdge);
       g.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
       // This must follow the speed change, which would turn repeat into infinite. The stop-after
       // of 9 is not sent; the count is 1.
       g.SetExtTriggerMode(ExtTriggerModeRepeat);
       g.SetExtContStopAfter(9);
       SetChannelDurations(p, 0, {10, 10});
     },
     USBTrigger_ModeExtRepeat, 49975, 1, 1},
    {"ExternalTriggerWithInternalSettings",
     [](PulseGenerator& g, PulsePattern& p) {
       g.SetExtTriggerType(ExtTriggerTypeRisingEdge);
       g.SetExtTriggerMode(ExtTriggerModeInternalSettings);
       g.SetIntTriggerMode(IntTriggerModeRepeat);
       g.SetInternalRepeatStopAfter(3);
       // Frequency and count are taken from these internal settings although the trigger is
       // external.
       g.SetInternalRepeatFreq(1000);
       SetChannelDurations(p, 0, {10, 10});
     },
     USBTrigger_ModeExtIntSettings, 1000, 3, 0},
    {"HighSpeedExternalSyncKeepsNoPendingViolation",
     [](PulseGenerator& g, PulsePattern& p) {
       // Quantising 701 754 Hz gives 704 225 Hz, above the duty-cycle frequency, and a period
       // 5 ns shorter than the sequence; external sync lengthens it instead of refusing.
       g.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
       g.SetExtTriggerType(ExtTriggerTypeRisingEdge);
       // 143 ticks are 1.43 µs, the shortest whole-tick period that holds 1.425 µs.
       SetChannelDurations(p, 0, {0.5, 0.925});
     },
     USBTrigger_ModeExtInfinite, 699300, 1, 1},
    {"NormalExternalSyncIgnoresTheGap",
     [](PulseGenerator& g, PulsePattern& p) {
       g.SetExtTriggerType(ExtTriggerTypeRisingEdge);
       // At high speed the same durations give 49975 Hz; here the period may equal the sequence.
       SetChannelDurations(p, 0, {10, 10});
     },
     USBTrigger_ModeExtRepeat, 50000, 1, 0},
    {"NormalExternalSyncSendsTheDutyCycleFrequency",
     [](PulseGenerator& g, PulsePattern& p) {
       g.SetExtTriggerType(ExtTriggerTypeRisingEdge);
       g.SetExtTriggerMode(ExtTriggerModeRepeat);
       g.SetExtContStopAfter(7);
       // At normal speed this leaves the frequency alone but still sets flag 2.
       g.SetFrequencyHighSpeedEnabled(true);
       OneLaser(p);
       PulsePattern::SetMaxDcTime(1, 0.1);
     },
     USBTrigger_ModeExtRepeat, 10000, 7, 2},
};

INSTANTIATE_TEST_SUITE_P(Examples, PreparationSuccessTest, ::testing::ValuesIn(SUCCESS_CASES),
                         [](const ::testing::TestParamInfo<SuccessCase>& param) {
                           return param.param.name;
                         });

TEST_F(GenerationPreparationTest, WritesVoltagesEdgeDelayChannelDataAndCooling) {
  PulsePattern::SetVoltage(0, 0x1A5);  // only the low 8 bits travel
  PulsePattern::SetVoltage(3, 77);
  generator_.SetExtTriggerType(ExtTriggerTypeFallingEdge);
  generator_.SetExtTriggerMode(ExtTriggerModeInfinite);
  generator_.SetTriggerDelayUs(12.345);
  SetChannelDurations(pattern_, 3, {1.5, 0.02});
  const SignalBuffer buffer = generator_.BuildSignalBuffer(pattern_);

  // The voltage of channel n is in byte n + 1.
  EXPECT_EQ(buffer[1], 0xA5);
  EXPECT_EQ(buffer[4], 77);
  EXPECT_EQ(buffer[signal_buffer::TRIGGER_EDGE_OFFSET], 0);
  // 12.345 µs goes to the even hundredth, 12.34, and is sent in nanoseconds.
  EXPECT_EQ(signal_buffer::ReadU32(buffer, signal_buffer::TRIGGER_DELAY_OFFSET), 12340u);
  // Channel data start at byte 18 with ten 4-byte slots per channel, so channel 3 begins 3 × 40 =
  // 120 bytes in.
  EXPECT_EQ(signal_buffer::ReadU32(buffer, 18 + 120), 1500u);
  EXPECT_EQ(signal_buffer::ReadU32(buffer, 18 + 124), 20u);
  EXPECT_EQ(buffer[signal_buffer::COOLING_TIME_OFFSET], 0);
  EXPECT_EQ(generator_.GetOptimalCoolingTime(), -1.0);
}

TEST_F(GenerationPreparationTest, HighSpeedRecordsTheCoolingTime) {
  HighSpeedInternalFixed(generator_, 1000);
  generator_.SetRepeatForHighSpeedSeconds(1);
  for (std::uint32_t c = 0; c < 8; ++c) {
    PulsePattern::SetChannelEnabled(c, c == 1);
  }
  PulsePattern::SetCoolingTimeEqDc(1, 0.1);
  OneLaser(pattern_);
  const SignalBuffer buffer = generator_.BuildSignalBuffer(pattern_);
  EXPECT_EQ(buffer[signal_buffer::COOLING_TIME_OFFSET], 1);
  // 1000 sequences of 10 µs are 10 ms of high time; divided by 0.1 that is 0.1 s. The getter keeps
  // the fraction, while the buffer byte above holds 1.
  EXPECT_NEAR(generator_.GetOptimalCoolingTime(), 0.1, 1e-12);
}

}  // namespace
