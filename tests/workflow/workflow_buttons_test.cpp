#include "workflow/workflow_buttons.h"

#include <gtest/gtest.h>

#include "workflow/session_events.h"

namespace {

using L = WorkflowButtons::Label;
using C = WorkflowButtons::Colours;
using E = WorkflowButtons::Enabling;
constexpr auto GEN = WorkflowButtons::GENERATING_TEXT;
constexpr auto UNKNOWN = WorkflowButtons::STOP_UNCONFIRMED_TEXT;

struct Row {
  ApplicationState state;
  bool remote;
  PendingStop stop;
  WorkflowButtons shown;
};

// The buttons for every state, with and without remote mode and a pending stop (remote
// management allowed).
TEST(WorkflowButtonsTest, ShowTheStateRemoteModeAndPendingStop) {
  const Row rows[] = {
      {ApplicationStateChange,
       false,
       PendingStop::None,
       {L::Set, true, L::Start, C::AsSetButton, false, E::Enabled, {}}},
      {ApplicationStateChange,
       true,
       PendingStop::None,
       {L::Set, false, L::Start, C::AsSetButton, false, E::Enabled, {}}},
      {ApplicationStateChange,
       false,
       PendingStop::AwaitingEnd,
       {L::Set, true, L::Start, C::AsSetButton, false, E::Enabled, {}}},
      {ApplicationStateSet,
       false,
       PendingStop::None,
       {L::Change, true, L::Start, C::Start, true, E::Disabled, {}}},
      {ApplicationStateSet,
       true,
       PendingStop::None,
       {L::Change, false, L::Start, C::Start, false, E::Enabled, {}}},
      // A stopped run whose end has not arrived: neither Change nor a new Start yet.
      {ApplicationStateSet,
       false,
       PendingStop::AwaitingEnd,
       {L::Change, false, L::Start, C::Start, false, E::Disabled, {}}},
      {ApplicationStateRun,
       false,
       PendingStop::None,
       {L::Unchanged, false, L::Stop, C::Stop, true, E::Unchanged, GEN}},
      {ApplicationStateRun,
       true,
       PendingStop::None,
       {L::Unchanged, false, L::Stop, C::Stop, false, E::Unchanged, GEN}},
      {ApplicationStateRun,
       false,
       PendingStop::AwaitingEnd,
       {L::Unchanged, false, L::Stop, C::Stop, false, E::Unchanged, GEN}},
      // A stop the unit did not confirm: the run state stays, Stop is offered again, and the
      // status says that the state is unknown.
      {ApplicationStateRun,
       false,
       PendingStop::Unconfirmed,
       {L::Unchanged, false, L::Stop, C::Stop, true, E::Unchanged, UNKNOWN}},
      {ApplicationStateRun,
       true,
       PendingStop::Unconfirmed,
       {L::Unchanged, false, L::Stop, C::Stop, false, E::Unchanged, UNKNOWN}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "state " << row.state << " remote " << row.remote << " stop "
                                    << static_cast<int>(row.stop));
    EXPECT_EQ(WorkflowButtons::For(row.state, row.remote, row.stop, true), row.shown);
  }
}

TEST(WorkflowButtonsTest, TheRemoteBoxIsDisabledInChangeModeWithoutRemoteManagement) {
  EXPECT_EQ(WorkflowButtons::For(ApplicationStateChange, false, PendingStop::None, false).remoteBox,
            E::Disabled);
}

// What the window shows for a session's snapshot: while the session waits for the unit nothing
// can be clicked and the status says what is awaited; a run without a link is shown as unknown.
TEST(WorkflowButtonsTest, TheSnapshotDisablesEverythingWhileTheSessionWaits) {
  const struct {
    ApplicationState state;
    SessionActivity activity;
    bool linkLost;
    std::string_view status;
  } rows[] = {
      {ApplicationStateChange, SessionActivity::Setting, false, "Setting..."},
      {ApplicationStateSet, SessionActivity::Starting, false, "Starting..."},
      {ApplicationStateRun, SessionActivity::Stopping, false, "Stopping..."},
      {ApplicationStateSet, SessionActivity::Changing, false, "Changing..."},
      {ApplicationStateRun, SessionActivity::None, true, WorkflowButtons::LINK_LOST_TEXT},
      {ApplicationStateRun, SessionActivity::None, false, GEN},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.status));
    SessionStatus status;
    status.state = row.state;
    status.activity = row.activity;
    status.linkLost = row.linkLost;
    const WorkflowButtons shown = ButtonsFor(status, true);
    ASSERT_TRUE(shown.status.has_value());
    EXPECT_EQ(*shown.status, row.status);
    if (row.activity != SessionActivity::None) {
      EXPECT_FALSE(shown.setEnabled);
      EXPECT_FALSE(shown.generateEnabled);
      EXPECT_EQ(shown.remoteBox, E::Disabled);
    } else {
      EXPECT_TRUE(shown.generateEnabled);  // Stop stays offered
    }
  }
}

TEST(WorkflowButtonsTest, LostAndFailedRepliesAreNoState) {
  EXPECT_TRUE(IsUnknownUnitState(254));
  EXPECT_TRUE(IsUnknownUnitState(255));
  EXPECT_FALSE(IsUnknownUnitState(11));
  EXPECT_FALSE(IsUnknownUnitState(12));
}

}  // namespace
