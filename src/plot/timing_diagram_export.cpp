/*
 * Renders the timing diagram off screen and saves it as a raster or vector picture. The PNG path
 * paints into an image and saves that; the SVG path paints into a generator that writes to an
 * opened file. Both build the geometry from the same model and size that they paint, so the
 * layouts match.
 */
#include "plot/timing_diagram_export.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSvgGenerator>
#include <cmath>

#include "plot/timing_diagram_painter.h"

QSize TimingDiagramSize(const TimingDiagramModel& model, int width) {
  // Rounded up so a fractional height can't cut the axis labels.
  return {width, static_cast<int>(std::ceil(TimingDiagramGeometry::HeightFor(model)))};
}

QImage RenderTimingDiagram(const TimingDiagramModel& model, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so the fill must precede painting.
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintTimingDiagram(painter, model, TimingDiagramGeometry(model, QRectF(QPointF(0, 0), size)));
  return image;
}

bool ExportTimingDiagramPng(const TimingDiagramModel& model, const QString& path, QSize size) {
  return RenderTimingDiagram(model, size).save(path, "PNG");
}

bool ExportTimingDiagramSvg(const TimingDiagramModel& model, const QString& path, QSize size) {
  // QSvgGenerator reports neither a failed open nor a failed write: write through our own file.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return false;
  }
  QSvgGenerator generator;
  generator.setOutputDevice(&file);
  generator.setSize(size);
  generator.setViewBox(QRect(QPoint(0, 0), size));
  generator.setTitle(QStringLiteral("KORVENT timing diagram"));
  generator.setDescription(QStringLiteral("One repeat period of the pulse pattern"));
  QPainter painter;
  if (!painter.begin(&generator)) {
    return false;
  }
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  PaintTimingDiagram(painter, model, TimingDiagramGeometry(model, QRectF(QPointF(0, 0), size)));
  // The generator writes out the document when painting ends, so end() must run while the file is
  // still open.
  painter.end();
  file.close();
  return file.error() == QFileDevice::NoError;
}

bool ExportTimingDiagram(const TimingDiagramModel& model, const QString& path, QSize size) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "png") {
    return ExportTimingDiagramPng(model, path, size);
  }
  if (suffix == "svg") {
    return ExportTimingDiagramSvg(model, path, size);
  }
  return false;
}
