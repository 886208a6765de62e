// A client's START and STOP are answered from what the unit said, a stop the unit did not confirm
// keeps run mode until the poller learns the truth, and a refused run is reported as refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controlunit/simulator/simulated_unit.h"
#include "session_test_support.h"

namespace {

using Choice = ISessionQuestions::ReconnectChoice;

// Set or change mode shown to the owner while the unit generated: the window would offer Set,
// Change or Run for a unit that fires.
void ExpectNoIdleStateShownWhileGenerating(
    const std::vector<RecordingSessionEvents::StateEvent>& states, std::size_t from) {
  for (std::size_t i = from; i < states.size(); ++i) {
    EXPECT_FALSE(states[i].status.state != ApplicationStateRun &&
                 states[i].unitGenerating.value_or(false))
        << "shown " << StateName(states[i].status.state) << " (" << states[i].reason
        << ") while the unit generated";
  }
}

// ---- START ----

class SessionStartTest;

struct StartFault {
  const char* name;
  std::function<void(SessionStartTest&)> arm;
  // The unit's answer the refusal reports.
  std::int32_t unitAnswer;
  // The unit's answers are lost: it runs unheard until the worker's Exit Active, and set mode may
  // be shown meanwhile.
  bool answersLost;
};

void PrintTo(const StartFault& c, std::ostream* os) {
  *os << c.name;
}

class SessionStartTest : public SessionFixture, public ::testing::WithParamInterface<StartFault> {
 public:
  void Refuse(std::int32_t code) { UnitRefuses(code, 1); }
  void Drop(int count) { usb_.DropNextReplies(count); }
};

// START is answered REMOTE_ERROR_NONE only once the unit acknowledged Enter Active. When it did
// not, set mode is back before the answer, so the client's retry reaches the unit.
TEST_P(SessionStartTest, IsAnsweredNoneOnlyOnceTheUnitStartedAndARetryReachesIt) {
  StartSession();
  SetValid();
  const int entersBefore = UnitCommandCount(POD_CMD_ENTER_ACTIVE);
  GetParam().arm(*this);

  EXPECT_EQ(ClientStart(true), REMOTE_ERROR_USB) << events_.Tail();
  EXPECT_EQ(Session().State(), ApplicationStateSet);
  EXPECT_EQ(Status().pendingStop, PendingStop::None);
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), entersBefore + 1);
  // A worker that got no answer leaves no run behind it.
  ASSERT_TRUE(FaultsUsedUp());
  ASSERT_TRUE(WorkerEnded());
  EXPECT_FALSE(UnitGenerating());
  EXPECT_EQ(Session().State(), ApplicationStateSet);

  EXPECT_EQ(ClientStart(true), REMOTE_ERROR_NONE) << events_.Tail();
  EXPECT_TRUE(UnitGenerating());
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), entersBefore + 2);
  EXPECT_EQ(Session().State(), ApplicationStateRun);

  ASSERT_TRUE(OwnerDone());
  const std::vector<SessionRefusal> refusals = events_.Refusals();
  ASSERT_EQ(refusals.size(), 1U);
  EXPECT_EQ(refusals[0].unitAnswer, GetParam().unitAnswer);
  if (!GetParam().answersLost) {
    ExpectNoIdleStateShownWhileGenerating(events_.States(), 0);
  }
}

const StartFault START_FAULTS[] = {
    {"Cooling", [](SessionStartTest& test) { test.Refuse(POD_NAK_COOLING); }, POD_NAK_COOLING,
     false},
    {"OtherRefusal",
     [](SessionStartTest& test) { test.Refuse(SimulatedUnit::NAK_INVALID_REQUEST); },
     SimulatedUnit::NAK_INVALID_REQUEST, false},
    // Every reply of the start phase, of its finish and of the session's own query is lost; the
    // unit carries the commands out all the same.
    {"RepliesDropped", [](SessionStartTest& test) { test.Drop(12); }, POD_NO_REPLY, true},
};

INSTANTIATE_TEST_SUITE_P(UnitFaults, SessionStartTest, ::testing::ValuesIn(START_FAULTS),
                         CaseName<StartFault>);

// In run mode a START is answered from the unit: an answer heard a moment before the unit was
// stopped at the unit does not make the run go on.
TEST_F(SessionFixture, StartInRunModeIsAnsweredFromTheUnitNotFromAnEarlierAnswer) {
  StartSession();
  SetValid();
  OperatorRun();
  ASSERT_EQ(ClientStart(true), REMOTE_ERROR_NONE);  // the unit was asked: generating
  UnitCommand(POD_CMD_EXIT_ACTIVE);
  const int reply = ClientStart(true);
  const bool generating = UnitGenerating();
  EXPECT_TRUE(reply != REMOTE_ERROR_NONE || generating) << "START answered done for an idle unit\n"
                                                        << events_.Tail();
}

// ---- STOP ----

class SessionStopTest;

struct StopCase {
  const char* name;
  // Leaves the session with a run (or the unit started at the unit) and arms the fault.
  std::function<void(SessionStopTest&)> prepare;
  int reply = REMOTE_ERROR_NONE;
  // Right after the answer (no pending stop given: the run's end may have cleared it already).
  ApplicationState stateAtAnswer = ApplicationStateSet;
  std::optional<PendingStop> pendingAtAnswer = std::nullopt;
  // The unit goes on answering: the poller may have heard it generating (pending stop cleared,
  // run mode kept) before the answer is looked at.
  bool pollerMayAnswerFirst = false;
  // What happens at the unit after the answer (may be empty).
  std::function<void(SessionStopTest&)> afterAnswer = nullptr;
  // Once the poller or the reconnection has learnt what the unit does.
  ApplicationState finalState = ApplicationStateSet;
  PendingStop finalPending = PendingStop::None;
  bool finalGenerating = false;
  bool finalLinkLost = false;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class SessionStopTest : public SessionFixture, public ::testing::WithParamInterface<StopCase> {
 public:
  void RunByOperator() {
    SetValid();
    OperatorRun();
  }
  // Started at the unit right after a STOP answered from the unit: the session's last answer of
  // the unit (idle) is fresh, and the poller has not seen the run.
  void StartedAtTheUnit() {
    SetValid();
    ASSERT_EQ(ClientStart(false), REMOTE_ERROR_NONE);
    UnitCommand(POD_CMD_ENTER_ACTIVE);
  }
  void Refuse(std::int32_t code) { UnitRefuses(code, 1000); }
  void Drop(int count) { usb_.DropNextReplies(count); }
  void UnplugAndGiveUp() {
    questions_.ReconnectByDefault(Choice::GiveUp);
    usb_.Unplug();
  }
  // Lets the unit obey again and stops it at the unit.
  void StopAtTheUnit() {
    UnitRefuses(0, 0);
    UnitCommand(POD_CMD_EXIT_ACTIVE);
  }

  bool Final(const SessionStatus& status) const {
    const StopCase& c = GetParam();
    return status.state == c.finalState && status.pendingStop == c.finalPending &&
           status.linkLost == c.finalLinkLost;
  }
};

// STOP is answered REMOTE_ERROR_NONE only once the unit acknowledged Exit Active or reported
// idle. Until the unit confirms, run mode stays with an unconfirmed stop, in the snapshot and in
// every state the owner was shown; the poller clears it once the unit answers.
TEST_P(SessionStopTest, IsAnsweredNoneOnlyOnceTheUnitStopped) {
  const StopCase& c = GetParam();
  StartSession();
  c.prepare(*this);

  const int reply = ClientStart(false);
  const bool generatingAtAnswer = UnitGenerating();
  EXPECT_EQ(reply, c.reply) << events_.Tail();
  if (reply == REMOTE_ERROR_NONE) {
    EXPECT_FALSE(generatingAtAnswer);
  }
  EXPECT_EQ(Session().State(), c.stateAtAnswer) << events_.Tail();
  const PendingStop pending = Status().pendingStop;
  const bool pollerAnswered =
      c.pollerMayAnswerFirst && pending == PendingStop::None &&
      PollUntil([this] { return events_.HasLine("the control unit still generates"); },
                SESSION_WAIT);
  if (c.pendingAtAnswer && !pollerAnswered) {
    EXPECT_EQ(pending, *c.pendingAtAnswer) << PendingName(pending);
  }

  if (c.afterAnswer) {
    c.afterAnswer(*this);
  }
  ASSERT_TRUE(PollUntil(
      [&] {
        const std::optional<SessionStatus> shown = events_.LastSnapshot();
        return Final(Status()) && shown && Final(*shown) && !Session().RecoveringLink() &&
               UnitGenerating() == c.finalGenerating;
      },
      SESSION_WAIT))
      << StateName(Session().State()) << ", " << PendingName(Status().pendingStop) << "\n"
      << events_.Tail();
  if (c.finalGenerating && !c.finalLinkLost) {
    // The run goes on watched, so that a later Stop has a worker that stops it.
    EXPECT_TRUE(PollUntil([this] { return Session().Link().isWorkerAlive(); }, SESSION_WAIT));
  }
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(OwnerDone());
  ExpectNoIdleStateShownWhileGenerating(events_.States(), 0);
}

const StopCase STOP_CASES[] = {
    {.name = "StartedAtTheUnitInSetMode",
     .prepare = [](SessionStopTest& test) { test.StartedAtTheUnit(); },
     .reply = REMOTE_ERROR_NONE,
     .stateAtAnswer = ApplicationStateSet,
     .pendingAtAnswer = PendingStop::None,
     .finalState = ApplicationStateSet},
    {.name = "RunStopsNormally",
     .prepare = [](SessionStopTest& test) { test.RunByOperator(); },
     .reply = REMOTE_ERROR_NONE,
     .stateAtAnswer = ApplicationStateSet,
     .finalState = ApplicationStateSet},
    // The unit refuses every Exit Active: the poller then finds it still generating.
    {.name = "RefusedForGood",
     .prepare =
         [](SessionStopTest& test) {
           test.RunByOperator();
           test.Refuse(POD_NAK_COOLING);
         },
     .reply = REMOTE_ERROR_USB,
     .stateAtAnswer = ApplicationStateRun,
     .pendingAtAnswer = PendingStop::Unconfirmed,
     .pollerMayAnswerFirst = true,
     .finalState = ApplicationStateRun,
     .finalGenerating = true},
    {.name = "RefusedThenStoppedAtTheUnit",
     .prepare =
         [](SessionStopTest& test) {
           test.RunByOperator();
           test.Refuse(SimulatedUnit::NAK_INVALID_REQUEST);
         },
     .reply = REMOTE_ERROR_USB,
     .stateAtAnswer = ApplicationStateRun,
     .pendingAtAnswer = PendingStop::Unconfirmed,
     .pollerMayAnswerFirst = true,
     .afterAnswer = [](SessionStopTest& test) { test.StopAtTheUnit(); },
     .finalState = ApplicationStateSet},
    // Silent for longer than the stop's bound; the unit did stop, which the poller learns.
    {.name = "SilentBeyondTheBound",
     .prepare =
         [](SessionStopTest& test) {
           test.RunByOperator();
           test.Drop(16);
         },
     .reply = REMOTE_ERROR_USB,
     .stateAtAnswer = ApplicationStateRun,
     .pendingAtAnswer = PendingStop::Unconfirmed,
     .finalState = ApplicationStateSet},
    // Unplugged, and the operator gives up: nothing says the unit stopped.
    {.name = "LinkLostAndGivenUp",
     .prepare =
         [](SessionStopTest& test) {
           test.RunByOperator();
           test.UnplugAndGiveUp();
         },
     .reply = REMOTE_ERROR_USB,
     .stateAtAnswer = ApplicationStateRun,
     .pendingAtAnswer = PendingStop::Unconfirmed,
     .finalState = ApplicationStateRun,
     .finalPending = PendingStop::Unconfirmed,
     .finalGenerating = true,
     .finalLinkLost = true},
};

INSTANTIATE_TEST_SUITE_P(Faults, SessionStopTest, ::testing::ValuesIn(STOP_CASES),
                         CaseName<StopCase>);

// Once the operator gave up the link, no request of a client is answered as done, in run mode
// (the unit was last heard generating) or outside it.
class SessionLinkGivenUpTest : public SessionFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionLinkGivenUpTest, NoClientRequestIsAnsweredDone) {
  const bool running = GetParam();
  const ApplicationState expected = running ? ApplicationStateRun : ApplicationStateChange;
  StartSession();
  SetValid();
  if (running) {
    OperatorRun();
  }
  questions_.ReconnectByDefault(Choice::GiveUp);
  usb_.Unplug();
  ASSERT_TRUE(PollUntil(
      [&] {
        return questions_.ReconnectQuestions() > 0 && !Session().RecoveringLink() &&
               Status().linkLost && Session().State() == expected;
      },
      SESSION_WAIT))
      << events_.Tail();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_NE(ClientStart(false), REMOTE_ERROR_NONE);
    EXPECT_NE(ClientStart(true), REMOTE_ERROR_NONE);
  }
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Session().State(), expected);
  EXPECT_EQ(Status().pendingStop, running ? PendingStop::Unconfirmed : PendingStop::None);
  EXPECT_TRUE(Status().linkLost);
  EXPECT_EQ(UnitGenerating(), running);
  ASSERT_TRUE(OwnerDone());
  ExpectNoIdleStateShownWhileGenerating(events_.States(), 0);
}

std::string LostInName(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "RunMode" : "SetMode";
}

INSTANTIATE_TEST_SUITE_P(LostIn, SessionLinkGivenUpTest, ::testing::Bool(), LostInName);

// ---- A refused Run ----

struct RefusedRun {
  const char* name;
  std::int32_t code;
  bool fromClient;
};

void PrintTo(const RefusedRun& c, std::ostream* os) {
  *os << c.name;
}

class SessionRefusedRunTest : public SessionFixture,
                              public ::testing::WithParamInterface<RefusedRun> {};

// A Run the unit refused ends as refused, not as a run that ended: the refusal carries the unit's
// answer, and no cooling wait (nor its restart) follows, also for a high-speed set-up.
TEST_P(SessionRefusedRunTest, IsReportedAsRefusedAndStartsNoCoolingWait) {
  const RefusedRun& c = GetParam();
  StartSession();
  Session().SetAutoRestartOffered(true);
  questions_.AnswerRestart(1);
  if (c.fromClient) {
    RemoteMode(true, HighSpeedGenerator());
  } else {
    SetValid(HighSpeedGenerator());
  }
  ASSERT_EQ(Session().State(), ApplicationStateSet);
  const std::size_t statesBefore = events_.States().size();
  UnitRefuses(c.code, 1);
  if (c.fromClient) {
    EXPECT_EQ(ClientStart(true), REMOTE_ERROR_USB);
  } else {
    OperatorRunOrStop();
  }
  ASSERT_TRUE(WorkerEnded());
  EXPECT_EQ(Session().State(), ApplicationStateSet);
  ASSERT_TRUE(OwnerDone());

  const std::vector<SessionRefusal> refusals = events_.Refusals();
  ASSERT_EQ(refusals.size(), 1U);
  EXPECT_EQ(refusals[0].unitAnswer, c.code);
  EXPECT_FALSE(refusals[0].channel || refusals[0].buffer);
  const std::vector<RecordingSessionEvents::StateEvent> states = events_.States();
  bool refusedShown = false;
  for (std::size_t i = statesBefore; i < states.size(); ++i) {
    EXPECT_NE(states[i].reason, GenerationSession::RUN_ENDED_REASON);
    refusedShown = refusedShown || (states[i].reason == GenerationSession::RUN_REFUSED_REASON &&
                                    states[i].status.state == ApplicationStateSet);
  }
  EXPECT_TRUE(refusedShown);
  EXPECT_FALSE(Session().IsCoolingThreadAlive());
  EXPECT_EQ(Status().coolingSecondsLeft, 0U);
  EXPECT_TRUE(events_.CoolingTicks().empty());
  EXPECT_EQ(questions_.RestartQuestions(), 0);
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), 1);
  // The operator is told of the cooling in a box; in remote mode nobody is there to close one.
  EXPECT_EQ(events_.Warnings().size(), !c.fromClient && c.code == POD_NAK_COOLING ? 1U : 0U);
}

const RefusedRun REFUSED_RUNS[] = {
    {"CoolingByOperator", POD_NAK_COOLING, false},
    {"CoolingByClient", POD_NAK_COOLING, true},
    {"InvalidByOperator", SimulatedUnit::NAK_INVALID_REQUEST, false},
};

INSTANTIATE_TEST_SUITE_P(Refusals, SessionRefusedRunTest, ::testing::ValuesIn(REFUSED_RUNS),
                         CaseName<RefusedRun>);

}  // namespace
