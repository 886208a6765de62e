/*
 * Draws a TimingDiagramModel in a widget and adds a time line and hover text at the pointer.
 * ShowPattern and SetModel replace the model, then ModelChanged tells the layout and works the
 * hover text out again; mouse events reach the same UpdateHover, which stores the result for
 * paintEvent. The highlight is also kept beside the model, so that it outlives a rebuild. Exports
 * draw from the model alone, without the pointer's line and text.
 */
#include "ui/timing_diagram_view.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "plot/timing_diagram_export.h"
#include "plot/timing_diagram_painter.h"

namespace {

constexpr int PREFERRED_WIDTH = 720;
constexpr int MINIMUM_WIDTH = 320;

}  // namespace

TimingDiagramView::TimingDiagramView(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends move events only while a button is held, and the hover text would
  // not follow a free pointer.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent has to fill the whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TimingDiagramView::ShowPattern(const PulsePattern& pattern, const PulseGenerator& generator,
                                    const std::vector<std::string>& names) {
  model_ = TimingDiagramModel::Build(pattern, generator, names);
  if (highlightChannel_) {
    model_.SetHighlight(*highlightChannel_, highlightRows_);
  }
  ModelChanged();
}

void TimingDiagramView::SetModel(TimingDiagramModel model) {
  model_ = std::move(model);
  // Takes over the model's highlight, or its lack of one, so that the next ShowPattern does not
  // bring back rows from an earlier SetHighlight.
  highlightChannel_ = model_.HighlightedChannel();
  highlightRows_.clear();
  if (const TimingLane* lane =
          highlightChannel_ ? model_.LaneOfChannel(*highlightChannel_) : nullptr) {
    highlightRows_ = lane->highlightedRows;
  }
  ModelChanged();
}

void TimingDiagramView::SetHighlight(std::uint32_t channel,
                                     const std::vector<std::uint32_t>& rows) {
  highlightChannel_ = channel;
  highlightRows_ = rows;
  model_.SetHighlight(channel, rows);
  update();
}

void TimingDiagramView::ClearHighlight() {
  highlightChannel_.reset();
  highlightRows_.clear();
  model_.ClearHighlight();
  update();
}

// At a width of 300 the export width is used, at 320 the widget's own. The height is raised to the
// widget's when the diagram needs less.
QSize TimingDiagramView::ExportSize() const {
  const QSize wanted =
      TimingDiagramSize(model_, width() >= MINIMUM_WIDTH ? width() : TIMING_DIAGRAM_EXPORT_WIDTH);
  return {wanted.width(), std::max(wanted.height(), height())};
}

bool TimingDiagramView::ExportPng(const QString& path) const {
  return ExportTimingDiagramPng(model_, path, ExportSize());
}

bool TimingDiagramView::ExportSvg(const QString& path) const {
  return ExportTimingDiagramSvg(model_, path, ExportSize());
}

QSize TimingDiagramView::sizeHint() const {
  return TimingDiagramSize(model_, PREFERRED_WIDTH);
}

QSize TimingDiagramView::minimumSizeHint() const {
  // Every lane and the time axis stay whole: a short window scrolls the groups above instead.
  return {MINIMUM_WIDTH, static_cast<int>(std::ceil(TimingDiagramGeometry::HeightFor(model_)))};
}

void TimingDiagramView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const TimingDiagramGeometry geometry(model_, QRectF(rect()));
  PaintTimingDiagram(painter, model_, geometry);
  if (!pointer_ || hoverText_.isEmpty()) {
    return;
  }
  // The pointer's time as a line across the lanes and the hover text beside the pointer.
  const QRectF plot = geometry.PlotRect();
  // UpdateHover does not run on a resize, so the stored pointer may lie outside the new plot; the
  // clamp keeps the line inside it.
  const double x = std::clamp(pointer_->x(), plot.left(), plot.right());
  painter.setPen(QPen(QColor(60, 60, 60), 1.0, Qt::DashLine));
  painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
  painter.setFont(TimingDiagramGeometry::Font());
  const QFontMetricsF metrics(TimingDiagramGeometry::Font());
  QRectF box(0, 0, metrics.horizontalAdvance(hoverText_) + 10, metrics.height() + 6);
  box.moveTopLeft(*pointer_ + QPointF(12, 12));
  // In a widget 400 wide, a box 100 wide for a pointer at x 380 would span 392 to 492, so its
  // right edge moves to 372.
  if (box.right() > width()) {
    box.moveRight(pointer_->x() - 8);
  }
  if (box.bottom() > height()) {
    box.moveBottom(pointer_->y() - 8);
  }
  painter.setPen(QColor(90, 90, 90));
  painter.setBrush(QColor(255, 255, 225));
  painter.drawRect(box);
  painter.setPen(Qt::black);
  painter.drawText(box, Qt::AlignCenter, hoverText_);
}

void TimingDiagramView::mouseMoveEvent(QMouseEvent* event) {
  UpdateHover(event->position());
  QWidget::mouseMoveEvent(event);
}

void TimingDiagramView::leaveEvent(QEvent* event) {
  UpdateHover(std::nullopt);
  QWidget::leaveEvent(event);
}

void TimingDiagramView::ModelChanged() {
  updateGeometry();
  UpdateHover(pointer_);
}

void TimingDiagramView::UpdateHover(std::optional<QPointF> position) {
  // Kept even when it is over no lane, so that ModelChanged can test the same spot against the
  // next model.
  pointer_ = position;
  hoverText_.clear();
  if (position && !model_.IsEmpty()) {
    const TimingDiagramGeometry geometry(model_, QRectF(rect()));
    const QRectF plot = geometry.PlotRect();
    const auto lane = geometry.LaneAt(position->y());
    if (lane && position->x() >= plot.left() && position->x() <= plot.right()) {
      hoverText_ = TimingDiagramHoverText(model_, *lane, geometry.TimeAt(position->x()));
    }
  }
  update();
}
