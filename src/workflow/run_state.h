#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct SessionStatus;

// What a client is told the run is doing, one word for the whole snapshot. The numbers are the
// binary STATUS reply's state byte; the words are the instrument port's STATe? answers.
enum class RunState : std::uint8_t {
  Change = 0,    // change mode: the pattern may be edited
  Set = 1,       // set up, ready to start
  Run = 2,       // the unit generates
  Cooling = 3,   // the laser cooling wait after a run runs
  Stopping = 4,  // a stop is being carried out: the unit has not confirmed it yet
  Unknown = 5,   // the unit's state is out of sight (no link, link lost, a stop not confirmed)
};

// The one word of a snapshot. The order of the checks is the order of importance: what the
// unit may be doing unseen comes first, a stop under way before the run it stops.
RunState RunStateOf(const SessionStatus& status);

// "CHANGE", "SET", "RUN", "COOLING", "STOPPING", "UNKNOWN".
std::string_view RunStateText(RunState state);

// The state a word names, in any letter case; none for another word.
std::optional<RunState> ParseRunStateText(std::string_view word);
