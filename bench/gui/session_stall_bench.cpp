#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "app/form1.h"
#include "config/app_config.h"
#include "controlunit/clock.h"
#include "controlunit/pod_codes.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "logging/window/debug_form.h"
#include "remote/remote_client.h"
#include "support/scratch_dir.h"
#include "ui/operator_prompts.h"

namespace {

using namespace std::chrono_literals;

// A window on the simulated unit with the template configuration (remote mode allowed on a
// free port) and unattended prompts.
class BenchWindow {
 public:
  explicit BenchWindow(Clock& clock, bool showMessages = true, bool freePort = true)
      : usb_(clock), prompts_(promptLines_) {
    std::string text =
        ScratchDir::Read(std::filesystem::path(KORVENT_SOURCE_DIR) / "data/KORVENT.config.xml");
    if (!showMessages) {
      const std::string from = "\"show_messages\" value=\"true\"";
      if (const auto at = text.find(from); at != std::string::npos) {
        text.replace(at, from.size(), "\"show_messages\" value=\"false\"");
      }
    }
    if (freePort) {
      const std::string from = "\"remote_port_number\" value=\"31500\"";
      if (const auto at = text.find(from); at != std::string::npos) {
        text.replace(at, from.size(), "\"remote_port_number\" value=\"0\"");
      }
    }
    config_ = std::make_unique<AppConfig>(dir_ / "KORVENT.kcfg");
    config_->WriteObfuscated(text);
    PulsePattern::ResetChannelTables();
    form_ = std::make_unique<Form1>(
        Form1Services{*config_, usb_, clock, prompts_, dir_.Path().string() + "/", "", {}, {}});
    form_->show();
    RunEventsUntil([this] { return form_->IsPollerAlive(); }, 10s);
    // Row 1 of the first four channels at 1 µs: a pattern that passes the checks.
    for (std::uint32_t c = 0; c < 4; ++c) {
      form_->CurrentPattern().SetPulseTime(c, 0, 1.0);
      form_->CurrentPattern().SetPulseTime(c, 1, 1.0);
    }
  }
  ~BenchWindow() {
    form_.reset();
    DebugForm::DestroyInstance();
  }

  Form1& Form() { return *form_; }

  // Set, and with run also Run, each waited for until the window shows it done.
  void SetUp(bool run) {
    Step([this] { form_->buttonSet_Click(); }, ApplicationStateSet);
    if (run) {
      Step([this] { form_->buttonGenerate_Click(); }, ApplicationStateRun);
    }
  }
  SimulatedD2xx& Usb() { return usb_; }

  // Runs the event loop until done holds or the bound passes; returns the longest time one turn
  // of the loop took (the UI thread's longest stall).
  void Step(const std::function<void()>& click, ApplicationState reached) {
    click();
    RunEventsUntil(
        [this, reached] {
          return form_->ShownStatus().state == reached &&
                 form_->ShownStatus().activity == SessionActivity::None;
        },
        10s);
  }

  static std::chrono::nanoseconds RunEventsUntil(const std::function<bool()>& done,
                                                 std::chrono::milliseconds bound) {
    QElapsedTimer total;
    total.start();
    std::chrono::nanoseconds longest{0};
    while (!done() && total.elapsed() < bound.count()) {
      QElapsedTimer turn;
      turn.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      longest = std::max(longest, std::chrono::nanoseconds(turn.nsecsElapsed()));
      std::this_thread::sleep_for(1ms);
    }
    return longest;
  }

 private:
  ScratchDir dir_;
  std::unique_ptr<AppConfig> config_;
  SimulatedD2xx usb_;
  std::ostringstream promptLines_;
  UnattendedOperatorPrompts prompts_;
  std::unique_ptr<Form1> form_;
};

// The longest UI-thread stall while the unit answers nothing to Stop for the whole 10 s bound
// (a clock 5 times faster than real time: 2 s of real waiting per run).
void BM_UiStallWhileStopIsUnanswered(benchmark::State& state) {
  for (auto _ : state) {
    ScaledClock clock(5.0);
    BenchWindow window(clock);
    Form1& form = window.Form();
    window.SetUp(true);
    window.Usb().DropNextReplies(100000);
    QElapsedTimer waited;
    waited.start();
    form.buttonGenerate_Click();  // Stop: nothing answers
    const auto longest = BenchWindow::RunEventsUntil(
        [&] {
          return form.ShownStatus().state == ApplicationStateRun &&
                 form.ShownStatus().pendingStop == PendingStop::Unconfirmed &&
                 form.ShownStatus().activity == SessionActivity::None;
        },
        30s);
    state.counters["waited_ms"] = static_cast<double>(waited.elapsed());
    state.SetIterationTime(std::chrono::duration<double>(longest).count());
  }
}
BENCHMARK(BM_UiStallWhileStopIsUnanswered)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The longest UI-thread stall while a client's START waits for a start phase that gets no
// acknowledgement (the bounded wait runs out, then the session asks the unit).
void BM_UiStallWhileAClientsStartWaits(benchmark::State& state) {
  for (auto _ : state) {
    ScaledClock clock(5.0);
    BenchWindow window(clock);
    Form1& form = window.Form();
    form.View().checkBoxRemoteMode->setChecked(true);
    BenchWindow::RunEventsUntil([&] { return form.ShownStatus().remoteMode; }, 10s);
    window.Usb().DropNextReplies(3);  // Enter Active's acknowledgement and the first queries
    std::atomic<bool> answered{false};
    int reply = -1;
    QElapsedTimer waited;
    waited.start();
    std::thread client([&] {
      RemoteClient remote;
      if (remote.Connect("127.0.0.1", form.RemotePort(), 10s).empty()) {
        remote.Send(RemoteClient::StartRequest(), 10s);
        reply = remote.ReadReply(60s).code;
      }
      answered = true;
    });
    const auto longest = BenchWindow::RunEventsUntil([&] { return answered.load(); }, 60s);
    client.join();
    state.counters["waited_ms"] = static_cast<double>(waited.elapsed());
    state.counters["reply"] = reply;
    state.SetIterationTime(std::chrono::duration<double>(longest).count());
  }
}
BENCHMARK(BM_UiStallWhileAClientsStartWaits)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// CPU time the whole program uses per second of real time while nothing happens, in set mode
// and while the unit generates (real clock; 10 s each). Reported as a share of one core.
double CpuShareOver(std::chrono::seconds span) {
  const auto cpu = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const double before = cpu();
  QElapsedTimer wall;
  wall.start();
  // The program's own event loop, idle but for what the program does by itself.
  QEventLoop loop;
  QTimer::singleShot(std::chrono::milliseconds(span), &loop, &QEventLoop::quit);
  loop.exec();
  return (cpu() - before) / (static_cast<double>(wall.elapsed()) / 1000.0);
}

// Arguments: generating (0 set mode, 1 run mode), message window shown (1) or hidden (0).
void BM_IdleCpuShare(benchmark::State& state) {
  const bool generating = state.range(0) != 0;
  const bool showMessages = state.range(1) != 0;
  for (auto _ : state) {
    RealClock clock;
    BenchWindow window(clock, showMessages);
    window.SetUp(generating);
    CpuShareOver(2s);  // settle
    const double share = CpuShareOver(10s);
    state.counters["cpu_percent_of_a_core"] = share * 100.0;
    state.SetIterationTime(share);
  }
}
BENCHMARK(BM_IdleCpuShare)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
