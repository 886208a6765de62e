#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "workflow/application_state.h"

// True for the link's codes of a state query that got no valid answer (254 no reply, 255 write
// failed): no news about the unit, never a state.
constexpr bool IsUnknownUnitState(std::int64_t state) {
  return state == 254 || state == 255;
}

// A stop the window waits for: none; the unit confirmed it and the worker's end is awaited
// (Start stays disabled until it arrives); or the unit did not confirm it within the bound (the
// run state stays, Stop can be pressed again).
enum class PendingStop { None, AwaitingEnd, Unconfirmed };

// What the workflow buttons, the "Remote Mode" box and the status text show. A pure function of
// the application state, remote mode, the pending stop and whether remote management is allowed.
struct WorkflowButtons {
  enum class Label { Set, Change, Start, Stop, Unchanged };
  enum class Colours { Start, Stop, AsSetButton };
  enum class Enabling { Enabled, Disabled, Unchanged };

  static constexpr std::string_view GENERATING_TEXT = "Generating...";
  static constexpr std::string_view STOP_UNCONFIRMED_TEXT =
      "Stop not confirmed: the control unit's state is unknown.";
  static constexpr std::string_view LINK_LOST_TEXT =
      "USB connection lost: the control unit's state is unknown.";

  Label setLabel = Label::Unchanged;
  bool setEnabled = false;
  Label generateLabel = Label::Start;
  Colours generateColours = Colours::Start;
  bool generateEnabled = false;
  Enabling remoteBox = Enabling::Unchanged;
  // The status text to show; none keeps the text shown.
  std::optional<std::string_view> status;

  // The display for a state; remoteAllowed: the configuration allows remote management.
  static WorkflowButtons For(ApplicationState state, bool remoteMode, PendingStop stop,
                             bool remoteAllowed);

  bool operator==(const WorkflowButtons&) const = default;
};
