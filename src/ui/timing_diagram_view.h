#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generator/timing_diagram_model.h"

class PulsePattern;
class PulseGenerator;

// The timing diagram of the current pattern in the main window: one lane per enabled channel
// over one repeat period. A pointer over a lane shows the row and the time under it. Drawing is
// a few hundred microseconds for a full pattern, so it is done directly in paintEvent.
class TimingDiagramView : public QWidget {
  Q_OBJECT

 public:
  explicit TimingDiagramView(QWidget* parent = nullptr);

  // Shows the pattern at the generator's settings; names[c] names channel c as the window's
  // channel labels do. A highlight set before stays on the rows it names.
  void ShowPattern(const PulsePattern& pattern, const PulseGenerator& generator,
                   const std::vector<std::string>& names);
  // Shows a model built elsewhere (its highlight included).
  void SetModel(TimingDiagramModel model);
  // The model on display.
  const TimingDiagramModel& Model() const { return model_; }

  // Marks the rows of a channel a failed safety check points at, in the refused-row colour.
  void SetHighlight(std::uint32_t channel, const std::vector<std::uint32_t>& rows);
  // Removes the mark.
  void ClearHighlight();

  // Writes the diagram as it is shown (the widget's size, or the export size when the widget
  // has none yet) as PNG; false when the file cannot be written.
  bool ExportPng(const QString& path) const;
  // The same as SVG.
  bool ExportSvg(const QString& path) const;

  // What the pointer currently shows; empty when it is not over a lane.
  QString HoverText() const { return hoverText_; }

  // Room for every lane at a comfortable width.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QSize ExportSize() const;
  void UpdateHover(std::optional<QPointF> position);
  void ModelChanged();

  TimingDiagramModel model_;
  std::optional<std::uint32_t> highlightChannel_;
  std::vector<std::uint32_t> highlightRows_;
  std::optional<QPointF> pointer_;
  QString hoverText_;
};
