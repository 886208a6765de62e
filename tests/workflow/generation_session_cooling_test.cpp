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
  std::function<void(SessionRestartTest&)> beforeTheAnswer = nullptr;
  bool restarts = false;
  // Whether the restart is asked for and refused with NOT_RESTARTED_LINE (none: either may be
  // right).
  std::optional<bool> notRestartedLine = std::nullopt;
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
  // Remote mode is switched on from change mode only: the operator's Change first.
  void ChangeAndRemoteOn() {
    Session().RequestChange(ApplicationStateSet);
    ASSERT_TRUE(Settle());
    RemoteMode(true, HighSpeedGenerator());
  }
};

TEST_P(SessionRestartTest, RestartsOnlyTheUnchangedRunThisProgramStarted) {
  const RestartCase& c = GetParam();
  StartSession();
  Session().SetAutoRestartOffered(true);
  questions_.AnswerRestart(1);
  if (c.beforeTheAnswer) {
    HoldOwner();
  }
  c.run(*this);
  // Alive while its question is held; otherwise its first tick has reached the owner.
  ASSERT_TRUE(PollUntil(
      [this] { return Session().IsCoolingThreadAlive() || !events_.CoolingTicks().empty(); },
      SESSION_WAIT))
      << events_.Tail();
  if (c.beforeTheAnswer) {
    // The wait is over once nothing is left to count; its question waits for the owner.
    ASSERT_TRUE(PollUntil([this] { return Status().coolingSecondsLeft == 0; }, SESSION_WAIT));
    c.beforeTheAnswer(*this);
    ReleaseOwner();
  }
  if (c.restarts) {
    // The restarted burst ends and cools as well; its question is answered no.
    ASSERT_TRUE(PollUntil([this] { return questions_.RestartQuestions() == 2; }, SESSION_WAIT))
        << events_.Tail();
  }
  ASSERT_TRUE(PollUntil([this] { return !Session().IsCoolingThreadAlive(); }, SESSION_WAIT));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), c.restarts ? 2 : 1) << events_.Tail();
  if (c.notRestartedLine) {
    EXPECT_EQ(events_.HasLine(GenerationSession::NOT_RESTARTED_LINE), *c.notRestartedLine)
        << events_.Tail();
  }
}

const RestartCase RESTART_CASES[] = {
    {.name = "RunThatEndedByItself",
     .run = [](SessionRestartTest& test) { test.BurstByOperator(); },
     .restarts = true,
     .notRestartedLine = false},
    {.name = "StoppedByTheOperator",
     .run =
         [](SessionRestartTest& test) {
           test.StartUntilStopped();
           test.StopByOperator();
         },
     .notRestartedLine = false},
    {.name = "StoppedByAClient",
     .run =
         [](SessionRestartTest& test) {
           test.StartUntilStopped();
           test.StopByClient();
         },
     .notRestartedLine = false},
    {.name = "StartedByAClientInRemoteMode",
     .run = [](SessionRestartTest& test) { test.BurstByClient(); },
     .notRestartedLine = true},
    {.name = "ChangedAndRemoteModeOnDuringTheWait",
     .run = [](SessionRestartTest& test) { test.BurstByOperator(); },
     .beforeTheAnswer = [](SessionRestartTest& test) { test.ChangeAndRemoteOn(); },
     .notRestartedLine = true},
    {.name = "SetAgainDuringTheWait",
     .run = [](SessionRestartTest& test) { test.BurstByOperator(); },
     .beforeTheAnswer = [](SessionRestartTest& test) { test.SetAgain(); },
     .notRestartedLine = true},
    // A STOP in set mode, after the burst ended, still rules the restart out; whether the
    // question was asked before it is open.
    {.name = "StopAfterTheBurstEnded",
     .run = [](SessionRestartTest& test) { test.BurstByOperator(); },
     .beforeTheAnswer = [](SessionRestartTest& test) { test.StopByClient(); }},
};

INSTANTIATE_TEST_SUITE_P(Runs, SessionRestartTest, ::testing::ValuesIn(RESTART_CASES),
                         CaseName<RestartCase>);

// The speed mode of the run that ended decides the cooling wait, not a set-up made after it: a
// high-speed run stopped, then Change and a normal-speed Set queued at once, so that the
// worker's end may be handled after them.
using SessionCoolingTest = SessionFixture;

TEST_F(SessionCoolingTest, TheRunThatEndedDecidesTheCoolingWait) {
  StartSession();
  PulseGenerator highSpeed = HighSpeedGenerator();
  highSpeed.SetExtTriggerType(ExtTriggerTypeRisingEdge);  // runs until stopped
  SetValid(highSpeed);
  OperatorRun();
  Session().RequestStop();
  Session().RequestChange(ApplicationStateSet);
  Session().RequestSet(ValidPattern(), Generator(), ApplicationStateChange);
  ASSERT_TRUE(Settle());
  ASSERT_EQ(Session().State(), ApplicationStateSet) << events_.Tail();
  EXPECT_TRUE(PollUntil(
      [this] { return Session().IsCoolingThreadAlive() || !events_.CoolingTicks().empty(); },
      SESSION_WAIT))
      << events_.Tail();
}

}  // namespace
