#include "workflow/workflow_buttons.h"

#include <gtest/gtest.h>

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

TEST(WorkflowButtonsTest, LostAndFailedRepliesAreNoState) {
  EXPECT_TRUE(IsUnknownUnitState(254));
  EXPECT_TRUE(IsUnknownUnitState(255));
  EXPECT_FALSE(IsUnknownUnitState(11));
  EXPECT_FALSE(IsUnknownUnitState(12));
}

}  // namespace
