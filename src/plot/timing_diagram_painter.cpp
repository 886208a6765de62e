/*
 * Turns a timing model into a picture in two stages: a geometry object fixes the name column, the
 * plot and the time-to-pixel mapping, then the painting code draws by asking it for positions.
 * Grid, lanes, pause and hover lookups share that one mapping, so a geometry must be built from
 * the same model that is painted with it. Painting goes from back to front: header and lane
 * stripes, axis and grid, the lanes, and last the dashed line at the end of the sequences. Number
 * and tick helpers format the texts and have no state of their own.
 */
#include "plot/timing_diagram_painter.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>

#include "ui/qt_text.h"

namespace {

constexpr double MARGIN = 8.0;
constexpr double HEADER_HEIGHT = 22.0;
constexpr double AXIS_HEIGHT = 26.0;
// Tick labels are centred on their tick, so the one at the plot's right edge hangs over by half
// its width; this margin leaves room for it.
constexpr double RIGHT_MARGIN = 36.0;
constexpr double NAME_GAP = 10.0;
constexpr double MIN_NAME_WIDTH = 70.0;
constexpr double MAX_NAME_WIDTH = 180.0;
// Gap between a lane's border and its wave: a 34-pixel lane leaves 20 pixels between the low and
// the high level.
constexpr double WAVE_INSET = 7.0;
constexpr double TICK_SPACING = 72.0;  // least pixels between tick labels
// The axis breaks when the pause is more than this many times the sequences...
constexpr double BREAK_RATIO = 3.0;
// ...and the sequences then keep this share of the width.
constexpr double LINEAR_SHARE = 0.8;

const QColor TEXT_COLOR{30, 30, 30};
const QColor GRID_COLOR{200, 200, 200};
const QColor ODD_LANE_COLOR{246, 246, 246};
const QColor KIND_TEXT_COLOR{110, 110, 110};

QColor LaneColor(const TimingLane& lane) {
  return lane.type == ChannelTypeLaser ? LASER_LANE_COLOR : CAMERA_LANE_COLOR;
}

// The second line of a lane's name: its kind, and whether it limits the period.
QString KindText(const TimingLane& lane) {
  QString kind = lane.type == ChannelTypeLaser ? "laser" : "camera";
  return lane.limiting ? kind + ", limiting" : kind;
}

// value with the given decimals, trailing zeros dropped, in the locale's decimal point.
QString FormatNumber(double value, int decimals) {
  // Zeros are dropped only behind a decimal point, so 100 with no decimals stays "100" while
  // "12.50" becomes "12.5". A tiny negative value ends up as "-0" and loses its sign. The locale's
  // point goes in last because the steps before it look for '.'.
  QString text = QString::number(value, 'f', decimals);
  if (text.contains('.')) {
    while (text.endsWith('0')) {
      text.chop(1);
    }
    if (text.endsWith('.')) {
      text.chop(1);
    }
  }
  if (text == "-0") {
    text = "0";
  }
  return text.replace('.', QLocale().decimalPoint());
}

// Decimals that show a step of the axis exactly (steps are 1, 2 or 5 times a power of ten).
int DecimalsForStep(double step) {
  // The small addend keeps a logarithm that lands just under a whole number from costing an extra
  // decimal. A step of 0.5 gives floor(-0.3) = -1 and so 1 decimal; a step of 20 gives -1, raised
  // to 0.
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

}  // namespace

TimeUnit TimeUnitFor(double timeUs) {
  // The limits are exclusive, so 1000 µs already reads as 1 ms. The sign is ignored and zero falls
  // into ns.
  const double magnitude = std::fabs(timeUs);
  if (magnitude < 1.0) {
    return {"ns", 0.001};
  }
  if (magnitude < 1000.0) {
    return {"µs", 1.0};
  }
  if (magnitude < 1000000.0) {
    return {"ms", 1000.0};
  }
  return {"s", 1000000.0};
}

std::vector<double> NiceTicks(double endUs, int maxTicks) {
  std::vector<double> ticks{0.0};
  // Written as a negated comparison so that NaN is turned away as well as zero and negative ends.
  if (!(endUs > 0.0) || !std::isfinite(endUs) || maxTicks < 1) {
    return ticks;
  }
  // The step is the smallest of 1, 2, 5 or 10 times the power of ten that is not below the raw
  // step, which keeps the tick count within the limit. For an end of 12.5 and 8 ticks, raw is
  // 1.5625, the step becomes 2 and the ticks run 0, 2, ... 12. The tolerances stop rounding errors
  // from skipping a fitting step or losing the last tick.
  const double raw = endUs / maxTicks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10.0 * power;
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw * (1.0 - 1e-9)) {
      step = factor * power;
      break;
    }
  }
  // Multiples of the step, computed from their index so no error piles up.
  for (int k = 1; k * step <= endUs * (1.0 + 1e-9); ++k) {
    ticks.push_back(k * step);
  }
  return ticks;
}

QString FormatTime(double timeUs, bool precise) {
  const TimeUnit unit = TimeUnitFor(timeUs);
  // Durations are whole multiples of 10 ns: 8 decimals in seconds show them exactly.
  const int exactDecimals = unit.microseconds >= 1000000.0 ? 8
                            : unit.microseconds >= 1000.0  ? 5
                            : unit.microseconds >= 1.0     ? 2
                                                           : 0;
  // The short form rounds to 3 decimals in whichever unit was picked: 1234.5678 µs reads "1.235
  // ms", while the precise form gives "1.23457 ms".
  const int decimals = precise ? exactDecimals : 3;
  return FormatNumber(timeUs / unit.microseconds, decimals) + ' ' + QString::fromUtf8(unit.name);
}

QString FormatFrequency(double hertz) {
  if (hertz >= 1000000.0) {
    return FormatNumber(hertz / 1000000.0, 3) + " MHz";
  }
  if (hertz >= 1000.0) {
    return FormatNumber(hertz / 1000.0, 3) + " kHz";
  }
  return FormatNumber(hertz, 3) + " Hz";
}

QColor HighStateFill(ChannelType type) {
  // Derived from the lane colour, so a changed lane colour carries over to the fill and to the
  // darker outline drawn around it.
  return (type == ChannelTypeLaser ? LASER_LANE_COLOR : CAMERA_LANE_COLOR).lighter(135).toRgb();
}

// ---- Geometry ----

QFont TimingDiagramGeometry::Font() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  // Pixel sizes, unlike point sizes, don't grow with a device's dpi, so the text stays in
  // proportion to the pixel constants above.
  font.setPixelSize(11);
  return font;
}

QFont TimingDiagramGeometry::NameFont() {
  QFont font = Font();
  font.setPixelSize(12);
  font.setBold(true);
  return font;
}

double TimingDiagramGeometry::HeightFor(const TimingDiagramModel& model) {
  // A model without lanes still gets the height of one: 98 pixels, against 132 for two lanes.
  const double lanes = static_cast<double>(std::max<std::size_t>(model.Lanes().size(), 1));
  return 2 * MARGIN + HEADER_HEIGHT + lanes * TIMING_LANE_HEIGHT + AXIS_HEIGHT;
}

TimingDiagramGeometry::TimingDiagramGeometry(const TimingDiagramModel& model, const QRectF& area)
    : area_(area), periodUs_(model.PeriodUs()), laneCount_(model.Lanes().size()) {
  // The name column fits the wider of the two text lines over all lanes, each measured in the font
  // it is painted with. Past the upper bound the column stops growing and PaintName shortens the
  // name.
  const QFontMetricsF names(NameFont());
  const QFontMetricsF kinds(Font());
  double widest = 0.0;
  for (const TimingLane& lane : model.Lanes()) {
    widest = std::max({widest, names.horizontalAdvance(ToQString(lane.name)),
                       kinds.horizontalAdvance(KindText(lane))});
  }
  nameWidth_ = std::clamp(widest + NAME_GAP, MIN_NAME_WIDTH, MAX_NAME_WIDTH);
  const double left = area.left() + MARGIN + nameWidth_;
  const double top = area.top() + MARGIN + HEADER_HEIGHT;
  // The lower bound keeps the plot width positive in a very narrow area, so TimeAt has a non-zero
  // width to divide by.
  const double width = std::max(area.right() - RIGHT_MARGIN - left, 10.0);
  plot_ = QRectF(left, top, width, static_cast<double>(laneCount_) * TIMING_LANE_HEIGHT);

  const double sequence = model.SequenceUs();
  // With 100 µs of sequences, a period of 500 µs breaks the axis because 400 exceeds 300; a period
  // of 400 µs doesn't, as its pause equals the limit. Unbroken, the linear part covers the whole
  // period and the whole width.
  broken_ = sequence > 0.0 && periodUs_ - sequence > BREAK_RATIO * sequence;
  linearEndUs_ = broken_ ? sequence : periodUs_;
  linearWidth_ = broken_ ? width * LINEAR_SHARE : width;
}

QRectF TimingDiagramGeometry::LaneRect(std::size_t lane) const {
  return QRectF(area_.left() + MARGIN, plot_.top() + static_cast<double>(lane) * TIMING_LANE_HEIGHT,
                plot_.right() - area_.left() - MARGIN, TIMING_LANE_HEIGHT);
}

double TimingDiagramGeometry::XOf(double timeUs) const {
  // An empty period, a time at or before zero and NaN all map to the left edge.
  if (!(periodUs_ > 0.0) || !(timeUs > 0.0)) {
    return plot_.left();
  }
  if (timeUs <= linearEndUs_) {
    return plot_.left() + timeUs / linearEndUs_ * linearWidth_;
  }
  // Beyond the linear part, time is squeezed into the remaining width. With sequences of 100 µs, a
  // period of 1100 µs and an 800-pixel plot, 600 µs lies at 640 + 0.5 * 160 = 720 pixels. On an
  // unbroken axis the divisor is zero; the infinite quotient is cut to 1 and gives the right edge.
  const double rest = std::min((timeUs - linearEndUs_) / (periodUs_ - linearEndUs_), 1.0);
  return plot_.left() + linearWidth_ + rest * (plot_.width() - linearWidth_);
}

double TimingDiagramGeometry::TimeAt(double x) const {
  if (!(periodUs_ > 0.0)) {
    return 0.0;
  }
  // Inverse of XOf within the plot. On an unbroken axis the linear width equals the plot width, so
  // the first branch takes every x and the division by the zero-width remainder isn't reached.
  const double dx = std::clamp(x - plot_.left(), 0.0, plot_.width());
  if (dx <= linearWidth_) {
    return dx / linearWidth_ * linearEndUs_;
  }
  return linearEndUs_ +
         (dx - linearWidth_) / (plot_.width() - linearWidth_) * (periodUs_ - linearEndUs_);
}

std::optional<std::size_t> TimingDiagramGeometry::LaneAt(double y) const {
  // The top edge belongs to the plot and the bottom edge doesn't, so the index stays below the
  // lane count. Without lanes the plot has no height and nothing is hit.
  if (y < plot_.top() || y >= plot_.bottom()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>((y - plot_.top()) / TIMING_LANE_HEIGHT);
}

// ---- Painting ----

namespace {

// Holds references only, so it must not outlive the painter, model and geometry it was made from.
struct LanePainter {
  QPainter& painter;
  const TimingDiagramModel& model;
  const TimingDiagramGeometry& geometry;

  // x range of [start, end), never narrower than the least drawn width.
  std::pair<double, double> Span(double startUs, double endUs) const {
    // A short state is widened to the right, so its start stays at the true x: a pulse that would
    // cover 0.1 pixel is drawn 3 pixels wide.
    const double x0 = geometry.XOf(startUs);
    return {x0, std::max(geometry.XOf(endUs), x0 + MIN_STATE_WIDTH)};
  }

  void Paint(std::size_t index, const TimingLane& lane) const {
    // Layers within a lane: the pause hatching lies lowest, then the high fills, then the
    // highlighted rows, and the outline comes last so that it stays visible over all of them.
    const QRectF row = geometry.LaneRect(index);
    PaintName(row, lane);
    const double high = row.top() + WAVE_INSET;
    const double low = row.bottom() - WAVE_INSET;
    if (lane.limiting && model.PauseUs() > 0.0 && !model.IsEmpty()) {
      PaintPause(high, low);
    }
    // High levels from the edges: rising and falling alternate, starting with a rising one.
    QPainterPath wave;
    wave.moveTo(geometry.PlotRect().left(), low);
    // Each pass takes one rising and falling pair. Comparing e + 1 with the size, rather than
    // subtracting from it, keeps an empty edge list from wrapping round.
    for (std::size_t e = 0; e + 1 < lane.edges.size(); e += 2) {
      const auto [x0, x1] = Span(lane.edges[e].timeUs, lane.edges[e + 1].timeUs);
      painter.fillRect(QRectF(x0, high, x1 - x0, low - high), HighStateFill(lane.type));
      wave.lineTo(x0, low);
      wave.lineTo(x0, high);
      wave.lineTo(x1, high);
      wave.lineTo(x1, low);
    }
    wave.lineTo(geometry.PlotRect().right(), low);
    PaintHighlights(lane, high, low);
    painter.setPen(QPen(LaneColor(lane).darker(140), 1.5));
    // The wave is an open path; with a brush set, drawPath would close and fill it.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
  }

  void PaintName(const QRectF& row, const TimingLane& lane) const {
    const QRectF nameBox(row.left(), row.top() + 2, geometry.NameWidth() - NAME_GAP,
                         TIMING_LANE_HEIGHT / 2);
    painter.setFont(TimingDiagramGeometry::NameFont());
    painter.setPen(lane.limiting ? LIMITING_CHANNEL_COLOR : TEXT_COLOR);
    const QFontMetricsF names(TimingDiagramGeometry::NameFont());
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                     names.elidedText(ToQString(lane.name), Qt::ElideRight, nameBox.width()));
    // The second line starts 14 pixels below the first, so both fit into the 34-pixel lane.
    const QRectF kindBox = nameBox.translated(0, TIMING_LANE_HEIGHT / 2 - 3);
    painter.setFont(TimingDiagramGeometry::Font());
    painter.setPen(lane.limiting ? LIMITING_CHANNEL_COLOR : KIND_TEXT_COLOR);
    painter.drawText(kindBox, Qt::AlignLeft | Qt::AlignVCenter, KindText(lane));
    if (lane.limiting) {
      painter.fillRect(QRectF(geometry.PlotRect().left() - 4, row.top() + 3, 2, row.height() - 6),
                       LIMITING_CHANNEL_COLOR);
    }
  }

  void PaintPause(double high, double low) const {
    const double x0 = geometry.XOf(model.PauseStartUs());
    const double x1 = geometry.XOf(model.PeriodUs());
    const QRectF pause(x0, high, x1 - x0, low - high);
    painter.fillRect(pause, QBrush(LIMITING_CHANNEL_COLOR.lighter(150), Qt::BDiagPattern));
    const QString label = "pause " + FormatTime(model.PauseUs());
    const QFontMetricsF metrics(TimingDiagramGeometry::Font());
    // The label is left out when it doesn't fit with 8 pixels to spare. The white box behind it
    // keeps the hatching from running through the letters.
    if (metrics.horizontalAdvance(label) + 8 < pause.width()) {
      const QRectF box = metrics.boundingRect(pause, Qt::AlignCenter, label).adjusted(-3, 0, 3, 0);
      painter.fillRect(box, Qt::white);
      painter.setFont(TimingDiagramGeometry::Font());
      painter.setPen(LIMITING_CHANNEL_COLOR);
      painter.drawText(pause, Qt::AlignCenter, label);
    }
  }

  void PaintHighlights(const TimingLane& lane, double high, double low) const {
    // Rows are looked up by their number, not by position in the segment list, because a row of
    // zero duration has no segment there.
    for (const std::uint32_t row : lane.highlightedRows) {
      const auto segment = std::find_if(lane.segments.begin(), lane.segments.end(),
                                        [row](const TimingSegment& s) { return s.row == row; });
      if (segment == lane.segments.end()) {
        // A row of zero duration: a mark where it would start.
        const double x = geometry.XOf(lane.rowStartsUs[row]);
        painter.fillRect(QRectF(x - 1.5, high - 4, 3, low - high + 8), REFUSED_ROW_COLOR);
        continue;
      }
      const auto [x0, x1] = Span(segment->startUs, segment->endUs);
      if (segment->high) {
        painter.fillRect(QRectF(x0, high, x1 - x0, low - high), REFUSED_ROW_COLOR);
      } else {
        // A low row: a thick bar on the low level, so it does not read as a high state.
        painter.fillRect(QRectF(x0, low - 4, x1 - x0, 7), REFUSED_ROW_COLOR);
      }
    }
  }
};

// The summary above the lanes, most important part first.
QStringList HeaderParts(const TimingDiagramModel& model) {
  // At least one part is returned on every path, which TimingDiagramSummary relies on when it
  // takes the front. Both early returns must stay ahead of the limit text, which divides by the
  // period.
  if (model.Lanes().empty()) {
    return {"No channel is enabled"};
  }
  if (model.IsEmpty()) {
    return {"The pattern has no duration"};
  }
  QStringList parts;
  // The run's own repeat first, as Set will send it; the duty-cycle limit, the period drawn,
  // is a separate figure.
  const QString limit =
      FormatTime(model.PeriodUs()) + " (" + FormatFrequency(1000000.0 / model.PeriodUs()) + ")";
  switch (model.GetRunPace()) {
    case TimingDiagramModel::RunPace::INTERNAL:
      if (model.RunCount() == 1) {
        parts << "One sequence";
      } else {
        // The short time format is used because a period computed from a frequency need not be a
        // whole multiple of 10 ns: 3 Hz reads "333.333 ms".
        parts << "Repeat period " + FormatTime(1000000.0 / model.RunFrequency(), false) + " (" +
                     FormatFrequency(model.RunFrequency()) + ")";
      }
      parts << "duty-cycle limit " + limit;
      break;
    case TimingDiagramModel::RunPace::EXTERNAL:
      parts << "Repeat set by the external trigger"
            << "duty-cycle limit " + limit;
      break;
    case TimingDiagramModel::RunPace::REFUSED:
      parts << "Set refuses these settings"
            << "duty-cycle limit " + limit;
      break;
    default:
      parts << "Duty-cycle limit " + limit;
      break;
  }
  parts << "sequence " + FormatTime(model.SequenceUs());
  const TimingLane* limiting =
      model.LimitingChannel() ? model.LaneOfChannel(*model.LimitingChannel()) : nullptr;
  if (model.PauseUs() > 0.0) {
    QString pause = "duty-cycle pause " + FormatTime(model.PauseUs());
    if (limiting != nullptr) {
      pause += " of " + ToQString(limiting->name);
    }
    parts << pause;
  } else {
    parts << "no duty-cycle pause";
  }
  parts << (model.GetSpeedMode() == SpeedModeHigh ? "high speed" : "normal speed");
  return parts;
}

void PaintTick(QPainter& painter, double x, double axisY, const QString& label) {
  painter.setPen(QPen(GRID_COLOR, 1.0, Qt::DotLine));
  // Drawn far past the top on purpose; the clip set by PaintAxis cuts it at the lanes. The caller
  // also sets the font for the label.
  painter.drawLine(QPointF(x, axisY - 1), QPointF(x, axisY - 1 - 1e4));
  painter.setPen(TEXT_COLOR);
  painter.drawLine(QPointF(x, axisY), QPointF(x, axisY + 4));
  painter.drawText(QRectF(x - 40, axisY + 5, 80, 14), Qt::AlignHCenter | Qt::AlignTop, label);
}

void PaintAxis(QPainter& painter, const TimingDiagramModel& model,
               const TimingDiagramGeometry& geometry) {
  const QRectF plot = geometry.PlotRect();
  const double axisY = plot.bottom() + 1;
  painter.setFont(TimingDiagramGeometry::Font());
  // Grid lines stop at the top of the lanes.
  painter.save();
  painter.setClipRect(QRectF(plot.left() - MARGIN - geometry.NameWidth(), plot.top(),
                             plot.width() + MARGIN + geometry.NameWidth() + RIGHT_MARGIN,
                             plot.height() + AXIS_HEIGHT));
  painter.setPen(TEXT_COLOR);
  painter.drawLine(QPointF(plot.left(), axisY), QPointF(plot.right(), axisY));
  if (!model.IsEmpty()) {
    // Regular ticks cover only the linear part of the axis; the compressed part gets a single
    // label at its end.
    const double linearEnd = geometry.LinearEndUs();
    const double linearWidth = geometry.BreakX() - plot.left();
    const int maxTicks = std::max(1, static_cast<int>(linearWidth / TICK_SPACING));
    const std::vector<double> ticks = NiceTicks(linearEnd, maxTicks);
    // All labels share the unit of the last tick, and the decimals follow from the step in that
    // unit. Ticks 500 µs apart up to 1500 µs read 0.5 ms, 1 ms and 1.5 ms. A step larger than the
    // end leaves only the tick at 0, hence the size check.
    const TimeUnit unit = TimeUnitFor(ticks.back());
    const int decimals =
        ticks.size() > 1 ? DecimalsForStep((ticks[1] - ticks[0]) / unit.microseconds) : 0;
    for (const double tick : ticks) {
      const QString label = tick == 0.0 ? QString("0")
                                        : FormatNumber(tick / unit.microseconds, decimals) + ' ' +
                                              QString::fromUtf8(unit.name);
      PaintTick(painter, geometry.XOf(tick), axisY, label);
    }
    if (geometry.IsBroken()) {
      // The break mark, then the end of the period.
      const double x = geometry.BreakX() + 6;
      // The white patch opens a gap in the axis line already drawn, and the two slanted strokes
      // then mark its sides.
      painter.fillRect(QRectF(x - 5, axisY - 4, 10, 9), Qt::white);
      painter.setPen(QPen(TEXT_COLOR, 1.2));
      painter.drawLine(QPointF(x - 5, axisY + 4), QPointF(x - 1, axisY - 4));
      painter.drawLine(QPointF(x + 1, axisY + 4), QPointF(x + 5, axisY - 4));
      PaintTick(painter, plot.right(), axisY, FormatTime(model.PeriodUs()));
    } else if (ticks.back() < model.PeriodUs() * 0.999 &&
               plot.right() - geometry.XOf(ticks.back()) > TICK_SPACING * 0.8) {
      // The end of the period is labelled only if the last tick isn't practically there and lies
      // more than 57.6 pixels away, so the labels don't crowd. A last tick at 12 of 12.5 µs on an
      // 811-pixel plot is 32 pixels away, so the end gets no label.
      PaintTick(painter, plot.right(), axisY, FormatTime(model.PeriodUs()));
    }
  }
  painter.restore();
}

}  // namespace

QString TimingDiagramSummary(const TimingDiagramModel& model, const QFontMetricsF& metrics,
                             double width) {
  static const QString SEPARATOR = QStringLiteral("  ·  ");
  const QStringList parts = HeaderParts(model);
  QString text = metrics.elidedText(parts.front(), Qt::ElideRight, width);
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString longer = text + SEPARATOR + parts[i];
    // Stops at the first part that doesn't fit, even if a later one is shorter, so the line keeps
    // the order of importance without gaps.
    if (metrics.horizontalAdvance(longer) > width) {
      break;
    }
    text = longer;
  }
  return text;
}

void PaintTimingDiagram(QPainter& painter, const TimingDiagramModel& model,
                        const TimingDiagramGeometry& geometry) {
  // The painter belongs to the caller, so its font, pen and render hints are put back at the end.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRectF plot = geometry.PlotRect();
  painter.setFont(TimingDiagramGeometry::Font());
  painter.setPen(TEXT_COLOR);
  const QRectF header(geometry.LaneRect(0).left(), plot.top() - HEADER_HEIGHT,
                      plot.right() - geometry.LaneRect(0).left(), HEADER_HEIGHT - 4);
  // The metrics come from the painter's current font and device, so the font must be set before
  // this call for the text to be cut at the right width.
  painter.drawText(
      header, Qt::AlignLeft | Qt::AlignVCenter,
      TimingDiagramSummary(model, QFontMetricsF(painter.font(), painter.device()), header.width()));
  // Stripes go down before the axis, as they would otherwise cover the grid lines.
  for (std::size_t i = 1; i < model.Lanes().size(); i += 2) {
    painter.fillRect(geometry.LaneRect(i), ODD_LANE_COLOR);
  }
  PaintAxis(painter, model, geometry);
  const LanePainter lanes{painter, model, geometry};
  for (std::size_t i = 0; i < model.Lanes().size(); ++i) {
    lanes.Paint(i, model.Lanes()[i]);
  }
  // Marks where the sequences end; left out when they fill the whole period, since the line would
  // fall on the plot's edge.
  if (!model.IsEmpty() && model.SequenceUs() < model.PeriodUs()) {
    const double x = geometry.XOf(model.SequenceUs());
    painter.setPen(QPen(KIND_TEXT_COLOR, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
  }
  painter.restore();
}

QString TimingDiagramHoverText(const TimingDiagramModel& model, std::size_t lane, double timeUs) {
  // A lane outside the model gives an empty text. Otherwise a row under the pointer takes
  // precedence, then the pause, which only the limiting lane shows; the remaining times count as
  // after the sequence.
  if (lane >= model.Lanes().size()) {
    return {};
  }
  const TimingLane& info = model.Lanes()[lane];
  QString where;
  if (const auto row = model.RowAt(lane, timeUs)) {
    const auto segment = std::find_if(info.segments.begin(), info.segments.end(),
                                      [&](const TimingSegment& s) { return s.row == *row; });
    where = QString("row %1 (%2)").arg(*row + 1).arg(segment->high ? "high" : "low");
  } else if (info.limiting && model.PauseUs() > 0.0 && timeUs >= model.PauseStartUs()) {
    where = "duty-cycle pause";
  } else {
    where = "after the sequence (low)";
  }
  // The short format suits a pointer position, which falls on arbitrary fractions of a
  // microsecond.
  return ToQString(info.name) + "  ·  " + where + "  ·  " + FormatTime(timeUs, false);
}
