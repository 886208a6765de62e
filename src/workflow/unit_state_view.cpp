/*
 * Turns one session snapshot into the texts and the tone of the unit-state section. The snapshot
 * is first reduced to a single run state, and tone and words both come from that one value, so
 * they cannot disagree. The link and unit texts are read straight from the snapshot, so they still
 * tell something when the state is unknown.
 */
#include "workflow/unit_state_view.h"

#include <cstdint>

#include "workflow/run_state.h"
#include "workflow/session_events.h"

namespace {

UnitStateView::Tone ToneOf(RunState state) {
  switch (state) {
    case RunState::Change:
      return UnitStateView::Tone::Idle;
    case RunState::Set:
      return UnitStateView::Tone::Set;
    case RunState::Run:
      return UnitStateView::Tone::Generating;
    case RunState::Cooling:
      return UnitStateView::Tone::Cooling;
    case RunState::Stopping:
      return UnitStateView::Tone::Stopping;
    case RunState::Unknown:
      break;
  }
  return UnitStateView::Tone::Unknown;
}

std::string StateWords(RunState state, std::uint32_t coolingSecondsLeft) {
  switch (state) {
    case RunState::Change:
      return "IDLE";
    case RunState::Run:
      return "GENERATING";
    case RunState::Cooling:
      return "COOLING " + std::to_string(coolingSecondsLeft) + " s";
    default:
      return std::string(RunStateText(state));
  }
}

}  // namespace

UnitStateView UnitStateViewOf(const SessionStatus& status, std::string_view port) {
  UnitStateView view;
  const RunState state = RunStateOf(status);
  view.tone = ToneOf(state);
  view.state = StateWords(state, status.coolingSecondsLeft);
  // A lost link is tested first, so it wins even when the snapshot also says the link is open.
  if (status.linkLost) {
    view.link = "USB link lost";
  } else if (status.linkOpen) {
    view.link = port.empty() ? std::string("USB connected") : "USB " + std::string(port);
  } else {
    view.link = "Not connected";
  }
  if (status.unitId < 0) {
    view.unit = "No unit";
  } else {
    view.unit = "Unit " + std::to_string(status.unitId) +
                (status.unitIdMatches ? "" : " (not the configured id)");
  }
  return view;
}
