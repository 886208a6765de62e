#pragma once

#include <cstdint>

enum ApplicationState : std::int32_t {
  ApplicationStateChange = 0,  // the operator edits; nothing is loaded for a run
  ApplicationStateSet = 1,     // the signal is loaded into the control unit, editing is locked
  ApplicationStateRun = 2,     // the control unit is generating
};

// Carries a requested state as the single argument of a call handed to the UI thread.
class AppStateCont {
 public:
  explicit AppStateCont(ApplicationState state) : state_(state) {}

  ApplicationState get_State() const { return state_; }
  void set_State(ApplicationState state) { state_ = state; }

 private:
  ApplicationState state_;
};
