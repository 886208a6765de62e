// The one word a client is told for a snapshot of the run, and the session's STATUS built on it.
#include "workflow/run_state.h"

#include <gtest/gtest.h>

#include "session_test_support.h"
#include "workflow/session_events.h"

namespace {

// One row of the table: the snapshot fed to RunStateOf, the word expected for it, and a name that
// is printed when the row fails.
struct SnapshotCase {
  const char* name;
  SessionStatus status;
  RunState expected;
};

// Builds a snapshot with an open link in the given mode. The change runs last, so it can override
// either field; without one the empty function is skipped, since calling it would throw.
SessionStatus Snapshot(ApplicationState state, std::function<void(SessionStatus&)> change = {}) {
  SessionStatus status;
  status.state = state;
  status.linkOpen = true;
  if (change) {
    change(status);
  }
  return status;
}

// The rows fix an order of precedence: a lost link wins over stopping, stopping over cooling, and
// cooling over Set or Change, while run mode hides a cooling count. A stop awaiting the run's end
// reads as Stopping in run mode only.
TEST(RunStateOf, TheMostImportantFactOfTheSnapshotWins) {
  const auto cooling = [](SessionStatus& s) { s.coolingSecondsLeft = 12; };
  const auto stopping = [](SessionStatus& s) { s.activity = SessionActivity::Stopping; };
  const auto awaitingEnd = [](SessionStatus& s) { s.pendingStop = PendingStop::AwaitingEnd; };
  const auto unconfirmed = [](SessionStatus& s) { s.pendingStop = PendingStop::Unconfirmed; };
  const auto lost = [](SessionStatus& s) { s.linkLost = true; };
  // The last row passes a bare SessionStatus because Snapshot would mark the link open.
  const SnapshotCase cases[] = {
      {"change", Snapshot(ApplicationStateChange), RunState::Change},
      {"set", Snapshot(ApplicationStateSet), RunState::Set},
      {"run", Snapshot(ApplicationStateRun), RunState::Run},
      {"starting is still set",
       Snapshot(ApplicationStateSet,
                [](SessionStatus& s) { s.activity = SessionActivity::Starting; }),
       RunState::Set},
      {"cooling in change mode", Snapshot(ApplicationStateChange, cooling), RunState::Cooling},
      {"cooling in set mode", Snapshot(ApplicationStateSet, cooling), RunState::Cooling},
      // The unit generates, whatever a cooling count still says.
      {"run with a cooling count", Snapshot(ApplicationStateRun, cooling), RunState::Run},
      {"stopping", Snapshot(ApplicationStateRun, stopping), RunState::Stopping},
      {"a stop awaiting the run's end", Snapshot(ApplicationStateRun, awaitingEnd),
       RunState::Stopping},
      // Confirmed by the unit: only the worker's report of the end is still to come.
      {"a confirmed stop awaiting the worker's report", Snapshot(ApplicationStateSet, awaitingEnd),
       RunState::Set},
      {"stopping while cooling",
       Snapshot(ApplicationStateSet,
                [&](SessionStatus& s) {
                  // The two changes write different fields, so both facts hold at once and their
                  // order does not matter.
                  stopping(s);
                  cooling(s);
                }),
       RunState::Stopping},
      {"a stop not confirmed", Snapshot(ApplicationStateRun, unconfirmed), RunState::Unknown},
      {"link lost", Snapshot(ApplicationStateRun, lost), RunState::Unknown},
      {"link lost while stopping",
       Snapshot(ApplicationStateRun,
                [&](SessionStatus& s) {
                  lost(s);
                  stopping(s);
                }),
       RunState::Unknown},
      {"no link at all", SessionStatus{}, RunState::Unknown},
  };
  for (const SnapshotCase& c : cases) {
    // Comparing the words makes a failure readable, and hides no mismatch as long as the six words
    // differ, which the next test's table requires.
    EXPECT_EQ(RunStateText(RunStateOf(c.status)), RunStateText(c.expected)) << c.name;
  }
}

TEST(RunStateText, NamesEveryStateAndReadsItBackInAnyCase) {
  const std::pair<RunState, std::string_view> names[] = {
      {RunState::Change, "CHANGE"},     {RunState::Set, "SET"},
      {RunState::Run, "RUN"},           {RunState::Cooling, "COOLING"},
      {RunState::Stopping, "STOPPING"}, {RunState::Unknown, "UNKNOWN"},
  };
  for (const auto& [state, name] : names) {
    EXPECT_EQ(RunStateText(state), name);
    EXPECT_EQ(ParseRunStateText(name), state) << name;
  }
  EXPECT_EQ(ParseRunStateText("Cooling"), RunState::Cooling);
  EXPECT_EQ(ParseRunStateText("run"), RunState::Run);
  // Only a whole name is accepted: "RU" is a mere prefix, "RUNS" has a letter too many, and the
  // blank in "RUN " is not trimmed.
  for (const std::string_view word : {"", "RU", "RUNS", "RUN ", "STATE"}) {
    EXPECT_EQ(ParseRunStateText(word), std::nullopt) << '"' << word << '"';
  }
}

// What a client's STATUS reports follows the session through Set and Run.
class SessionRemoteStatusTest : public SessionFixture {};

TEST_F(SessionRemoteStatusTest, FollowsTheSnapshot) {
  GenerationSession& session = StartSession();
  const RemoteStatus atStart = session.GetRemoteStatus();
  EXPECT_EQ(RunStateText(atStart.state), "CHANGE");
  EXPECT_EQ(atStart.coolingSecondsLeft, 0);
  EXPECT_TRUE(atStart.unitIdMatches);
  // The snapshot's revision is cast to 32 bits first, so the two are compared at that width.
  EXPECT_EQ(atStart.settingsRevision, static_cast<std::uint32_t>(Status().settingsRevision));

  SetValid();
  const RemoteStatus set = session.GetRemoteStatus();
  EXPECT_EQ(RunStateText(set.state), "SET");
  // Only growth is required, so a Set may raise the revision by more than one.
  EXPECT_GT(set.settingsRevision, atStart.settingsRevision);
  EXPECT_EQ(set.settingsRevision, static_cast<std::uint32_t>(Status().settingsRevision));

  // OperatorRun asserts set mode first, so it has to follow SetValid.
  OperatorRun();
  EXPECT_EQ(RunStateText(session.GetRemoteStatus().state), "RUN");
}

TEST_F(SessionRemoteStatusTest, SaysWhenTheUnitsIdDidNotMatch) {
  // The simulated unit still reports id 1; passing false makes the fixture hand the session a
  // mismatch regardless.
  GenerationSession& session = StartSession(false);
  EXPECT_FALSE(session.GetRemoteStatus().unitIdMatches);
}

}  // namespace
