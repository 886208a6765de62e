/*
 * Checks the model behind the timing diagram, which Build derives from a pattern, a speed mode and
 * channel names. The lanes hold the rows as segments and level changes as edges, and the model
 * adds the period, which the duty-cycle limit of one channel may stretch with a pause. Enabled
 * flags and duty-cycle limits are static in PulsePattern, so the tests set them there before they
 * call Build. Highlighting is the one thing changed on a finished model; the other tests only read
 * it.
 */
#include "generator/timing_diagram_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "generator/pulse_generator.h"
#include "support/pattern_builders.h"

namespace {

using TimingDiagramModelTest = ChannelTablesTest;

// Turns the edges into plain pairs, so that a whole lane can be compared with one expected list.
// The comparison of times is exact, which suits the whole microseconds used here.
std::vector<std::pair<double, bool>> EdgesOf(const TimingLane& lane) {
  std::vector<std::pair<double, bool>> edges;
  for (const TimingEdge& edge : lane.edges) {
    edges.emplace_back(edge.timeUs, edge.rising);
  }
  return edges;
}

// Lane indexes and channel numbers part ways after the first disabled channel: with channel 2 off,
// lane 2 shows channel 3. LaneOfChannel looks up by channel number and returns null for a disabled
// one, so its result may be dereferenced only for a channel that has a lane.
TEST_F(TimingDiagramModelTest, OneLanePerEnabledChannelWithItsNameAndKind) {
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  PulsePattern::SetChannelEnabled(2, false);
  PulsePattern::SetChannelEnabled(7, false);
  const auto model = TimingDiagramModel::Build(pattern, SpeedModeNormal, {"Cam A", "Laser A"});
  ASSERT_EQ(model.Lanes().size(), 6u);
  EXPECT_EQ(model.Lanes()[0].name, "Cam A");
  EXPECT_EQ(model.Lanes()[0].type, ChannelTypeCamera);
  EXPECT_EQ(model.Lanes()[1].name, "Laser A");
  EXPECT_EQ(model.Lanes()[1].type, ChannelTypeLaser);
  EXPECT_EQ(model.Lanes()[2].channel, 3u) << "channel 2 is disabled";
  EXPECT_EQ(model.Lanes()[2].name, "C 3") << "a channel without a name";
  EXPECT_EQ(model.LaneOfChannel(2), nullptr);
  EXPECT_EQ(model.LaneOfChannel(6)->type, ChannelTypeCamera);
}

// The diagram spans the sequence plus the limiting channel's duty-cycle pause of the speed mode.
struct PeriodCase {
  // Also becomes the last part of the test name, so it has to be unique among the cases and free
  // of spaces and punctuation.
  const char* name;
  SpeedMode speed;
  // Largest allowed share of high time in a period, used at normal speed; -1 stands for no limit.
  // highSpeedDc takes its place in SpeedModeHigh.
  double normalDc;
  double highSpeedDc;
  double pauseUs;
  double periodUs;
};

// Test names show the case's name, not its bytes.
void PrintTo(const PeriodCase& periodCase, std::ostream* out) {
  *out << periodCase.name;
}

// WithParamInterface adds GetParam to the ordinary fixture. The TEST_P body runs only for the
// values listed in the instantiation below.
class TimingDiagramPeriodTest : public ChannelTablesTest,
                                public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(TimingDiagramPeriodTest, PeriodAndPauseOfTheLimitingChannel) {
  const PeriodCase& param = GetParam();
  PulsePattern pattern = PulsePattern::CreateDefault(2);
  // Rows alternate between low and high, starting low, so channel 1 is high for 10 of its 20 µs.
  // Channel 0 keeps zero durations and cannot be the limiting one.
  SetChannelDurations(pattern, 1, {10, 10});
  PulsePattern::SetMaxDcTime(1, param.normalDc);
  PulsePattern::SetMaxHSDcTime(1, param.highSpeedDc);
  PulseGenerator generator(nullptr, 10.0);
  generator.SetSpeedMode(param.speed);
  // This overload takes the speed mode from the generator, so SetSpeedMode has to come before it.
  const auto model = TimingDiagramModel::Build(pattern, generator, {});
  EXPECT_DOUBLE_EQ(model.SequenceUs(), 20.0);
  EXPECT_DOUBLE_EQ(model.PauseUs(), param.pauseUs);
  EXPECT_DOUBLE_EQ(model.PeriodUs(), param.periodUs);
  EXPECT_DOUBLE_EQ(model.PauseStartUs(), 20.0);
  // The longest channel counts as limiting even when no pause is needed, as in the NoLimit case.
  EXPECT_EQ(model.LimitingChannel(), 1u);
  EXPECT_TRUE(model.LaneOfChannel(1)->limiting);
  EXPECT_FALSE(model.LaneOfChannel(0)->limiting);
}

// The period is the high time divided by the limit, but not less than the sequence: 10 / 0.1 gives
// 100 µs and a pause of 80, 10 / 0.25 gives 40 µs and a pause of 20, and 10 / 0.5 gives exactly
// the 20 µs sequence, hence no pause.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimingDiagramPeriodTest,
    ::testing::Values(PeriodCase{"NormalDcLimit", SpeedModeNormal, 0.1, 0.5, 80.0, 100.0},
                      PeriodCase{"NoLimit", SpeedModeNormal, -1.0, 0.5, 0.0, 20.0},
                      PeriodCase{"HighSpeedTable", SpeedModeHigh, 0.1, 0.25, 20.0, 40.0},
                      PeriodCase{"HighSpeedWithinLimit", SpeedModeHigh, 0.1, 0.5, 0.0, 20.0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(TimingDiagramModelTest, PauseBeginsWhereTheLimitingChannelEndsNotTheLongest) {
  PulsePattern pattern = PulsePattern::CreateDefault(2);
  SetChannelDurations(pattern, 0, {10, 20});  // camera, 30 µs, no limit
  SetChannelDurations(pattern, 1, {10, 10});  // laser, 20 µs, duty cycle 0.1 -> 100 µs
  PulsePattern::SetMaxDcTime(1, 0.1);
  const auto model = TimingDiagramModel::Build(pattern, SpeedModeNormal, {});
  EXPECT_DOUBLE_EQ(model.SequenceUs(), 30.0);
  EXPECT_EQ(model.LimitingChannel(), 1u);
  // The pause overlaps the last 10 µs of channel 0. The period is therefore pause start plus
  // pause, 20 + 80 = 100 µs, and not sequence plus pause, which would be 110.
  EXPECT_DOUBLE_EQ(model.PauseStartUs(), 20.0);
  EXPECT_DOUBLE_EQ(model.PauseUs(), 80.0);
  EXPECT_DOUBLE_EQ(model.PeriodUs(), 100.0);
}

TEST_F(TimingDiagramModelTest, EdgesAreTheLevelChangesOverEffectiveDurations) {
  PulsePattern pattern = PulsePattern::CreateDefault(4);
  SetChannelDurations(pattern, 0, {10, 3, 4, 3});
  // High, high (merged into one high level), a zero row, then low with multiplier 3.
  SetChannel(pattern, 1, {{1, 5}, {1, 5}, {0, 0}, {0, 2}});
  pattern.GetPulse(1, 3)->multiplier_ = 3;
  SetChannelDurations(pattern, 2, {0, 0, 0});
  const auto model = TimingDiagramModel::Build(pattern, SpeedModeNormal, {});

  const TimingLane& camera = *model.LaneOfChannel(0);
  // Low 10, high 3, low 4, high 3: the level changes at 10, 13 and 17, and a lane that ends high
  // gets a closing falling edge at its end, 20.
  EXPECT_EQ(EdgesOf(camera), (std::vector<std::pair<double, bool>>{
                                 {10, true}, {13, false}, {17, true}, {20, false}}));
  EXPECT_DOUBLE_EQ(camera.sequenceUs, pattern.GetChannelTimeInMicroSeconds(0));
  EXPECT_DOUBLE_EQ(camera.segments.back().endUs, camera.sequenceUs);

  const TimingLane& laser = *model.LaneOfChannel(1);
  // A lane that starts high has a rising edge at 0. It already ends low, so nothing is added at
  // 16.
  EXPECT_EQ(EdgesOf(laser), (std::vector<std::pair<double, bool>>{{0, true}, {10, false}}));
  // Row starts keep an entry for the zero row, which shares 10 with the row after it. Indexes into
  // this list are thus row numbers, whereas segments skip empty rows and carry their row number
  // themselves.
  EXPECT_EQ(laser.rowStartsUs, (std::vector<double>{0, 5, 10, 10}));
  ASSERT_EQ(laser.segments.size(), 3u) << "the zero row has no segment";
  EXPECT_EQ(laser.segments[2].row, 3u);
  // The last row starts at 10 and lasts 2 µs times 3.
  EXPECT_DOUBLE_EQ(laser.segments[2].endUs, 16.0);

  EXPECT_TRUE(model.LaneOfChannel(2)->edges.empty());
  EXPECT_TRUE(model.LaneOfChannel(3)->segments.empty()) << "default channel: all times 0";
}

TEST_F(TimingDiagramModelTest, PatternWithoutDurationOrWithANonNumberIsEmpty) {
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  auto model = TimingDiagramModel::Build(pattern, SpeedModeNormal, {});
  EXPECT_TRUE(model.IsEmpty());
  EXPECT_EQ(model.Lanes().size(), 8u) << "the lanes are still listed";
  EXPECT_FALSE(model.LimitingChannel()) << "nothing limits a period that does not exist";
  EXPECT_FALSE(model.Lanes()[0].limiting);

  // One NaN in a single channel is enough to make the whole model empty.
  SetChannelDurations(pattern, 3, {1, std::numeric_limits<double>::quiet_NaN()});
  model = TimingDiagramModel::Build(pattern, SpeedModeNormal, {});
  EXPECT_TRUE(model.IsEmpty());

  EXPECT_FALSE(TimingDiagramModel::Build(PulsePattern(), SpeedModeNormal, {}).LimitingChannel());
}

TEST_F(TimingDiagramModelTest, HighlightMarksValidRowsOfOneChannel) {
  PulsePattern pattern = PulsePattern::CreateDefault(2);
  SetChannelDurations(pattern, 0, {5, 0, 5});
  SetChannelDurations(pattern, 1, {1, 1});
  auto model = TimingDiagramModel::Build(pattern, SpeedModeNormal, {});
  // The rows come back sorted and without duplicates, and 7 is dropped because channel 0 has only
  // rows 0 to 2. Row 1 stays although it lasts 0 µs and so has no segment to draw.
  model.SetHighlight(0, {2, 1, 7, 1});
  EXPECT_EQ(model.HighlightedChannel(), 0u);
  EXPECT_EQ(model.LaneOfChannel(0)->highlightedRows, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(model.LaneOfChannel(1)->highlightedRows.empty());

  model.SetHighlight(1, {0});
  EXPECT_TRUE(model.LaneOfChannel(0)->highlightedRows.empty()) << "a new mark replaces the old";
  EXPECT_EQ(model.LaneOfChannel(1)->highlightedRows, (std::vector<std::uint32_t>{0}));

  model.ClearHighlight();
  EXPECT_FALSE(model.HighlightedChannel());
  EXPECT_TRUE(model.LaneOfChannel(1)->highlightedRows.empty());
}

TEST_F(TimingDiagramModelTest, RowAtFindsTheSegmentUnderATime) {
  PulsePattern pattern = PulsePattern::CreateDefault(1);
  SetChannelDurations(pattern, 0, {10, 0, 0, 5});  // rows 1 and 2 are empty
  const auto model = TimingDiagramModel::Build(pattern, SpeedModeNormal, {});
  EXPECT_EQ(model.RowAt(0, 0.0), 0u);
  EXPECT_EQ(model.RowAt(0, 9.99), 0u);
  // Rows 1, 2 and 3 all start at 10, but only row 3 has a length. A segment includes its start and
  // excludes its end, which is why 15.0 finds nothing.
  EXPECT_EQ(model.RowAt(0, 10.0), 3u) << "an edge belongs to the row that starts there";
  EXPECT_EQ(model.RowAt(0, 14.9), 3u);
  EXPECT_FALSE(model.RowAt(0, 15.0)) << "after the sequence";
  EXPECT_FALSE(model.RowAt(0, -1.0));
  EXPECT_FALSE(model.RowAt(1, 1.0)) << "no such lane";
}

}  // namespace
