#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "generator/timing_diagram_model.h"

// Pictures of the timing diagram for reports: the same drawing as the main window's view.
// They need a QGuiApplication (fonts); none needs a display.

// Width of an exported diagram when no window gives one (pixels).
inline constexpr int TIMING_DIAGRAM_EXPORT_WIDTH = 960;

// The size the model's diagram is drawn at for a given width: the height fits the lanes.
QSize TimingDiagramSize(const TimingDiagramModel& model, int width = TIMING_DIAGRAM_EXPORT_WIDTH);
// The diagram drawn on a white image of the given size.
QImage RenderTimingDiagram(const TimingDiagramModel& model, QSize size);
// Writes the diagram as a PNG image; false when the file cannot be written.
bool ExportTimingDiagramPng(const TimingDiagramModel& model, const QString& path, QSize size);
// Writes the diagram as an SVG drawing; false when the file cannot be written.
bool ExportTimingDiagramSvg(const TimingDiagramModel& model, const QString& path, QSize size);
// Writes PNG or SVG by the path's extension (.png or .svg, any case); false for another
// extension or when the file cannot be written.
bool ExportTimingDiagram(const TimingDiagramModel& model, const QString& path, QSize size);
