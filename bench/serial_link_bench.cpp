// The link's own overhead through the serial backend, in real time: Pod and SerialD2xx talk to
// the simulated unit served on a pseudo-terminal by a thread of its own, as KORVENT talks to
// `korventctl unit-sim`. Every exchange waits the protocol's pauses (a 200 ms poll, then
// 300 ms for the rest of the reply); the reply's time on the wire passes inside them, as it
// must for the exchange to succeed. So the overhead is the wall time beyond the pauses asked
// for: framing, CRC, logging, the tty calls, and the sleeps' own lateness.
// Target: under 1 ms per exchange. Each exchange takes half a second, so few are run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "controlunit/serial/pty_unit_server.h"
#include "controlunit/serial/serial_d2xx.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "logging/capturing_logger.h"

namespace fs = std::filesystem;

namespace {

using Ms = std::chrono::duration<double, std::milli>;

// Real time that also adds up the pauses the link asks for.
class PauseCountingClock final : public Clock {
 public:
  TimePoint Now() const override { return Clock::Real().Now(); }
  void SleepFor(Duration duration) override {
    paused_ += duration.count();
    const auto start = std::chrono::steady_clock::now();
    Clock::Real().SleepFor(duration);
    slept_ += Duration(std::chrono::steady_clock::now() - start).count();
  }
  // The pauses asked for so far.
  Duration Paused() const { return Duration(paused_.load()); }
  // The time those pauses really took (the system wakes a sleeper late, more so under load).
  Duration Slept() const { return Duration(slept_.load()); }

 private:
  std::atomic<Duration::rep> paused_{0};
  std::atomic<Duration::rep> slept_{0};
};

// The unit on a pseudo-terminal served by its own thread, and the link opened on it.
class PtyLink {
 public:
  PtyLink() {
    dir_ = fs::temp_directory_path() / ("korvent-bench-pty-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    const fs::path link = dir_ / "unit";
    server_ = std::make_unique<PtyUnitServer>(
        unit_, link, [this](const std::string&) { Ready(); },
        [this](char, std::span<const std::uint8_t> bytes) { wireBytes_ += bytes.size(); });
    thread_ = std::thread([this] {
      server_->Serve(
          [this] { return stop_ ? PtyUnitServer::Request::Stop : PtyUnitServer::Request::None; });
    });
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return ready_; })) {
      error_ = "the pseudo-terminal did not come up";
      return;
    }
    SerialListingOptions options;
    options.sysfsRoot = dir_ / "no-sysfs";  // only the named port
    options.devRoot = dir_ / "no-dev";
    options.namedPorts = {link};
    usb_ = std::make_unique<SerialD2xx>(options);
    pod_ = std::make_unique<Pod>(nullptr, &logger_, *usb_, clock_);
    if (!pod_->InitializeMx(0, nullptr)) {
      error_ = "the link did not open the pseudo-terminal";
    }
  }

  ~PtyLink() {
    Stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Why the link could not be set up; empty when it is up.
  const std::string& Error() const { return error_; }
  Pod& pod() { return *pod_; }
  const PauseCountingClock& clock() const { return clock_; }
  // Closes the link and stops the server, which hands the last bytes to the trace.
  void Stop() {
    if (pod_) {
      pod_->UninitializeMx();
    }
    pod_.reset();
    usb_.reset();
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    server_.reset();
  }
  // Bytes that crossed the terminal both ways (all of them once stopped).
  std::size_t WireBytes() const { return wireBytes_.load(); }

 private:
  void Ready() {
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    changed_.notify_all();
  }

  SimulatedD2xx unit_{Clock::Real()};
  PauseCountingClock clock_;
  CapturingLogger logger_;
  fs::path dir_;
  std::unique_ptr<PtyUnitServer> server_;
  std::unique_ptr<SerialD2xx> usb_;
  std::unique_ptr<Pod> pod_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> wireBytes_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::string error_;
};

// Runs `exchange` once per iteration (after `prepare`, untimed) and reports, per exchange: the
// pauses, the wall time beyond them (overhead_ms), how much of that the sleeps overran
// (sleep_late_ms, the system's part), the rest (own_ms: the link's and the tty's work), and the
// wire time the bytes needed at 38400 baud (inside the pauses).
template <typename Exchange>
void MeasureExchanges(benchmark::State& state, Exchange exchange,
                      const std::function<bool(Pod&)>& prepare = {}) {
  std::optional<PtyLink> link(std::in_place);
  if (!link->Error().empty()) {
    state.SkipWithError(link->Error().c_str());
    return;
  }
  if (prepare && !prepare(link->pod())) {
    state.SkipWithError("preparing the unit failed");
    return;
  }
  const auto pausedBefore = link->clock().Paused();
  const auto sleptBefore = link->clock().Slept();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!exchange(link->pod())) {
      state.SkipWithError("an exchange failed");
      return;
    }
  }
  const Ms wall = std::chrono::steady_clock::now() - start;
  const Ms paused = link->clock().Paused() - pausedBefore;
  const Ms slept = link->clock().Slept() - sleptBefore;
  link->Stop();  // opening and closing the port send nothing
  const std::size_t bytes = link->WireBytes();
  const auto n = static_cast<double>(state.iterations());
  state.counters["pauses_ms"] = paused.count() / n;
  state.counters["overhead_ms"] = (wall - paused).count() / n;
  state.counters["sleep_late_ms"] = (slept - paused).count() / n;
  state.counters["own_ms"] = (wall - slept).count() / n;
  state.counters["wire_ms"] =
      Ms(SimulatedD2xx::ByteTime()).count() * static_cast<double>(bytes) / n;
}

void BM_SerialGetPodState(benchmark::State& state) {
  MeasureExchanges(state, [](Pod& pod) {
    return pod.GetPodStateMx() == static_cast<std::uint32_t>(State_Response_Idle);
  });
}
BENCHMARK(BM_SerialGetPodState)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The largest frame the link sends: a whole pattern (its wire time is the longest).
void BM_SerialSetData(benchmark::State& state) {
  SignalBuffer buffer = SimulatedUnit::DemoBuffer();
  MeasureExchanges(state, [&buffer](Pod& pod) {
    buffer[100]++;
    return pod.SetDataMx(buffer) == POD_ACK;
  });
}
BENCHMARK(BM_SerialSetData)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The largest reply: the unit's settings read back.
void BM_SerialReadSettings(benchmark::State& state) {
  MeasureExchanges(
      state, [](Pod& pod) { return pod.ReadSettingsMx().has_value(); },
      [](Pod& pod) { return pod.SetDataMx(SimulatedUnit::DemoBuffer()) == POD_ACK; });
}
BENCHMARK(BM_SerialReadSettings)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
