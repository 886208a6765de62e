// Drawing time of the timing diagram for a full pattern (8 channels × 10 rows), as the main
// window redraws it after every edit. Built only with Qt (the benchmark target links the drawing
// library when the desktop program is built).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <string>
#include <vector>

#include "generator/pulse_generator.h"
#include "generator/timing_diagram_model.h"
#include "pattern/pulse_pattern.h"
#include "plot/timing_diagram_export.h"
#include "plot/timing_diagram_painter.h"

namespace {

// Fonts need a QGuiApplication; the offscreen platform needs no display.
void EnsureApplication() {
  static int argc = 3;
  static char arg0[] = "korvent_bench";
  static char arg1[] = "-platform";
  static char arg2[] = "offscreen";
  static char* argv[] = {arg0, arg1, arg2, nullptr};
  static QGuiApplication* application =
      QGuiApplication::instance() == nullptr ? new QGuiApplication(argc, argv) : nullptr;
  (void)application;
}

PulsePattern MakeFullPattern() {
  PulsePattern::ResetChannelTables();
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  for (std::uint32_t c = 0; c < 8; ++c) {
    PulsePattern::SetMaxDcTime(c, c % 2 == 1 ? 0.1 : -1.0);
    for (std::uint32_t k = 0; k < 10; ++k) {
      pattern.SetPulseTime(c, k, 0.5 + 0.37 * (c + 1) + 0.11 * k);
    }
  }
  return pattern;
}

std::vector<std::string> Names() {
  return {"Camera 1", "Laser 1", "Camera 2", "Laser 2",
          "Camera 3", "Laser 3", "Camera 4", "Laser 4"};
}

// What a redraw after an edit costs: building the model and painting it on a window-sized image.
void BM_TimingDiagramBuildAndPaint(benchmark::State& state) {
  EnsureApplication();
  const PulsePattern pattern = MakeFullPattern();
  const PulseGenerator generator(nullptr, 10.0);
  const std::vector<std::string> names = Names();
  const QSize size = TimingDiagramSize(TimingDiagramModel::Build(pattern, generator, names), 960);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const auto model = TimingDiagramModel::Build(pattern, generator, names);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintTimingDiagram(painter, model, TimingDiagramGeometry(model, QRectF(QPointF(0, 0), size)));
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetLabel("8 x 10 pattern, 960 px wide");
}
BENCHMARK(BM_TimingDiagramBuildAndPaint)->Unit(benchmark::kMicrosecond);

// The model alone (Qt-free), rebuilt on every edit.
void BM_TimingDiagramModel(benchmark::State& state) {
  const PulsePattern pattern = MakeFullPattern();
  const std::vector<std::string> names = Names();
  for (auto _ : state) {
    benchmark::DoNotOptimize(TimingDiagramModel::Build(pattern, SpeedModeNormal, names));
  }
}
BENCHMARK(BM_TimingDiagramModel)->Unit(benchmark::kMicrosecond);

}  // namespace
