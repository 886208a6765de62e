#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "generator/timing_diagram_model.h"

class QFontMetricsF;
class QPainter;

// Drawing of the timing diagram on any paint device (widget, image, SVG). Needs Qt GUI only,
// so korventctl draws with the same code as the main window.

// Background of rows a failed safety check points at, in the editor and on the diagram.
inline const QColor REFUSED_ROW_COLOR{255, 165, 0};
// Marks the channel that limits the repeat frequency, as the editor's frequency label does.
inline const QColor LIMITING_CHANNEL_COLOR{200, 30, 30};
// High states of camera and laser lanes.
inline const QColor CAMERA_LANE_COLOR{52, 112, 210};
inline const QColor LASER_LANE_COLOR{30, 150, 75};
// The fill of a high state of a lane of this kind (not highlighted).
QColor HighStateFill(ChannelType type);

// Sizes of the drawing, in pixels.
inline constexpr double TIMING_LANE_HEIGHT = 34.0;
// Least drawn width of a state with a non-zero duration, so a 10 ns pulse beside a 1 s pause
// stays visible.
inline constexpr double MIN_STATE_WIDTH = 3.0;

// A time scale unit of the axis.
struct TimeUnit {
  const char* name;     // "ns", "µs", "ms" or "s"
  double microseconds;  // length of one unit in µs
};

// The unit that shows a time (µs) with a whole part below 1000: ns, µs, ms or s.
TimeUnit TimeUnitFor(double timeUs);
// Tick positions (µs) from 0 up to endUs in steps of 1, 2 or 5 times a power of ten, at most
// maxTicks + 1 of them; only 0 for an end that is not positive.
std::vector<double> NiceTicks(double endUs, int maxTicks);
// A time (µs) in its unit with the locale's decimal point: exact to 10 ns when precise,
// otherwise with at most 3 decimals; trailing zeros dropped ("12.5 µs", "1 s").
QString FormatTime(double timeUs, bool precise = true);
// A frequency in Hz, kHz or MHz with at most 3 decimals.
QString FormatFrequency(double hertz);

// The summary line above the lanes (period, sequence, pause, speed mode) cut to width: only
// whole parts, the first one elided when even it does not fit.
QString TimingDiagramSummary(const TimingDiagramModel& model, const QFontMetricsF& metrics,
                             double width);

// Where the parts of the diagram lie in a drawing area. When the pause is much longer than the
// sequences, the axis is broken: the sequences keep most of the width and the rest of the
// period is drawn compressed after a break mark.
class TimingDiagramGeometry {
 public:
  // The geometry of the model drawn into area with the diagram's font.
  TimingDiagramGeometry(const TimingDiagramModel& model, const QRectF& area);

  // The height a model's diagram needs (pixels).
  static double HeightFor(const TimingDiagramModel& model);
  // The font of all texts of the diagram.
  static QFont Font();
  // The font of the lane names.
  static QFont NameFont();

  // The part of the area where time runs (all lanes, without names and axis).
  QRectF PlotRect() const { return plot_; }
  // The row of lane i, name column included.
  QRectF LaneRect(std::size_t lane) const;
  // Width of the name column.
  double NameWidth() const { return nameWidth_; }
  // x of a time (µs); times beyond the period map to the plot's right edge.
  double XOf(double timeUs) const;
  // The time (µs) at x, clamped to 0 .. the period.
  double TimeAt(double x) const;
  // The lane under y, or nothing.
  std::optional<std::size_t> LaneAt(double y) const;
  // True when the axis is broken after the sequences.
  bool IsBroken() const { return broken_; }
  // x of the break (the end of the linear part).
  double BreakX() const { return plot_.left() + linearWidth_; }
  // The time the linear part of the axis runs to (µs).
  double LinearEndUs() const { return linearEndUs_; }

 private:
  QRectF area_;
  QRectF plot_;
  double nameWidth_ = 0.0;
  double periodUs_ = 0.0;
  double linearEndUs_ = 0.0;
  double linearWidth_ = 0.0;
  bool broken_ = false;
  std::size_t laneCount_ = 0;
};

// Draws the model into the geometry's area.
void PaintTimingDiagram(QPainter& painter, const TimingDiagramModel& model,
                        const TimingDiagramGeometry& geometry);

// What a pointer over lane at timeUs shows: the lane's name, the row (1-based) and its state,
// or the pause / the time after the sequence, and the time.
QString TimingDiagramHoverText(const TimingDiagramModel& model, std::size_t lane, double timeUs);
