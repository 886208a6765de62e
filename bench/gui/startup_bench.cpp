#include <benchmark/benchmark.h>

#include <QApplication>
#include <sstream>

#include "app/form1.h"
#include "config/app_config.h"
#include "controlunit/clock.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "logging/window/debug_form.h"
#include "support/scratch_dir.h"
#include "ui/operator_prompts.h"

namespace {

// Start-up to the window shown, on the simulated unit with a virtual clock: the link's
// mandated pauses and the wire time cost no real time, so what is measured is the program's
// own work (configuration reads, building the window, the exchanges' processing, first show).
void BM_StartupToWindowShown(benchmark::State& state) {
  ScratchDir dir;
  AppConfig config(dir / "KORVENT.kcfg");
  config.WriteObfuscated(
      ScratchDir::Read(std::filesystem::path(KORVENT_SOURCE_DIR) / "data/KORVENT.config.xml"));
  std::ostringstream prompts_out;
  UnattendedOperatorPrompts prompts(prompts_out);
  for (auto _ : state) {
    PulsePattern::ResetChannelTables();
    VirtualClock clock;
    SimulatedD2xx usb(clock);
    {
      Form1 form(Form1Services{config, usb, clock, prompts, dir.Path().string() + "/", "", {}});
      form.show();
      QCoreApplication::processEvents();
      benchmark::DoNotOptimize(form.isVisible());
      state.PauseTiming();
    }
    DebugForm::DestroyInstance();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupToWindowShown)->Unit(benchmark::kMillisecond);

}  // namespace
