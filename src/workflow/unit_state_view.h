#pragma once

#include <string>
#include <string_view>

struct SessionStatus;

// What the window's unit-state section shows for a snapshot: the link, the unit's id and
// whether it is the configured one, and what the unit does, in words that do not need the
// colour (the tone only repeats them).
struct UnitStateView {
  enum class Tone { Idle, Set, Generating, Cooling, Stopping, Unknown };
  // "IDLE", "SET", "GENERATING", "COOLING 12 s", "STOPPING", "UNKNOWN".
  std::string state;
  // "USB A10K3X2B" (the device's serial number), "Not connected", "USB link lost".
  std::string link;
  // "Unit 1", "Unit 3 (not the configured id)", "No unit".
  std::string unit;
  Tone tone = Tone::Unknown;

  // The three parts on one line, as the status bar and a screen reader get them.
  std::string Text() const { return state + " · " + unit + " · " + link; }
};

// port: the device the link opened, shortly (its serial number; "" when none was opened).
UnitStateView UnitStateViewOf(const SessionStatus& status, std::string_view port);
