#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "workflow/application_state.h"
#include "workflow/workflow_buttons.h"

// The run's workflow state: the application state, the stop awaited and the epoch a poll is
// checked against. Every change
// of the state goes through Set, which writes the reason; the buttons are WorkflowButtons::For
// of what this holds. Together they answer "why is Start disabled?" in one place.
//
// Reads are safe from any thread. Changes are made by the generation session with its monitor
// held (the poller compares the epoch under the same monitor).
class WorkflowState {
 public:
  using LogLine = std::function<void(const std::string&)>;

  // log receives the lines "State: A -> B (reason)" and "X ignored: ...".
  explicit WorkflowState(LogLine log);

  ApplicationState Current() const { return state_.load(); }

  // Makes state current and advances the epoch (a poll that overlapped drops what it read);
  // writes one line with the reason when the state really changes.
  void Set(ApplicationState state, std::string_view reason);

  // A change the poller must not overtake that leaves the state as it is (a stop that became
  // unconfirmed, the end of a run in set mode).
  void AdvanceEpoch() { ++epoch_; }
  std::uint64_t Epoch() const { return epoch_.load(); }

  PendingStop Pending() const { return pending_.load(); }
  void SetPending(PendingStop stop) { pending_ = stop; }

  // True when shown, the state the buttons were drawn for, still holds. Otherwise writes
  // "BUTTON ignored: it was shown for A, the program is in B" and returns false: a click carries
  // out only what its button showed.
  bool ClickMatches(std::string_view button, ApplicationState shown) const;

  // "change mode", "set mode" or "run mode".
  static const char* Name(ApplicationState state);

 private:
  LogLine log_;
  std::atomic<ApplicationState> state_{ApplicationStateChange};
  std::atomic<PendingStop> pending_{PendingStop::None};
  std::atomic<std::uint64_t> epoch_{0};
};
