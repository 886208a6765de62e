#include "workflow/workflow_state.h"

#include <utility>

WorkflowState::WorkflowState(LogLine log) : log_(std::move(log)) {}

const char* WorkflowState::Name(ApplicationState state) {
  switch (state) {
    case ApplicationStateChange:
      return "change mode";
    case ApplicationStateSet:
      return "set mode";
    case ApplicationStateRun:
      return "run mode";
  }
  return "?";
}

void WorkflowState::Set(ApplicationState state, std::string_view reason) {
  const ApplicationState before = state_.exchange(state);
  ++epoch_;
  if (before != state) {
    log_(std::string("State: ") + Name(before) + " -> " + Name(state) + " (" + std::string(reason) +
         ")");
  }
}

bool WorkflowState::ClickMatches(std::string_view button, ApplicationState shown) const {
  const ApplicationState current = state_.load();
  if (current == shown) {
    return true;
  }
  // The state changed after the buttons were drawn (the poller adopted a run, a run ended):
  // the click was meant for a state that no longer holds.
  log_(std::string(button) + " ignored: it was shown for " + Name(shown) + ", the program is in " +
       Name(current));
  return false;
}
