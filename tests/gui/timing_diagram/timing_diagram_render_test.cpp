// Offscreen renders of the timing diagram against reference images, and the drawn edges
// against the model's times.
//
// The references in tests/gui/timing_diagram/reference/ are made once, and again after a deliberate
// change of the drawing, with
//   KORVENT_UPDATE_REFERENCES=1 ctest --preset default -R TimingDiagramRender
// and then looked at before they are committed. A failing comparison leaves the actual image
// and a difference map in the test's working folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include "plot/timing_diagram_export.h"
#include "plot/timing_diagram_painter.h"
#include "timing_diagram_image_compare.h"
#include "timing_diagram_patterns.h"

namespace {

QString ReferencePath(const std::string& name) {
  return QString(KORVENT_SOURCE_DIR) + "/tests/gui/timing_diagram/reference/timing_diagram_" +
         QString::fromStdString(name) + ".png";
}

class TimingDiagramRenderTest : public ChannelTablesTest,
                                public ::testing::WithParamInterface<DiagramCase> {};

TEST_P(TimingDiagramRenderTest, MatchesTheReferenceImage) {
  const TimingDiagramModel model = GetParam().build();
  const QImage actual = RenderTimingDiagram(model, TimingDiagramSize(model, 960));
  const QString reference = ReferencePath(GetParam().name);
  if (qEnvironmentVariableIsSet("KORVENT_UPDATE_REFERENCES")) {
    ASSERT_TRUE(actual.save(reference, "PNG")) << reference.toStdString();
    GTEST_SKIP() << "reference written: " << reference.toStdString();
  }
  const QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << "no reference image " << reference.toStdString()
                                  << "; make it with KORVENT_UPDATE_REFERENCES=1";
  const ImageComparison comparison = CompareImages(actual, expected);
  if (!comparison.same) {
    const QString stem = QDir::current().filePath("timing_diagram_" + QString(GetParam().name));
    actual.save(stem + "_actual.png");
    comparison.differences.save(stem + "_differences.png");
  }
  EXPECT_TRUE(comparison.same) << comparison.description.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Patterns, TimingDiagramRenderTest, ::testing::ValuesIn(DiagramCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Horizontal runs of a colour along one pixel row: [first x, last x] of each.
std::vector<std::pair<int, int>> RunsOf(const QImage& image, int y, QColor colour) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < image.width(); ++x) {
    if (image.pixel(x, y) != colour.rgb()) {
      continue;
    }
    if (!runs.empty() && runs.back().second == x - 1) {
      runs.back().second = x;
    } else {
      runs.emplace_back(x, x);
    }
  }
  return runs;
}

using TimingDiagramEdgeTest = ChannelTablesTest;

// The filled high states begin and end where the model's edges are (within the outline).
TEST_F(TimingDiagramEdgeTest, FilledHighStatesLieBetweenTheModelsEdges) {
  const TimingDiagramModel model = EightChannelsNormal();
  const QSize size = TimingDiagramSize(model, 960);
  const QImage image = RenderTimingDiagram(model, size).convertToFormat(QImage::Format_RGB32);
  const TimingDiagramGeometry geometry(model, QRectF(QPointF(0, 0), size));
  ASSERT_EQ(model.Lanes().size(), 8u);
  for (std::size_t i = 0; i < model.Lanes().size(); ++i) {
    const TimingLane& lane = model.Lanes()[i];
    SCOPED_TRACE(lane.name);
    const int y = static_cast<int>(geometry.LaneRect(i).center().y());
    const auto runs = RunsOf(image, y, HighStateFill(lane.type));
    ASSERT_EQ(runs.size() * 2, lane.edges.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const double rise = geometry.XOf(lane.edges[2 * r].timeUs);
      const double fall = geometry.XOf(lane.edges[2 * r + 1].timeUs);
      EXPECT_NEAR(runs[r].first, rise, 2.0) << "run " << r;
      EXPECT_NEAR(runs[r].second + 1, fall, 2.0) << "run " << r;
    }
  }
}

// A 10 ns pulse beside a pause of almost 1 s is drawn at least MIN_STATE_WIDTH wide, and the
// axis is broken so the sequences keep most of the width.
TEST_F(TimingDiagramEdgeTest, ATenNanosecondPulseStaysVisibleBesideAOneSecondPause) {
  const TimingDiagramModel model = TenNanosecondsBesideOneSecond();
  ASSERT_NEAR(model.PeriodUs(), 1000000.0, 1e-6);
  const QSize size = TimingDiagramSize(model, 960);
  const QImage image = RenderTimingDiagram(model, size).convertToFormat(QImage::Format_RGB32);
  const TimingDiagramGeometry geometry(model, QRectF(QPointF(0, 0), size));
  EXPECT_TRUE(geometry.IsBroken());
  EXPECT_GT(geometry.BreakX() - geometry.PlotRect().left(), geometry.PlotRect().width() / 2);

  const TimingLane& laser = *model.LaneOfChannel(1);
  ASSERT_EQ(laser.edges.size(), 2u);
  const int x0 = static_cast<int>(geometry.XOf(laser.edges[0].timeUs));
  const int y = static_cast<int>(geometry.LaneRect(1).center().y());
  // Every pixel of the pulse's least width differs from the background: fill or outline.
  for (int x = x0; x < x0 + static_cast<int>(MIN_STATE_WIDTH); ++x) {
    EXPECT_NE(image.pixel(x, y), qRgb(255, 255, 255)) << "x " << x;
    EXPECT_NE(image.pixel(x, y), qRgb(246, 246, 246)) << "x " << x;
  }
}

// Highlighted rows are drawn in the refused-row colour: the high rows filled, the zero row as
// a mark where it would start.
TEST_F(TimingDiagramEdgeTest, HighlightedRowsAreDrawnInTheRefusedRowColour) {
  for (const auto& build : {HighlightedDutyCycleRefusal, HighlightedZeroRow}) {
    const TimingDiagramModel model = build();
    const QSize size = TimingDiagramSize(model, 960);
    const QImage image = RenderTimingDiagram(model, size).convertToFormat(QImage::Format_RGB32);
    const TimingDiagramGeometry geometry(model, QRectF(QPointF(0, 0), size));
    const TimingLane& laser = *model.LaneOfChannel(1);
    const int y = static_cast<int>(geometry.LaneRect(1).center().y());
    for (const std::uint32_t row : laser.highlightedRows) {
      const double start = laser.rowStartsUs[row];
      const auto segment = std::find_if(laser.segments.begin(), laser.segments.end(),
                                        [&](const TimingSegment& s) { return s.row == row; });
      if (segment != laser.segments.end() && !segment->high) {
        continue;  // low rows are marked on the low level, not at mid height
      }
      const double end = segment == laser.segments.end() ? start : segment->endUs;
      const int x = static_cast<int>((geometry.XOf(start) + geometry.XOf(end)) / 2);
      EXPECT_EQ(image.pixel(x, y), REFUSED_ROW_COLOR.rgb()) << "row " << row;
    }
    // The other lane has no highlight anywhere on its middle row.
    const int otherY = static_cast<int>(geometry.LaneRect(0).center().y());
    EXPECT_TRUE(RunsOf(image, otherY, REFUSED_ROW_COLOR).empty());
  }
}

}  // namespace
