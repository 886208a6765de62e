#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "generator/timing_diagram_model.h"
#include "pattern/pulse_pattern.h"
// tests/support is not on this suite's include path; the builders are header-only.
#include "../support/pattern_builders.h"

// Representative patterns of the timing diagram's tests. Each sets the class-wide limits it
// needs; callers reset the tables around it.

inline std::vector<std::string> EightNames() {
  return {"Camera 1", "Laser 1", "Camera 2", "Laser 2",
          "Camera 3", "Laser 3", "Camera 4", "Laser 4"};
}

// A camera alone at normal speed: three exposures, no limit.
inline TimingDiagramModel OneChannelNormal() {
  PulsePattern pattern = PulsePattern::CreateDefault(1);
  SetChannelDurations(pattern, 0, {10, 20, 5, 5, 15, 10});
  return TimingDiagramModel::Build(pattern, SpeedModeNormal, {"Camera 1"});
}

// All eight channels; laser 1 (duty cycle 0.1) limits the period to 100 µs.
inline TimingDiagramModel EightChannelsNormal() {
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  SetChannelDurations(pattern, 0, {2, 40});
  SetChannelDurations(pattern, 1, {10, 5, 10, 5});
  SetChannelDurations(pattern, 2, {22, 20});
  SetChannelDurations(pattern, 3, {25, 2, 5, 2});
  SetChannelDurations(pattern, 4, {0, 10, 10, 10});
  SetChannelDurations(pattern, 5, {3, 1, 1, 1, 1, 1});
  SetChannelDurations(pattern, 6, {5, 30});
  SetChannelDurations(pattern, 7, {40, 2});
  PulsePattern::SetMaxDcTime(1, 0.1);
  for (std::uint32_t c : {3u, 5u, 7u}) {
    PulsePattern::SetMaxDcTime(c, 0.5);
  }
  return TimingDiagramModel::Build(pattern, SpeedModeNormal, EightNames());
}

// High speed: the high-speed duty cycle (0.25, a 6 µs pause) applies, not the normal one.
inline TimingDiagramModel TwoChannelsHighSpeed() {
  PulsePattern pattern = PulsePattern::CreateDefault(2);
  SetChannelDurations(pattern, 0, {0, 8, 2});
  SetChannelDurations(pattern, 1, {2, 4, 4});
  PulsePattern::SetMaxDcTime(1, 0.1);
  PulsePattern::SetMaxHSDcTime(1, 0.25);
  return TimingDiagramModel::Build(pattern, SpeedModeHigh, {"Camera 1", "Laser 1"});
}

// A 10 ns laser pulse whose duty cycle demands a pause of almost 1 s, beside a 5 µs exposure.
inline TimingDiagramModel TenNanosecondsBesideOneSecond() {
  PulsePattern pattern = PulsePattern::CreateDefault(2);
  SetChannelDurations(pattern, 0, {0, 5});
  SetChannelDurations(pattern, 1, {0.01, 0.01});
  PulsePattern::SetMaxDcTime(1, 1e-8);
  return TimingDiagramModel::Build(pattern, SpeedModeNormal, {"Camera 1", "Laser 1"});
}

// A refused duty cycle: every row of the laser is highlighted, as the editor does.
inline TimingDiagramModel HighlightedDutyCycleRefusal() {
  PulsePattern pattern = PulsePattern::CreateDefault(4);
  SetChannelDurations(pattern, 0, {0, 30});
  SetChannelDurations(pattern, 1, {5, 10, 5, 10});
  SetChannelDurations(pattern, 2, {10, 20});
  SetChannelDurations(pattern, 3, {15, 1});
  PulsePattern::SetMaxDcTime(1, 0.2);
  auto model = TimingDiagramModel::Build(pattern, SpeedModeNormal, EightNames());
  model.SetHighlight(1, {0, 1, 2, 3});
  return model;
}

// A zero-duration row between two non-zero rows, highlighted where it would start.
inline TimingDiagramModel HighlightedZeroRow() {
  PulsePattern pattern = PulsePattern::CreateDefault(2);
  SetChannelDurations(pattern, 0, {0, 20});
  SetChannelDurations(pattern, 1, {5, 3, 0, 3, 5, 2});
  auto model = TimingDiagramModel::Build(pattern, SpeedModeNormal, {"Camera 1", "Laser 1"});
  model.SetHighlight(1, {2});
  return model;
}

// Nothing has a duration yet (a new pattern).
inline TimingDiagramModel EmptyPattern() {
  return TimingDiagramModel::Build(PulsePattern::CreateDefault(8), SpeedModeNormal, EightNames());
}

struct DiagramCase {
  const char* name;
  std::function<TimingDiagramModel()> build;
};

// Test names show the case's name, not its bytes.
inline void PrintTo(const DiagramCase& diagramCase, std::ostream* out) {
  *out << diagramCase.name;
}

inline std::vector<DiagramCase> DiagramCases() {
  return {{"normal_one_channel", OneChannelNormal},
          {"normal_eight_channels", EightChannelsNormal},
          {"high_speed", TwoChannelsHighSpeed},
          {"ten_ns_beside_one_second", TenNanosecondsBesideOneSecond},
          {"highlighted_dc_refusal", HighlightedDutyCycleRefusal},
          {"highlighted_zero_row", HighlightedZeroRow},
          {"empty_pattern", EmptyPattern}};
}
