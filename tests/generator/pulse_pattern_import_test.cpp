/*
 * Checks that a signal buffer turns back into the settings behind it. ImportPulsePattern returns
 * the pulse rows, changes the trigger settings of the generator it is called on and writes the
 * voltages into static tables of PulsePattern, so results are read in three places after an
 * import. One test gets its buffer from a second generator. The table tests instead write single
 * fields by offset into a zeroed buffer, which also allows an unknown run mode and counts outside
 * the accepted range.
 */
#include <gtest/gtest.h>

#include "generator/pulse_generator.h"
#include "support/pattern_builders.h"

namespace {

using PulsePatternImportTest = ChannelTablesTest;

TEST_F(PulsePatternImportTest, RoundTripOfANormalSpeedRepeatRun) {
  PulseGenerator sender(nullptr, 10.0);
  sender.SetIntTriggerMode(IntTriggerModeRepeat);
  sender.SetInternalRepeatStopAfter(25);
  sender.SetInternalRepeatFreq(2000);
  // The delay travels in nanoseconds: 3.14159 µs is 3141.59 ns, and 3.14 µs is expected back, so
  // digits below 10 ns do not survive the trip.
  sender.SetTriggerDelayUs(3.14159);
  PulsePattern::SetVoltage(0, 11);
  PulsePattern::SetVoltage(2, 200);
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  SetChannelDurations(pattern, 0, {5, 20.25, 3});
  SetChannelDurations(pattern, 5, {1.5, 2});
  // Row 1 of channel 5 now lasts 2 µs times 3. The import returns it as a plain 6 µs row with
  // multiplier 1, which is why the loop at the end compares effective durations.
  pattern.GetPulse(5, 1)->multiplier_ = 3;
  const SignalBuffer buffer = sender.BuildSignalBuffer(pattern);

  // Sender and receiver share the static voltage tables. Without this reset, 11 and 200 would
  // still be there and the voltage checks would pass even if the import wrote nothing.
  PulsePattern::ResetChannelTables();
  PulseGenerator receiver(nullptr, 10.0);
  // Starting at the opposite speed means SpeedModeNormal below has to come from the buffer.
  receiver.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
  const PulsePattern back = receiver.ImportPulsePattern(buffer);

  EXPECT_EQ(receiver.GetSpeedMode(), SpeedModeNormal);
  EXPECT_EQ(receiver.GetTriggerMode(), TriggerModeInternal);
  EXPECT_EQ(receiver.GetIntTriggerMode(), IntTriggerModeRepeat);
  EXPECT_EQ(receiver.GetExtTriggerType(), ExtTriggerTypeNone);
  EXPECT_EQ(receiver.GetInternalRepeatFrequency(), 2000.0);
  EXPECT_EQ(receiver.GetInternalRepeatStopAfter(), 25u);
  EXPECT_EQ(receiver.GetTriggerDelayUs(), 3.14);
  EXPECT_EQ(PulsePattern::GetVoltage(0), 11);
  EXPECT_EQ(PulsePattern::GetVoltage(2), 200);
  // Rows the original does not have count as 0 µs. The imported pattern is dereferenced without a
  // null check, so it needs at least 10 rows in each of the 8 channels.
  for (std::uint32_t c = 0; c < 8; ++c) {
    for (std::uint32_t k = 0; k < 10; ++k) {
      const Pulse* original = pattern.GetPulse(c, k);
      const Pulse& read = *back.GetPulse(c, k);
      EXPECT_EQ(read.EffectiveDuration(), original ? original->EffectiveDuration() : 0.0);
      EXPECT_EQ(read.multiplier_, 1);
      EXPECT_EQ(read.state_, static_cast<std::int32_t>(k % 2));
    }
  }
}

struct RunModeCase {
  std::uint8_t mode;
  // Bit 0 selects high speed and bit 1 enables the high-speed frequency, so the value 2 leaves the
  // speed mode normal.
  std::uint8_t flags;
  // Where the count lands depends on the mode: 4 in mode 1 becomes intStopAfter, 6 in mode 3
  // becomes extStopAfter. In mode 5 a count of 0 means infinite, while 8 means repeat with
  // intStopAfter 8.
  std::uint32_t count;
  TriggerMode trigger;
  IntTriggerMode intMode;
  ExtTriggerMode extMode;
  // Every buffer carries 5000 as its frequency. A 1 here or in hsFrequency marks a setting that
  // this mode and these flags do not pass the 5000 on to.
  double intFrequency;
  double hsFrequency;
  std::uint32_t intStopAfter;
  std::uint32_t extStopAfter;
};

TEST_F(PulsePatternImportTest, RunModeTable) {
  const RunModeCase cases[] = {
      {1, 0, 4, TriggerModeInternal, IntTriggerModeRepeat, ExtTriggerModeRepeat, 5000, 5000, 4, 1},
      {2, 0, 0, TriggerModeInternal, IntTriggerModeInfinite, ExtTriggerModeRepeat, 5000, 5000, 1,
       1},
      {3, 0, 6, TriggerModeExternal, IntTriggerModeInfinite, ExtTriggerModeRepeat, 1, 1, 1, 6},
      {4, 1, 1, TriggerModeExternal, IntTriggerModeInfinite, ExtTriggerModeInfinite, 1, 5000, 1, 1},
      {5, 0, 0, TriggerModeExternal, IntTriggerModeInfinite, ExtTriggerModeInternalSettings, 5000,
       5000, 1, 1},
      {5, 2, 8, TriggerModeExternal, IntTriggerModeRepeat, ExtTriggerModeInternalSettings, 1, 5000,
       8, 1},
  };
  for (const RunModeCase& c : cases) {
    SignalBuffer buffer{};
    buffer[signal_buffer::RUN_MODE_OFFSET] = c.mode;
    buffer[signal_buffer::FLAGS_OFFSET] = c.flags;
    buffer[signal_buffer::TRIGGER_EDGE_OFFSET] = 1;
    signal_buffer::WriteU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET, 5000);
    signal_buffer::WriteU32(buffer, signal_buffer::COUNT_OFFSET, c.count);
    // A new generator per case keeps settings of the previous run mode from satisfying the next
    // one's checks.
    PulseGenerator g(nullptr, 10.0);
    g.ImportPulsePattern(buffer);
    // The casts to int print the bytes as numbers; a std::uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(::testing::Message() << "run mode " << int{c.mode} << " flags " << int{c.flags});
    EXPECT_EQ(g.GetTriggerMode(), c.trigger);
    EXPECT_EQ(g.GetIntTriggerMode(), c.intMode);
    EXPECT_EQ(g.GetExtTriggerMode(), c.extMode);
    EXPECT_EQ(g.GetInternalRepeatFrequency(), c.intFrequency);
    EXPECT_EQ(g.GetFrequencyHighSpeed(), c.hsFrequency);
    EXPECT_EQ(g.GetInternalRepeatStopAfter(), c.intStopAfter);
    EXPECT_EQ(g.GetExtContStopAfter(), c.extStopAfter);
    EXPECT_EQ(g.GetSpeedMode(), (c.flags & 1) ? SpeedModeHigh : SpeedModeNormal);
    EXPECT_EQ(g.GetFrequencyHighSpeedEnabled(), (c.flags & 2) != 0);
  }
}

TEST_F(PulsePatternImportTest, EdgeBurstLengthAndUnknownRunMode) {
  SignalBuffer buffer{};
  buffer[signal_buffer::RUN_MODE_OFFSET] = 9;
  buffer[signal_buffer::TRIGGER_EDGE_OFFSET] = 0;
  buffer[signal_buffer::FLAGS_OFFSET] = 3;
  signal_buffer::WriteU32(buffer, signal_buffer::COUNT_OFFSET, 40);
  PulseGenerator g(nullptr, 10.0);
  // The buffer's own frequency field stays 0, so the burst length rests on this value: 40 pulses
  // at 40000 Hz last 0.001 s.
  g.SetFrequencyHighSpeed(40000);
  g.ImportPulsePattern(buffer);
  EXPECT_EQ(g.GetExtTriggerType(), ExtTriggerTypeFallingEdge);
  EXPECT_EQ(g.GetTriggerMode(), TriggerModeInternal) << "unknown run mode keeps the trigger mode";
  EXPECT_DOUBLE_EQ(g.GetRepeatForHighSpeedSeconds(), 0.001);

  // The same generator is used again, so the 0.001 s from the first import must be replaced. A
  // count of 0 would give 0 s and is raised to the lower bound of 10 µs.
  signal_buffer::WriteU32(buffer, signal_buffer::COUNT_OFFSET, 0);
  g.ImportPulsePattern(buffer);
  EXPECT_EQ(g.GetRepeatForHighSpeedSeconds(), 0.00001) << "burst length goes through the clamp";
}

// The unit's counts and delay are held to what the window's boxes show, as a file's are: a
// delay above 1 s showed 0.00 while the next Set sent the old delay.
TEST_F(PulsePatternImportTest, CountsAndTriggerDelayAreHeldToTheBoxes) {
  const struct {
    std::uint8_t mode;
    std::uint32_t count;
    // Nanoseconds in the buffer against microseconds in delayUs: 2000000000 is 2 s and is held to
    // 1000000 µs, while 999999990 lies just below the limit and passes as 999999.99.
    std::uint32_t delayNs;
    std::uint32_t intStopAfter;
    std::uint32_t extStopAfter;
    double delayUs;
  } cases[] = {
      {1, 0, 2000000000u, 1, 1, 1000000.0},  {1, 2000000, 4294967295u, 1000000, 1, 1000000.0},
      {3, 0, 1000000000u, 1, 1, 1000000.0},  {3, 1000001, 999999990u, 1, 1000000, 999999.99},
      {5, 3000000, 1230u, 1000000, 1, 1.23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode} << " count " << c.count);
    SignalBuffer buffer{};
    buffer[signal_buffer::RUN_MODE_OFFSET] = c.mode;
    signal_buffer::WriteU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET, 100);
    signal_buffer::WriteU32(buffer, signal_buffer::COUNT_OFFSET, c.count);
    signal_buffer::WriteU32(buffer, signal_buffer::TRIGGER_DELAY_OFFSET, c.delayNs);
    PulseGenerator g(nullptr, 10.0);
    g.ImportPulsePattern(buffer);
    EXPECT_EQ(g.GetInternalRepeatStopAfter(), c.intStopAfter);
    EXPECT_EQ(g.GetExtContStopAfter(), c.extStopAfter);
    EXPECT_DOUBLE_EQ(g.GetTriggerDelayUs(), c.delayUs);
  }
}

TEST_F(PulsePatternImportTest, NoBufferGivesTheDefaultPatternAndChangesNothing) {
  PulseGenerator g(nullptr, 10.0);
  // The frequency and the voltage get distinctive values first, so an import that reset or
  // overwrote them would show.
  g.SetInternalRepeatFreq(123);
  PulsePattern::SetVoltage(1, 9);
  const PulsePattern pattern = g.ImportPulsePattern({});
  EXPECT_EQ(pattern.GetChannelCount(), 8u);
  EXPECT_EQ(pattern.GetChannelTimeInMicroSeconds(0), 0.0);
  EXPECT_EQ(g.GetInternalRepeatFrequency(), 123.0);
  EXPECT_EQ(PulsePattern::GetVoltage(1), 9);
}

}  // namespace
