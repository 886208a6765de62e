// Cost of checking a full pattern and encoding its channel data, as done when a run is set.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "generator/pulse_generator.h"
#include "pattern/pulse_pattern.h"

namespace {

// Fills rows 0 to 9 of eight channels with non-zero times. The limits go through static setters
// into tables shared by the whole process, not into the returned pattern, so a caller has to reset
// them when it is done.
PulsePattern MakeFullPattern() {
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  for (std::uint32_t c = 0; c < 8; ++c) {
    PulsePattern::SetMaxDcTime(c, 0.1);
    PulsePattern::SetMaxHSDcTime(c, 0.2);
    PulsePattern::SetAbsoluteDcTime(c, 0.3);
    PulsePattern::SetTcTime(c, 15.0);
    PulsePattern::SetTmTime(c, 12.0);
    PulsePattern::SetTotalTmTime(c, 1e6);
    for (std::uint32_t k = 0; k < 10; ++k) {
      // Times differ by channel and row: channel 0 row 0 gets 0.5 + 0.37 = 0.87, channel 7 row 9
      // gets 0.5 + 2.96 + 0.99 = 4.45.
      pattern.SetPulseTime(c, k, 0.5 + 0.37 * (c + 1) + 0.11 * k);
    }
  }
  return pattern;
}

void BM_PatternChecksAndChannelData(benchmark::State& state) {
  // Built before the loop, so filling the pattern is not timed.
  const PulsePattern pattern = MakeFullPattern();
  for (auto _ : state) {
    bool ok = true;
    for (std::uint32_t c = 0; c < pattern.GetChannelCount(); ++c) {
      std::int32_t errorPulse = 0;
      double excess = 0.0;
      bool wrapped = false;
      // &= does not short-circuit, unlike &&, so a failed check never shortens the work being
      // timed.
      ok &= !pattern.IsFirstOneStatePulseZero(c);
      ok &= !pattern.IsZeroTimePulsesBetweenNonZero(c);
      ok &= !pattern.IsAnyPulseTimeGivenTime(c, 0.02);
      ok &= pattern.TmCheck(c, errorPulse, excess, wrapped);
      ok &= pattern.TmCheckSingleSequence(c, errorPulse, excess);
      ok &= pattern.DoTotalTmCheck(c, 1000);
      benchmark::DoNotOptimize(pattern.GetChannelDCFrequency(c, SpeedModeNormal));
      benchmark::DoNotOptimize(pattern.GetChannelAbsoluteDCFrequency(c));
    }
    benchmark::DoNotOptimize(pattern.GetLimitingChannel());
    benchmark::DoNotOptimize(pattern.GetLimitingDCChannel(SpeedModeHigh));
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(pattern.ConstructBuffer());
  }
  // The limits outlive the pattern; without this they would carry over into whatever runs next in
  // the process.
  PulsePattern::ResetChannelTables();
}
BENCHMARK(BM_PatternChecksAndChannelData);

}  // namespace

namespace {

// Building and checking the whole signal buffer of a high-speed burst, without sending it.
void BM_BuildSignalBuffer(benchmark::State& state) {
  const PulsePattern pattern = MakeFullPattern();
  PulseGenerator generator(nullptr, 10.0);
  generator.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
  generator.SetFrequencyHighSpeedEnabled(true);
  generator.SetFrequencyHighSpeed(5000);
  for (auto _ : state) {
    // Pattern and generator settings stay as set above, so only this call is timed.
    benchmark::DoNotOptimize(generator.BuildSignalBuffer(pattern));
  }
  PulsePattern::ResetChannelTables();
}
BENCHMARK(BM_BuildSignalBuffer);

}  // namespace
