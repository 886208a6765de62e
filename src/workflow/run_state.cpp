#include "workflow/run_state.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "workflow/session_events.h"

namespace {

constexpr std::array<std::string_view, 6> RUN_STATE_TEXTS = {"CHANGE",  "SET",      "RUN",
                                                             "COOLING", "STOPPING", "UNKNOWN"};

}  // namespace

RunState RunStateOf(const SessionStatus& status) {
  if (!status.linkOpen || status.linkLost || status.pendingStop == PendingStop::Unconfirmed) {
    return RunState::Unknown;
  }
  // A stop the unit confirmed leaves set mode with only the worker's report of the end to
  // come: the unit is idle, a client sees SET (and may start again), not a stop under way.
  if (status.activity == SessionActivity::Stopping ||
      (status.pendingStop == PendingStop::AwaitingEnd && status.state == ApplicationStateRun)) {
    return RunState::Stopping;
  }
  if (status.state == ApplicationStateRun) {
    return RunState::Run;
  }
  if (status.coolingSecondsLeft > 0) {
    return RunState::Cooling;
  }
  return status.state == ApplicationStateSet ? RunState::Set : RunState::Change;
}

std::string_view RunStateText(RunState state) {
  return RUN_STATE_TEXTS.at(static_cast<std::size_t>(state));
}

std::optional<RunState> ParseRunStateText(std::string_view word) {
  for (std::size_t i = 0; i < RUN_STATE_TEXTS.size(); ++i) {
    const std::string_view text = RUN_STATE_TEXTS[i];
    if (std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char t, char w) {
          return t == std::toupper(static_cast<unsigned char>(w));
        })) {
      return static_cast<RunState>(i);
    }
  }
  return std::nullopt;
}
