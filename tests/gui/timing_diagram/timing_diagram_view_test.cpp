/*
 * Checks the timing diagram in layers: axis ticks and texts, the mapping between time and x, then
 * the widget itself. Patterns become a model, and a geometry built from that model and a rectangle
 * places times and lanes, so the tests can compute where to point without reading pixels. The
 * widget tests feed a pattern and generator settings through ShowPattern and read back the model,
 * the hover text, the header or an exported file. Duty-cycle limits are class-wide on
 * PulsePattern, not part of a pattern, so a limit must be set before the model is built.
 */
#include "ui/timing_diagram_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <functional>

#include "generator/pulse_generator.h"
#include "timing_diagram_patterns.h"
#include "plot/timing_diagram_painter.h"

namespace {

// ---- Time axis ----

TEST(TimingDiagramAxisTest, TicksAreOneTwoFiveStepsUpToTheEnd) {
  struct Case {
    double endUs;
    // Bounds the steps, not the labels: 100 µs with 5 gives steps of 20 and six ticks, because the
    // tick at zero is extra.
    int maxTicks;
    std::vector<double> ticks;
  };
  // The expected steps are the quotient rounded up to 1, 2 or 5 times a power of ten: 65 / 10 =
  // 6.5 becomes 10, so the last tick is 60 and the end has none.
  const std::vector<Case> cases{
      {100.0, 5, {0, 20, 40, 60, 80, 100}},
      {65.0, 10, {0, 10, 20, 30, 40, 50, 60}},
      {0.02, 4, {0, 0.005, 0.01, 0.015, 0.02}},
      {1000000.0, 2, {0, 500000, 1000000}},
      {7.0, 1, {0}},  // the step (10) would pass the end
      {0.0, 5, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endUs);
    const auto ticks = NiceTicks(c.endUs, c.maxTicks);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      // Steps such as 0.005 have no exact binary form, so the ticks are compared with a tolerance.
      EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12);
    }
  }
}

// A narrow window shows fewer whole parts of the summary, never one cut in the middle.
TEST(TimingDiagramSummaryTest, KeepsWholePartsAsTheWidthShrinks) {
  const TimingDiagramModel model = EightChannelsNormal();
  const QFontMetricsF metrics(TimingDiagramGeometry::Font());
  // A width of 1e6 is more than the text needs, so this gives the complete summary to compare the
  // narrower ones with.
  const QString full = TimingDiagramSummary(model, metrics, 1e6);
  const QStringList parts = full.split(QStringLiteral("  ·  "));
  ASSERT_EQ(parts.size(), 4) << full.toStdString();
  for (const double width : {600.0, 400.0, 250.0, 150.0}) {
    const QString shown = TimingDiagramSummary(model, metrics, width);
    EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
    const QStringList shownParts = shown.split(QStringLiteral("  ·  "));
    // Part 0 is not compared, because a width too small for it shortens it with an ellipsis, as
    // the 60 pixel case below shows.
    for (qsizetype i = 1; i < shownParts.size(); ++i) {
      EXPECT_EQ(shownParts[i], parts[i]) << width;
    }
  }
  const QString tiny = TimingDiagramSummary(model, metrics, 60.0);
  EXPECT_TRUE(tiny.endsWith(QChar(0x2026))) << tiny.toStdString();
}

TEST(TimingDiagramAxisTest, TimesAreWrittenInTheirUnit) {
  // FormatTime takes microseconds and picks the unit itself: 0.01 µs is 10 ns.
  EXPECT_EQ(FormatTime(0.01), "10 ns");
  EXPECT_EQ(FormatTime(12.5), "12.5 µs");
  EXPECT_EQ(FormatTime(1500.0), "1.5 ms");
  // This is 20 ns short of a second and must not round up to "1 s".
  EXPECT_EQ(FormatTime(999999.98), "999.99998 ms") << "exact to 10 ns";
  EXPECT_EQ(FormatTime(1000000.0), "1 s");
  EXPECT_EQ(FormatTime(0.0), "0 ns");
  // With false the text is rounded for reading, here to three decimals, instead of being exact.
  EXPECT_EQ(FormatTime(12.3456, false), "12.346 µs");
  EXPECT_EQ(FormatFrequency(10000.0), "10 kHz");
  EXPECT_EQ(FormatFrequency(1.0), "1 Hz");
  EXPECT_EQ(FormatFrequency(49975.0125), "49.975 kHz");
  EXPECT_EQ(FormatFrequency(50000000.0), "50 MHz");
}

// ---- Geometry ----

using TimingDiagramGeometryTest = ChannelTablesTest;

TEST_F(TimingDiagramGeometryTest, TimeAndXMapBothWaysOnLinearAndBrokenAxes) {
  for (const auto& build : {EightChannelsNormal, TenNanosecondsBesideOneSecond}) {
    const TimingDiagramModel model = build();
    const TimingDiagramGeometry geometry(model, QRectF(0, 0, 960, 400));
    EXPECT_DOUBLE_EQ(geometry.XOf(0.0), geometry.PlotRect().left());
    EXPECT_DOUBLE_EQ(geometry.XOf(model.PeriodUs()), geometry.PlotRect().right());
    // Times past the period are held at the right edge, so nothing is placed outside the plot.
    EXPECT_DOUBLE_EQ(geometry.XOf(2 * model.PeriodUs()), geometry.PlotRect().right());
    // The samples lie inside the sequence, at its end and halfway through the pause, so both sides
    // of a broken axis are covered.
    for (const double t : {0.0, model.SequenceUs() / 3, model.SequenceUs(),
                           (model.SequenceUs() + model.PeriodUs()) / 2, model.PeriodUs()}) {
      // The tolerance grows with the period: 1e-7 µs for the 100 µs pattern, 0.001 µs for the one
      // of 1 s.
      EXPECT_NEAR(geometry.TimeAt(geometry.XOf(t)), t, model.PeriodUs() * 1e-9) << t;
    }
  }
  const TimingDiagramGeometry linear(EightChannelsNormal(), QRectF(0, 0, 960, 400));
  EXPECT_FALSE(linear.IsBroken()) << "a pause of 70 µs after 42 µs keeps a linear axis";
}

// ---- The widget ----

class TimingDiagramViewTest : public ChannelTablesTest {
 protected:
  void SetUp() override {
    ChannelTablesTest::SetUp();
    pattern_ = PulsePattern::CreateDefault(2);
    SetChannelDurations(pattern_, 0, {10, 20});
    // Odd row indexes are high, so the laser is high from 15 to 20 µs and from 20 to 25 µs, with
    // the zero row between them. It ends 5 µs before the camera, whose 30 µs set the sequence
    // length.
    SetChannelDurations(pattern_, 1, {15, 5, 0, 5});
    view_.resize(800, 200);
    view_.ShowPattern(pattern_, generator_, {"Camera 1", "Laser 1"});
  }

  // Moves the pointer to the time on the lane and returns what the view shows.
  QString HoverAt(std::size_t lane, double timeUs) {
    // Built from the view's current model and size, so the position matches what is drawn. The
    // half pixel puts the pointer just after the requested time, off the edge itself.
    const TimingDiagramGeometry geometry(view_.Model(), QRectF(view_.rect()));
    const QPointF position(geometry.XOf(timeUs) + 0.5, geometry.LaneRect(lane).center().y());
    QMouseEvent move(QEvent::MouseMove, position, view_.mapToGlobal(position), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the hover text can be read at once.
    QApplication::sendEvent(&view_, &move);
    return view_.HoverText();
  }

  PulsePattern pattern_;
  PulseGenerator generator_{nullptr, 10.0};
  TimingDiagramView view_;
};

TEST_F(TimingDiagramViewTest, HoverShowsTheRowAndTimeUnderThePointer) {
  // Hover text counts rows from 1, while SetHighlight counts from 0. Only the leading 17 is
  // compared, since the half pixel in HoverAt can add decimals.
  EXPECT_TRUE(HoverAt(1, 17.0).startsWith("Laser 1  ·  row 2 (high)  ·  17"))
      << HoverAt(1, 17.0).toStdString();
  EXPECT_TRUE(HoverAt(1, 21.0).contains("row 4 (high)")) << "the zero row 3 is skipped";
  EXPECT_TRUE(HoverAt(0, 5.0).startsWith("Camera 1  ·  row 1 (low)"));
  EXPECT_TRUE(HoverAt(1, 28.0).contains("after the sequence")) << HoverAt(1, 28.0).toStdString();
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&view_, &leave);
  EXPECT_TRUE(view_.HoverText().isEmpty());
}

TEST_F(TimingDiagramViewTest, FollowsEditsAndKeepsTheHighlightUntilCleared) {
  // Indexes 1 and 3 are the two high rows, shown as rows 2 and 4.
  view_.SetHighlight(1, {1, 3});
  SetChannelDurations(pattern_, 1, {15, 5, 0, 5, 10});
  PulsePattern::SetMaxDcTime(1, 0.1);
  view_.ShowPattern(pattern_, generator_, {"Camera 1", "Laser 1"});
  // Points into the view's model, so the lane is looked up again after the next ShowPattern.
  const TimingLane* laser = view_.Model().LaneOfChannel(1);
  ASSERT_NE(laser, nullptr);
  EXPECT_DOUBLE_EQ(laser->sequenceUs, 35.0) << "the edit is shown";
  EXPECT_DOUBLE_EQ(view_.Model().PeriodUs(), 100.0) << "10 µs high at duty cycle 0.1";
  EXPECT_EQ(laser->highlightedRows, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_TRUE(HoverAt(1, 60.0).contains("duty-cycle pause"));

  // The same pattern is shown again after clearing, to prove that a rebuild does not bring the
  // highlight back.
  view_.ClearHighlight();
  view_.ShowPattern(pattern_, generator_, {"Camera 1", "Laser 1"});
  EXPECT_TRUE(view_.Model().LaneOfChannel(1)->highlightedRows.empty());
}

// The header gives the run's own repeat as Set would send it (10 Hz set: 100 ms, not the 100 µs
// the duty cycle allows), "set by the external trigger" in external sync, and no period when
// Set would refuse; the duty-cycle limit is a separate, labelled figure.
TEST_F(TimingDiagramViewTest, TheHeaderGivesTheRunsOwnRepeat) {
  // No row of zero duration between others, which Set refuses: 10 µs high.
  SetChannelDurations(pattern_, 1, {15, 5, 5, 5});
  PulsePattern::SetMaxDcTime(1, 0.1);
  const QFontMetricsF metrics(TimingDiagramGeometry::Font());
  // The last case asks for 20000 Hz, a period of 50 µs, which is less than the 100 µs that 10 µs
  // high at duty cycle 0.1 needs.
  const struct {
    const char* name;
    std::function<void(PulseGenerator&)> settings;
    const char* first;
  } cases[] = {
      {"10 Hz until stopped", [](PulseGenerator& g) { g.SetInternalRepeatFreq(10); },
       "Repeat period 100 ms (10 Hz)"},
      {"7 Hz, 5 times",
       [](PulseGenerator& g) {
         // 1000 ms / 7 = 142.857 ms; stopping after five repeats does not change the period shown.
         g.SetInternalRepeatFreq(7);
         g.SetIntTriggerMode(IntTriggerModeRepeat);
         g.SetInternalRepeatStopAfter(5);
       },
       "Repeat period 142.857 ms (7 Hz)"},
      {"one sequence",
       [](PulseGenerator& g) {
         // A run that stops after one sequence never repeats, so the header gives no period.
         g.SetIntTriggerMode(IntTriggerModeRepeat);
         g.SetInternalRepeatStopAfter(1);
       },
       "One sequence"},
      {"external sync",
       [](PulseGenerator& g) {
         g.SetExtTriggerType(ExtTriggerTypeRisingEdge);
         g.SetExtTriggerMode(ExtTriggerModeInfinite);
       },
       "Repeat set by the external trigger"},
      {"above the duty-cycle limit", [](PulseGenerator& g) { g.SetInternalRepeatFreq(20000); },
       "Set refuses these settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new generator for each case keeps one case's trigger settings out of the next.
    PulseGenerator generator(nullptr, 10.0);
    c.settings(generator);
    view_.ShowPattern(pattern_, generator, {"Camera 1", "Laser 1"});
    const QStringList parts =
        TimingDiagramSummary(view_.Model(), metrics, 1e6).split(QStringLiteral("  ·  "));
    ASSERT_GE(parts.size(), 2);
    EXPECT_EQ(parts[0].toStdString(), c.first);
    // The limit follows from the pattern and the duty cycle alone, so it is the same in each case,
    // even the refused one.
    EXPECT_EQ(parts[1].toStdString(), "duty-cycle limit 100 µs (10 kHz)");
  }
}

TEST_F(TimingDiagramViewTest, AModelsHighlightStaysThroughLaterEdits) {
  // This model brings its own highlight. The view has to take it over, because ShowPattern then
  // replaces the model with one built from pattern_.
  view_.SetModel(HighlightedZeroRow());
  EXPECT_EQ(view_.Model().LaneOfChannel(1)->highlightedRows, (std::vector<std::uint32_t>{2}));
  view_.ShowPattern(pattern_, generator_, {"Camera 1", "Laser 1"});
  EXPECT_EQ(view_.Model().HighlightedChannel(), 1u);
  EXPECT_EQ(view_.Model().LaneOfChannel(1)->highlightedRows, (std::vector<std::uint32_t>{2}));
}

TEST_F(TimingDiagramViewTest, ExportsPngAndSvgOrReportsFailure) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString png = dir.filePath("diagram.png");
  const QString svg = dir.filePath("diagram.svg");
  ASSERT_TRUE(view_.ExportPng(png));
  ASSERT_TRUE(view_.ExportSvg(svg));
  const QImage image(png);
  EXPECT_EQ(image.size(), QSize(800, 200)) << "the size shown";
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("<svg")) << "an SVG document";
  EXPECT_TRUE(text.contains("</svg>")) << "complete";
  EXPECT_TRUE(text.contains("Laser 1")) << "the lane names are text";

  // The parent folders do not exist, so the file cannot be opened and both exports must return
  // false.
  const QString missingFolder = dir.filePath("no/such/folder/diagram");
  EXPECT_FALSE(view_.ExportPng(missingFolder + ".png"));
  EXPECT_FALSE(view_.ExportSvg(missingFolder + ".svg"));
}

}  // namespace
