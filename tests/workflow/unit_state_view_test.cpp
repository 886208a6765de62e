/*
 * Checks the status line built from a session snapshot: its joined text and its tone. Connected
 * gives a healthy snapshot for a state, each special case changes a field or two of it, and one
 * table feeds the snapshots to UnitStateViewOf with the port name A1.
 */
#include "workflow/unit_state_view.h"

#include <gtest/gtest.h>

#include <string>

#include "workflow/session_events.h"

namespace {

// Link open and id matching, so a case that alters one field shows the effect of that field alone.
SessionStatus Connected(ApplicationState state) {
  SessionStatus status;
  status.state = state;
  status.linkOpen = true;
  status.unitId = 1;
  status.unitIdMatches = true;
  return status;
}

// Each snapshot's words and tone; the words alone say it all.
TEST(UnitStateView, SaysWhatTheUnitDoesWhoItIsAndHowItIsReached) {
  // The state stays set mode; the seconds left alone turn SET into COOLING 12 s.
  SessionStatus cooling = Connected(ApplicationStateSet);
  cooling.coolingSecondsLeft = 12;
  SessionStatus stopping = Connected(ApplicationStateRun);
  stopping.activity = SessionActivity::Stopping;
  // A lost link outranks the run state: GENERATING becomes UNKNOWN, and the port name gives way to
  // the loss.
  SessionStatus lost = Connected(ApplicationStateRun);
  lost.linkLost = true;
  SessionStatus wrongId = Connected(ApplicationStateChange);
  wrongId.unitId = 3;
  wrongId.unitIdMatches = false;
  SessionStatus none;

  const struct {
    const char* name;
    SessionStatus status;
    std::string text;
    UnitStateView::Tone tone;
  } cases[] = {
      {"idle", Connected(ApplicationStateChange), "IDLE · Unit 1 · USB A1",
       UnitStateView::Tone::Idle},
      {"set", Connected(ApplicationStateSet), "SET · Unit 1 · USB A1",
       UnitStateView::Tone::Set},
      {"generating", Connected(ApplicationStateRun), "GENERATING · Unit 1 · USB A1",
       UnitStateView::Tone::Generating},
      {"cooling", cooling, "COOLING 12 s · Unit 1 · USB A1",
       UnitStateView::Tone::Cooling},
      {"stopping", stopping, "STOPPING · Unit 1 · USB A1",
       UnitStateView::Tone::Stopping},
      {"link lost", lost, "UNKNOWN · Unit 1 · USB link lost", UnitStateView::Tone::Unknown},
      {"wrong id", wrongId, "IDLE · Unit 3 (not the configured id) · USB A1",
       UnitStateView::Tone::Idle},
      {"no unit", none, "UNKNOWN · No unit · Not connected", UnitStateView::Tone::Unknown},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the name tells which one failed.
  for (const auto& c : cases) {
    const UnitStateView view = UnitStateViewOf(c.status, "A1");
    EXPECT_EQ(view.Text(), c.text) << c.name;
    EXPECT_EQ(view.tone, c.tone) << c.name;
  }
}

}  // namespace
