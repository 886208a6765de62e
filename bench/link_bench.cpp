// The link's own cost per exchange. Pod and the simulated unit run on a virtual clock, so the
// mandated 200/300 ms pauses and the time on the wire take no real time: what the benchmark
// measures is framing, CRC, logging, locking and the simulated unit's decoding and reply
// (an upper bound of the link's own overhead). Target: well under 1 ms per exchange.
#include <benchmark/benchmark.h>

#include <vector>

#include "controlunit/clock.h"
#include "controlunit/crc.h"
#include "controlunit/pod.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "logging/logger.h"

namespace {

// A logger that keeps nothing, so that the benchmark measures formatting, not memory growth.
class DiscardingLogger final : public ILogger {
 public:
  void Append(std::string_view msg) override { benchmark::DoNotOptimize(msg.size()); }
  void Append(std::string_view label, std::string_view msg) override {
    benchmark::DoNotOptimize(label.size() + msg.size());
  }
};

struct Link {
  Link() : pod(nullptr, &logger, usb, clock) { pod.InitializeMx(1, nullptr); }
  VirtualClock clock;
  SimulatedD2xx usb{clock};
  DiscardingLogger logger;
  Pod pod;
};

void ReportVirtualTime(benchmark::State& state, const Link& link) {
  state.counters["virtual_ms_per_exchange"] = benchmark::Counter(
      std::chrono::duration<double, std::milli>(link.clock.Now().time_since_epoch()).count() /
      static_cast<double>(state.iterations()));
}

void BM_GetPodStateExchange(benchmark::State& state) {
  Link link;
  for (auto _ : state) {
    benchmark::DoNotOptimize(link.pod.GetPodStateMx());
  }
  ReportVirtualTime(state, link);
}
BENCHMARK(BM_GetPodStateExchange);

void BM_ReadSettingsExchange(benchmark::State& state) {
  Link link;
  for (auto _ : state) {
    benchmark::DoNotOptimize(link.pod.ReadSettingsMx());
  }
  ReportVirtualTime(state, link);
}
BENCHMARK(BM_ReadSettingsExchange);

void BM_SetDataExchange(benchmark::State& state) {
  Link link;
  SignalBuffer buffer = SimulatedUnit::DemoBuffer();
  for (auto _ : state) {
    buffer[100]++;
    benchmark::DoNotOptimize(link.pod.SetDataMx(buffer));
  }
  ReportVirtualTime(state, link);
}
BENCHMARK(BM_SetDataExchange);

void BM_CrcOfADataPacket(benchmark::State& state) {
  const std::vector<std::uint8_t> frame(345, 0xA5);
  const Crc& crc = Crc::GetCrc();
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc.calculate_crc(frame, 0, 345));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 345);
}
BENCHMARK(BM_CrcOfADataPacket);

}  // namespace
