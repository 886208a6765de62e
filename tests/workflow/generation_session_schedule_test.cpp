// A seeded random schedule of the operator's requests, clients' requests, link faults and a person
// at the unit, with the run's invariants checked after every step. KORVENT_SESSION_SEED chooses the
// schedule.

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "controlunit/simulator/simulated_unit.h"
#include "session_test_support.h"

namespace {

constexpr int STEPS = 60;
// How long a disagreement between the snapshot and the unit may last: the poller or the worker
// resolves a legitimate one within a few exchanges (seconds of clock, tens of ms here).
constexpr std::chrono::milliseconds AGREEMENT_BOUND{3000};

std::uint32_t SeedFromEnvironment() {
  const char* text = std::getenv("KORVENT_SESSION_SEED");
  if (text == nullptr || *text == '\0') {
    return 1;
  }
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

enum class Action {
  OperatorSet,
  OperatorChange,
  OperatorRunOrStop,
  OperatorStop,
  RemoteOn,
  RemoteOff,
  ClientStart,
  ClientStop,
  ClientSet,
  ClientChange,
  // A client's START or STOP while the operator's Run/Stop is queued.
  ClientAndOperatorTogether,
  DropReplies,
  CorruptReplies,
  RefuseCommands,
  UnplugAndReplug,
  // A person at the unit.
  StartAtTheUnit,
  StopAtTheUnit,
};

struct Weighted {
  Action action;
  const char* name;
  int weight;
};

const Weighted ACTIONS[] = {
    {Action::OperatorSet, "operator Set", 9},
    {Action::OperatorChange, "operator Change", 3},
    {Action::OperatorRunOrStop, "operator Run/Stop", 8},
    {Action::OperatorStop, "operator Stop", 3},
    {Action::RemoteOn, "remote mode on", 3},
    {Action::RemoteOff, "remote mode off", 2},
    {Action::ClientStart, "client START", 8},
    {Action::ClientStop, "client STOP", 7},
    {Action::ClientSet, "client set mode", 3},
    {Action::ClientChange, "client change mode", 2},
    {Action::ClientAndOperatorTogether, "client and operator together", 3},
    {Action::DropReplies, "drop replies", 4},
    {Action::CorruptReplies, "corrupt replies", 3},
    {Action::RefuseCommands, "refuse commands", 4},
    {Action::UnplugAndReplug, "unplug and replug", 2},
    {Action::StartAtTheUnit, "start at the unit", 2},
    {Action::StopAtTheUnit, "stop at the unit", 2},
};

class SessionScheduleTest : public SessionFixture {
 protected:
  // A client's request on a thread of its own, as the listener makes it; what the unit did at the
  // moment of the answer comes with the reply.
  struct ClientReply {
    int code = -1;
    bool generatingAtAnswer = false;
  };
  std::future<ClientReply> ClientRequest(std::function<int()> request) {
    return std::async(std::launch::async, [this, request = std::move(request)] {
      ClientReply reply;
      reply.code = request();
      reply.generatingAtAnswer = UnitGenerating();
      return reply;
    });
  }
  ClientReply Await(std::future<ClientReply>& reply) {
    if (reply.wait_for(SESSION_WAIT) != std::future_status::ready) {
      // A request that never returns holds the listener for good; nothing after it can run.
      std::cerr << "A client's request did not return: " << trace_ << events_.Tail() << std::endl;
      std::abort();
    }
    return reply.get();
  }

  // The snapshot shows set or change mode while the unit generates, and nothing says the unit's
  // state is in doubt.
  bool IdleShownWhileGenerating() {
    const SessionStatus status = Status();
    return status.state != ApplicationStateRun && status.pendingStop == PendingStop::None &&
           !status.linkLost && status.activity == SessionActivity::None && UnitGenerating();
  }
  bool SnapshotAgreesWithTheUnit() {
    const SessionStatus status = Status();
    return (status.state == ApplicationStateRun) == UnitGenerating() &&
           status.pendingStop == PendingStop::None && !status.linkLost;
  }

  void Step(Action action, std::mt19937& random);
  void CheckInvariants(Action action, const std::optional<ClientReply>& start,
                       const std::optional<ClientReply>& stop, bool startRequested,
                       int entersBefore);

  std::string trace_;
};

void SessionScheduleTest::Step(Action action, std::mt19937& random) {
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const ApplicationState shown = Session().State();
  const int entersBefore = UnitCommandCount(POD_CMD_ENTER_ACTIVE);
  std::optional<ClientReply> start;
  std::optional<ClientReply> stop;
  bool startRequested = false;
  switch (action) {
    case Action::OperatorSet:
      Session().RequestSet(ValidPattern(), Generator(), shown);
      break;
    case Action::OperatorChange:
      Session().RequestChange(shown);
      break;
    case Action::OperatorRunOrStop:
      startRequested = shown == ApplicationStateSet;
      Session().RequestRunOrStop(shown);
      break;
    case Action::OperatorStop:
      Session().RequestStop();
      break;
    case Action::RemoteOn:
    case Action::RemoteOff:
      Session().RequestRemoteMode(action == Action::RemoteOn, ValidPattern(), Generator());
      break;
    case Action::ClientStart: {
      startRequested = true;
      auto reply = ClientRequest([this] { return ClientStart(true); });
      start = Await(reply);
      break;
    }
    case Action::ClientStop: {
      auto reply = ClientRequest([this] { return ClientStart(false); });
      stop = Await(reply);
      break;
    }
    case Action::ClientSet:
    case Action::ClientChange: {
      const AppStateCont wanted(action == Action::ClientSet ? ApplicationStateSet
                                                            : ApplicationStateChange);
      auto reply = ClientRequest(
          [this, wanted] { return Session().RemoteChangeStateWithDelegate(wanted, {}); });
      Await(reply);
      break;
    }
    case Action::ClientAndOperatorTogether: {
      // Which of the two the unit hears last is open, so only the answers' outcome after both
      // is checked.
      const bool clientStarts = pick(0, 1) == 1;
      startRequested = true;
      auto reply = ClientRequest([this, clientStarts] { return ClientStart(clientStarts); });
      Session().RequestRunOrStop(shown);
      Await(reply);
      break;
    }
    case Action::DropReplies:
      usb_.DropNextReplies(pick(1, 12));
      break;
    case Action::CorruptReplies:
      usb_.CorruptNextReplies(pick(1, 6));
      break;
    case Action::RefuseCommands:
      UnitRefuses(pick(0, 1) == 0 ? POD_NAK_COOLING : SimulatedUnit::NAK_INVALID_REQUEST,
                  pick(1, 3));
      break;
    case Action::StartAtTheUnit:
      UnitCommand(POD_CMD_ENTER_ACTIVE);
      break;
    case Action::StopAtTheUnit:
      UnitCommand(POD_CMD_EXIT_ACTIVE);
      break;
    case Action::UnplugAndReplug: {
      const int asked = questions_.ReconnectQuestions();
      usb_.Unplug();
      // The poller or the worker finds the link gone at its next exchange.
      ASSERT_TRUE(PollUntil([this] { return Status().linkLost; }, SESSION_WAIT))
          << "the lost link was not noticed\n"
          << events_.Tail();
      usb_.Replug();
      ASSERT_TRUE(PollUntil(
          [this, asked] {
            return questions_.ReconnectQuestions() > asked && !Session().RecoveringLink();
          },
          SESSION_WAIT))
          << "the link was not found again\n"
          << events_.Tail();
      break;
    }
  }
  ASSERT_TRUE(Settle()) << "the session's queue did not empty";
  ASSERT_TRUE(PollUntil([this] { return !Session().RecoveringLink(); }, SESSION_WAIT))
      << "the link recovery did not end\n"
      << events_.Tail();
  ASSERT_TRUE(Settle());
  CheckInvariants(action, start, stop, startRequested, entersBefore);
}

void SessionScheduleTest::CheckInvariants(Action action, const std::optional<ClientReply>& start,
                                          const std::optional<ClientReply>& stop,
                                          bool startRequested, int entersBefore) {
  if (start && start->code == REMOTE_ERROR_NONE) {
    EXPECT_TRUE(start->generatingAtAnswer) << "START answered done while the unit was idle";
  }
  if (stop && stop->code == REMOTE_ERROR_NONE) {
    EXPECT_FALSE(stop->generatingAtAnswer) << "STOP answered done while the unit generated";
  }
  const int enters = UnitCommandCount(POD_CMD_ENTER_ACTIVE);
  if (action == Action::StartAtTheUnit) {
    EXPECT_EQ(enters, entersBefore + 1);
  } else if (startRequested) {
    // One Run or START sends one Enter Active at most; together, two.
    EXPECT_LE(enters, entersBefore + (action == Action::ClientAndOperatorTogether ? 2 : 1));
  } else {
    EXPECT_EQ(enters, entersBefore) << "Enter Active without a Run or START";
  }
  EXPECT_TRUE(PollUntil([this] { return !IdleShownWhileGenerating(); }, AGREEMENT_BOUND))
      << StateName(Session().State()) << " shown while the unit generates\n"
      << events_.Tail();
}

// Operator requests, a client's requests from another thread and link faults in a random order:
// after every step the answers, the snapshot and the Enter Active count hold to the run's rules,
// and once the faults are over the session agrees with the unit.
TEST_F(SessionScheduleTest, RandomScheduleKeepsTheRunsInvariants) {
  const std::uint32_t seed = SeedFromEnvironment();
  std::cout << "KORVENT_SESSION_SEED=" << seed << std::endl;
  RecordProperty("KORVENT_SESSION_SEED", std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<int> weights;
  for (const Weighted& weighted : ACTIONS) {
    weights.push_back(weighted.weight);
  }
  std::discrete_distribution<std::size_t> choose(weights.begin(), weights.end());

  StartSession();
  questions_.ReconnectByDefault(ISessionQuestions::ReconnectChoice::Retry);
  std::string history;
  for (int step = 0; step < STEPS; ++step) {
    const Weighted& chosen = ACTIONS[choose(random)];
    history += "  " + std::to_string(step) + ": " + chosen.name + " in " +
               StateName(Session().State()) + "\n";
    std::ostringstream trace;
    trace << "seed " << seed << ", step " << step << " (" << chosen.name << ")\n" << history;
    trace_ = trace.str();
    SCOPED_TRACE(trace_);
    Step(chosen.action, random);
    if (HasFatalFailure() || HasFailure()) {
      return;
    }
  }

  SCOPED_TRACE("seed " + std::to_string(seed) + ", after the last step\n" + history);
  ASSERT_TRUE(FaultsUsedUp());
  UnitRefuses(0, 0);
  EXPECT_TRUE(PollUntil([this] { return SnapshotAgreesWithTheUnit(); }, AGREEMENT_BOUND))
      << StateName(Session().State()) << ", " << PendingName(Status().pendingStop)
      << (UnitGenerating() ? ", generating" : ", idle") << "\n"
      << events_.Tail();
  // Without faults a STOP stops whatever runs.
  EXPECT_EQ(ClientStart(false), REMOTE_ERROR_NONE) << events_.Tail();
  EXPECT_FALSE(UnitGenerating());
}

}  // namespace
