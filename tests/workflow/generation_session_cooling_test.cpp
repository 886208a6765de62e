// The restart after the cooling wait: only the unchanged run this program started, never after
// a stop, in remote mode or after a new Set.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "session_test_support.h"

namespace {

class SessionRestartTest;

struct RestartCase {
  const char* name;
  // Sets up and starts a high-speed run; the cooling wait follows its end.
  std::function<void(SessionRestartTest&)> run;
  // Done once the wait is over, with the restart question held (may be empty).
  std::function<void(SessionRestartTest&)> beforeTheAnswer;
  bool restarts;
  // Whether the restart is asked for and refused with NOT_RESTARTED_LINE (none: either may be
  // right, the stop may come before or after the question).
  std::optional<bool> notRestartedLine;
};

void PrintTo(const RestartCase& c, std::ostream* os) {
  *os << c.name;
}

class SessionRestartTest : public SessionFixture,
                           public ::testing::WithParamInterface<RestartCase> {
 public:
  // A burst of the internal trigger that ends by itself.
  void BurstByOperator() {
    SetValid(HighSpeedGenerator());
    OperatorRunOrStop();
  }
  void BurstByClient() {
    RemoteMode(true, HighSpeedGenerator());
    ASSERT_EQ(ClientStart(true), REMOTE_ERROR_NONE);
  }
  // An external trigger in high speed runs until it is stopped.
  void StartUntilStopped() {
    PulseGenerator generator = HighSpeedGenerator();
    generator.SetExtTriggerType(ExtTriggerTypeRisingEdge);
    SetValid(generator);
    OperatorRun();
  }
  void StopByOperator() {
    Session().RequestStop();
    ASSERT_TRUE(Settle());
  }
  void StopByClient() { ASSERT_EQ(ClientStart(false), REMOTE_ERROR_NONE); }
  void SetAgain() {
    Session().RequestChange(ApplicationStateSet);
    ASSERT_TRUE(Settle());
    SetValid(HighSpeedGenerator());
  }
  void RemoteOn() { RemoteMode(true); }
};

TEST_P(SessionRestartTest, RestartsOnlyTheUnchangedRunThisProgramStarted) {
  const RestartCase& c = GetParam();
  StartSession();
  Session().SetAutoRestartOffered(true);
  questions_.AnswerRestart(true);
  if (c.beforeTheAnswer) {
    HoldOwner();
  }
  c.run(*this);
  ASSERT_TRUE(PollUntil([this] { return Session().IsCoolingThreadAlive(); }, SESSION_WAIT))
      << events_.Tail();
  const std::size_t linesBefore = events_.LineCount();
  if (c.beforeTheAnswer) {
    // The wait is over once nothing is left to count; its question waits for the owner.
    ASSERT_TRUE(PollUntil([this] { return Status().coolingSecondsLeft == 0; }, SESSION_WAIT));
    c.beforeTheAnswer(*this);
    ReleaseOwner();
  }
  if (c.restarts) {
    ASSERT_TRUE(
        PollUntil([this] { return UnitCommandCount(POD_CMD_ENTER_ACTIVE) == 2; }, SESSION_WAIT))
        << events_.Tail();
    questions_.AnswerRestart(false);  // one restart is enough
    EXPECT_EQ(questions_.RestartQuestions(), 1);
  }
  ASSERT_TRUE(PollUntil([this] { return !Session().IsCoolingThreadAlive(); }, SESSION_WAIT));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), c.restarts ? 2 : 1) << events_.Tail();
  if (c.notRestartedLine) {
    EXPECT_EQ(events_.HasLine(GenerationSession::NOT_RESTARTED_LINE, linesBefore),
              *c.notRestartedLine)
        << events_.Tail();
  }
}

const RestartCase RESTART_CASES[] = {
    {"RunThatEndedByItself",
     [](SessionRestartTest& test) { test.BurstByOperator(); },
     {},
     true,
     false},
    {"StoppedByTheOperator",
     [](SessionRestartTest& test) {
       test.StartUntilStopped();
       test.StopByOperator();
     },
     {},
     false,
     false},
    {"StoppedByAClient",
     [](SessionRestartTest& test) {
       test.StartUntilStopped();
       test.StopByClient();
     },
     {},
     false,
     false},
    {"StartedByAClientInRemoteMode",
     [](SessionRestartTest& test) { test.BurstByClient(); },
     {},
     false,
     true},
    {"RemoteModeSwitchedOnDuringTheWait", [](SessionRestartTest& test) { test.BurstByOperator(); },
     [](SessionRestartTest& test) { test.RemoteOn(); }, false, true},
    {"SetAgainDuringTheWait", [](SessionRestartTest& test) { test.BurstByOperator(); },
     [](SessionRestartTest& test) { test.SetAgain(); }, false, true},
    // A STOP in set mode, after the burst ended, still rules the restart out.
    {"StopAfterTheBurstEnded", [](SessionRestartTest& test) { test.BurstByOperator(); },
     [](SessionRestartTest& test) { test.StopByClient(); }, false, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Runs, SessionRestartTest, ::testing::ValuesIn(RESTART_CASES),
                         CaseName<RestartCase>);

}  // namespace
