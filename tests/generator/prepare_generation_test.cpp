// Preparing a run end to end: built, sent to the simulated control unit, read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controlunit/clock.h"
#include "controlunit/ftdi_exception.h"
#include "controlunit/pod.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "controlunit/simulator/simulated_unit.h"
#include "generator/pulse_generator.h"
#include "logging/capturing_logger.h"
#include "pattern/buffer_constraint_exception.h"
#include "pattern/channel_constraint_exception.h"
#include "pattern/number_format.h"
#include "support/pattern_builders.h"

namespace {

// Joins a real generator and pod to a simulated USB link and unit, so a test can compare what was
// sent, what the unit stored and what was logged. Members are built in declaration order and refer
// to earlier ones: clock, link, log, pod, then generator. Keep that order when adding members.
class PrepareGenerationTest : public ChannelTablesTest {
 protected:
  void SetUp() override {
    ChannelTablesTest::SetUp();
    // A failed ASSERT here makes gtest skip the test body, so no test runs against an unopened
    // pod.
    ASSERT_TRUE(pod_.InitializeMx(1, &device_));
    // Drops the lines logged while opening, so a test's first line comes from its own calls.
    log_.Clear();
  }

  // The iterator points into `lines`, so callers keep that vector in a local for as long as they
  // use the result.
  std::vector<std::string>::const_iterator Find(const std::vector<std::string>& lines,
                                                const std::string& line) {
    return std::find(lines.begin(), lines.end(), line);
  }

  const FTDIDevInfo device_{0, "KORVENT Control Unit (simulated)", "KVSIM001"};
  VirtualClock clock_;
  SimulatedD2xx usb_{clock_};
  CapturingLogger log_;
  Pod pod_{nullptr, &log_, usb_, clock_};
  PulseGenerator generator_{&pod_, 10.0, &log_};
  PulsePattern pattern_ = PulsePattern::CreateDefault(8);
};

TEST_F(PrepareGenerationTest, SentRunReadsBackAsTheSameSettingsAndDurations) {
  generator_.SetIntTriggerMode(IntTriggerModeRepeat);
  generator_.SetInternalRepeatStopAfter(12);
  generator_.SetInternalRepeatFreq(5000);
  generator_.SetTriggerDelayUs(0.125);
  PulsePattern::SetVoltage(1, 180);
  SetChannelDurations(pattern_, 0, {2.5, 40});
  SetChannelDurations(pattern_, 1, {10, 5, 20, 5});
  // The slot lasts 3 × 5 = 15 µs, which makes channel 1 the longest at 50 µs, well inside the 200
  // µs period of 5000 Hz.
  pattern_.GetPulse(1, 3)->multiplier_ = 3;

  // 99 is the answer when the unit takes the buffer; a refusal returns the unit's own code, such
  // as 101 further down.
  ASSERT_EQ(generator_.PrepareGeneration(pattern_), 99);

  const std::optional<SignalBuffer> stored = pod_.ReadSettingsMx();
  ASSERT_TRUE(stored.has_value());
  // Building again must give identical bytes, so this also shows that sending left the settings
  // and the pattern's contribution unchanged.
  EXPECT_EQ(*stored, generator_.BuildSignalBuffer(pattern_));

  // Voltages are shared by all patterns. Without this reset the check for 180 below would pass
  // even if the import wrote no voltage.
  PulsePattern::SetVoltage(1, 0);
  // A second generator starts from defaults, so the values checked below have to come from the
  // buffer.
  PulseGenerator readBack(nullptr, 10.0);
  const PulsePattern back = readBack.ImportPulsePattern(*stored);
  EXPECT_EQ(readBack.GetSpeedMode(), SpeedModeNormal);
  EXPECT_EQ(readBack.GetTriggerMode(), TriggerModeInternal);
  EXPECT_EQ(readBack.GetIntTriggerMode(), IntTriggerModeRepeat);
  EXPECT_EQ(readBack.GetInternalRepeatFrequency(), 5000.0);
  EXPECT_EQ(readBack.GetInternalRepeatStopAfter(), 12u);
  EXPECT_EQ(readBack.GetTriggerDelayUs(), 0.12);  // 0.125 µs goes to the even hundredth
  EXPECT_EQ(PulsePattern::GetVoltage(1), 180);
  // Every slot keeps its effective duration; multipliers come back as 1, states as 0,1,0,1,….
  for (std::uint32_t c = 0; c < 8; ++c) {
    ASSERT_EQ(back.GetPulseCount(c), 10u);
    for (std::uint32_t i = 0; i < back.GetPulseCount(c); ++i) {
      SCOPED_TRACE("channel " + std::to_string(c) + " slot " + std::to_string(i));
      const Pulse* sent = pattern_.GetPulse(c, i);
      const Pulse* read = back.GetPulse(c, i);
      // Slots missing from the sent pattern are null and must read back as 0. The buffer holds one
      // time per slot, so slot 3 of channel 1 returns as 15 with multiplier 1.
      EXPECT_EQ(read->time_, sent == nullptr ? 0.0 : sent->time_ * sent->multiplier_);
      EXPECT_EQ(read->multiplier_, 1);
      EXPECT_EQ(read->state_, static_cast<std::int32_t>(i % 2));
    }
  }
}

TEST_F(PrepareGenerationTest, LinkLogStandsBetweenThePacketMarkers) {
  SetChannelDurations(pattern_, 0, {10, 10});
  ASSERT_EQ(generator_.PrepareGeneration(pattern_), 99);
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "PulseGenerator: PrepareGeneration");
  const auto write = Find(lines, "PulseGenerator: Write Data-packet");
  const auto begin = Find(lines, "Packet-of-Interest BEGIN\n");
  const auto end = Find(lines, "Packet-of-Interest END\n");
  // Checked before the iterators are compared, since the search for the acknowledgement needs a
  // real end to its range.
  ASSERT_NE(end, lines.end());
  EXPECT_EQ(begin, write + 1);
  EXPECT_EQ(end, lines.end() - 1);
  // Searching from BEGIN to END, not the whole log, is what proves the link wrote between the
  // markers.
  EXPECT_NE(std::find(begin, end, "Received ACK"), end) << "the link's lines are inside";
}

TEST_F(PrepareGenerationTest, RefusedPatternSendsNothing) {
  const SignalBuffer before = *pod_.ReadSettingsMx();
  // Reading the settings uses the logged link too. Clearing after the first read and checking the
  // log before the second keeps both reads out of the comparison.
  log_.Clear();
  EXPECT_THROW(generator_.PrepareGeneration(pattern_), BufferConstraintException);
  // The lone line shows that the refusal comes before the write message and the BEGIN marker.
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"PulseGenerator: PrepareGeneration"});
  EXPECT_EQ(*pod_.ReadSettingsMx(), before);
}

// Old pattern files are taken as written, limits not applied (found by fuzzing: a 22.9 s row
// on a camera channel). The safety checks must refuse such a time before anything is sent.
TEST_F(PrepareGenerationTest, AnOldPatternFilesTimeBeyondItsLimitIsRefusedNotSent) {
  const std::string oldFile = "pattern<Internal 2888176542\r\n0 1 1\t1 2288888176542E-05 1\r\n";
  std::optional<PulsePattern> pattern =
      PulsePattern::InternalizeOldText(oldFile, NumberFormat('.', ','));
  ASSERT_TRUE(pattern.has_value());
  // If the import had cut the time to its limit, the refusal below would prove nothing about
  // oversized times.
  ASSERT_GT(pattern->GetPulse(0, 1)->time_, pattern->GetPulse(0, 1)->max_);
  const SignalBuffer before = *pod_.ReadSettingsMx();
  EXPECT_THROW(generator_.PrepareGeneration(*pattern), ChannelConstraintException);
  EXPECT_EQ(*pod_.ReadSettingsMx(), before);
}

TEST_F(PrepareGenerationTest, RefusedBufferIsReturnedNotRaised) {
  SetChannelDurations(pattern_, 0, {10, 10});
  // The next command is answered with 101, and that code must come back as the return value. The
  // END marker is still logged, unlike after a link failure.
  usb_.WithUnit(0, [](SimulatedUnit& unit) { unit.RefuseNextCommands(101, 1); });
  EXPECT_EQ(generator_.PrepareGeneration(pattern_), 101);
  EXPECT_EQ(log_.Lines().back(), "Packet-of-Interest END\n");
}

TEST_F(PrepareGenerationTest, LinkFailurePassesThroughWithoutTheEndMarker) {
  SetChannelDurations(pattern_, 0, {10, 10});
  // The pod is already open and the pattern valid, so the failure arises while the buffer is being
  // sent, after BEGIN was logged.
  usb_.Unplug();
  try {
    generator_.PrepareGeneration(pattern_);
    FAIL() << "no exception";
  } catch (const FTDIException& ex) {
    EXPECT_EQ(ex.Error(), 4);  // FT_IO_ERROR
  }
  const std::vector<std::string> lines = log_.Lines();
  EXPECT_NE(Find(lines, "Packet-of-Interest BEGIN\n"), lines.end());
  EXPECT_EQ(Find(lines, "Packet-of-Interest END\n"), lines.end());
}

TEST(PulseGeneratorNoUnitTest, PreparationWithoutAControlUnitIsALogicError) {
  // This test has no fixture, so it resets the shared channel tables itself; values left by
  // earlier tests could otherwise get the pattern refused first.
  PulsePattern::ResetChannelTables();
  PulseGenerator generator(nullptr, 10.0);
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  SetChannelDurations(pattern, 0, {10, 10});
  EXPECT_THROW(generator.PrepareGeneration(pattern), std::logic_error);
}

TEST(StateInformationTest, DescribesSpeedAndTrigger) {
  // The first character is the decimal separator: 0.25 prints as 0,25 with the second format. The
  // frequency 40000 prints without grouping.
  const NumberFormat dot('.', ',');
  const NumberFormat comma(',', '.');
  // One generator serves the whole test, so settings pile up from step to step and the order of
  // the blocks matters.
  PulseGenerator g(nullptr, 10.0);
  g.SetIntTriggerMode(IntTriggerModeRepeat);
  g.SetInternalRepeatFreq(1000);
  g.SetInternalRepeatStopAfter(5);
  EXPECT_EQ(g.GetStateInformationString(dot),
            "Speed: Normal, Trigger: Internal Repeat, Trigger Frequency: 1000 Hz, Stop After: 5");
  // Frequency and stop count disappear from the text because an infinite run does not print them,
  // though both are still set.
  g.SetIntTriggerMode(IntTriggerModeInfinite);
  EXPECT_EQ(g.GetStateInformationString(dot), "Speed: Normal, Trigger: Internal Infinite");

  g.SetExtTriggerType(ExtTriggerTypeRisingEdge);
  g.SetExtTriggerMode(ExtTriggerModeInternalSettings);
  EXPECT_EQ(g.GetStateInformationString(dot),
            "Speed: Normal, Trigger: External Rising Edge Trigger: External Internal Settings, ");
  g.SetExtTriggerType(ExtTriggerTypeFallingEdge);
  g.SetExtTriggerMode(ExtTriggerModeRepeat);
  g.SetExtContStopAfter(3);
  EXPECT_EQ(g.GetStateInformationString(dot),
            "Speed: Normal, Trigger: External Falling Edge Repeat, Stop After: 3");

  // The change of speed also turns the external repeat chosen above into infinite, which is why
  // the last text ends that way. The frequency is printed although the fixed frequency was not
  // enabled.
  g.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
  g.SetRepeatForHighSpeedSeconds(0.25);
  g.SetFrequencyHighSpeed(40000);
  g.SetTriggerDelayUs(1.5);
  EXPECT_EQ(g.GetStateInformationString(comma),
            "Speed: High (repeat-for: 0,25, freq: 40000, trigger-delay: 1,5), "
            "Trigger: External Falling Edge Infinite");
}

}  // namespace
