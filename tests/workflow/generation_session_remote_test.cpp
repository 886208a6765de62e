// Remote mode: switching it never starts or stops the unit, a unit with the wrong id is not
// talked to, and the real server carries a client's START and STOP to the unit.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "remote/remote_client.h"
#include "session_test_support.h"

namespace {

using namespace std::chrono_literals;

// ---- Switching remote mode ----

class SessionRemoteSwitchTest;

struct SwitchCase {
  const char* name;
  // The unit runs its stored signal before the session is built.
  bool generatingAtStartUp = false;
  std::function<void(SessionRemoteSwitchTest&)> prepare = nullptr;
  // Remote mode is switched on only from change mode.
  bool switchesOn = true;
  // Done between switching on and off (may be empty).
  std::function<void(SessionRemoteSwitchTest&)> whileOn = nullptr;
  // The state once remote mode is off again and the poller had its look.
  ApplicationState stateAfter = ApplicationStateChange;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << c.name;
}

class SessionRemoteSwitchTest : public SessionFixture,
                                public ::testing::WithParamInterface<SwitchCase> {
 public:
  void Set() { SetValid(); }
  void Run() {
    SetValid();
    OperatorRun();
  }
  void RunByClient() {
    ASSERT_EQ(ClientStart(true), REMOTE_ERROR_NONE);
    ASSERT_TRUE(UnitGenerating());
  }
  // A person at the unit, before the poller sees it.
  void StartAtTheUnit() { UnitCommand(POD_CMD_ENTER_ACTIVE); }

  void Switch(bool on) {
    Session().RequestRemoteMode(on, ValidPattern(), Generator());
    ASSERT_TRUE(Settle());
  }
};

struct UnitCounts {
  int enters;
  int exits;
  bool generating;
  bool operator==(const UnitCounts&) const = default;
};

void PrintTo(const UnitCounts& c, std::ostream* os) {
  *os << "Enter Active " << c.enters << ", Exit Active " << c.exits
      << (c.generating ? ", generating" : ", idle");
}

TEST_P(SessionRemoteSwitchTest, NeverStartsOrStopsTheUnit) {
  const SwitchCase& c = GetParam();
  if (c.generatingAtStartUp) {
    usb_.WithUnit(0, [this](SimulatedUnit& unit) { return unit.StartStoredRun(clock_.Now()); });
  }
  StartSession();
  if (c.prepare) {
    c.prepare(*this);
  }
  const auto counts = [this] {
    return UnitCounts{UnitCommandCount(POD_CMD_ENTER_ACTIVE), UnitCommandCount(POD_CMD_EXIT_ACTIVE),
                      UnitGenerating()};
  };
  UnitCounts before = counts();

  Switch(true);
  EXPECT_EQ(Session().IsRemoteModeEnabled(), c.switchesOn) << events_.Tail();
  EXPECT_EQ(events_.RemoteFailures().size(), c.switchesOn ? 0U : 1U);
  EXPECT_EQ(counts(), before) << "switching on";
  if (c.whileOn) {
    c.whileOn(*this);
    before = counts();
  }
  Switch(false);
  EXPECT_FALSE(Session().IsRemoteModeEnabled());
  EXPECT_EQ(counts(), before) << "switching off\n" << events_.Tail();
  EXPECT_EQ(Session().RemotePort(), 0);
  EXPECT_TRUE(PollUntil([&] { return Session().State() == c.stateAfter; }, SESSION_WAIT))
      << StateName(Session().State());
  EXPECT_EQ(UnitGenerating(), before.generating);
}

const SwitchCase SWITCH_CASES[] = {
    {.name = "ChangeMode"},
    // A client's run goes on under the operator's Stop.
    {.name = "RunByAClient",
     .whileOn = [](SessionRemoteSwitchTest& test) { test.RunByClient(); },
     .stateAfter = ApplicationStateRun},
    // Switching off must not send the Exit Active that would stop it; the poller adopts it.
    {.name = "StartedAtTheUnitWhileOn",
     .whileOn = [](SessionRemoteSwitchTest& test) { test.StartAtTheUnit(); },
     .stateAfter = ApplicationStateRun},
    {.name = "SetMode",
     .prepare = [](SessionRemoteSwitchTest& test) { test.Set(); },
     .switchesOn = false,
     .stateAfter = ApplicationStateSet},
    {.name = "RunByTheOperator",
     .prepare = [](SessionRemoteSwitchTest& test) { test.Run(); },
     .switchesOn = false,
     .stateAfter = ApplicationStateRun},
    {.name = "RunAdoptedAtStartUp",
     .generatingAtStartUp = true,
     .switchesOn = false,
     .stateAfter = ApplicationStateRun},
};

INSTANTIATE_TEST_SUITE_P(States, SessionRemoteSwitchTest, ::testing::ValuesIn(SWITCH_CASES),
                         CaseName<SwitchCase>);

// ---- A unit with another id ----

struct WrongIdRequest {
  const char* name;
  std::function<void(GenerationSession&, const PulsePattern&, const PulseGenerator&)> request;
};

void PrintTo(const WrongIdRequest& c, std::ostream* os) {
  *os << c.name;
}

class SessionWrongUnitTest : public SessionFixture,
                             public ::testing::WithParamInterface<WrongIdRequest> {};

// Nothing goes to a unit whose id is not the configured one: no signal, no Enter Active, remote
// mode stays off, and a line says why.
TEST_P(SessionWrongUnitTest, SendsNothingAndSaysWhy) {
  StartSession(false);
  ASSERT_FALSE(Status().unitIdMatches);
  const int dataBefore = UnitCommandCount(0);
  const int entersBefore = UnitCommandCount(POD_CMD_ENTER_ACTIVE);
  const std::size_t linesBefore = events_.LineCount();

  GetParam().request(Session(), ValidPattern(), Generator());
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(OwnerDone());
  EXPECT_EQ(UnitCommandCount(0), dataBefore);
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), entersBefore);
  EXPECT_EQ(Session().State(), ApplicationStateChange);
  EXPECT_FALSE(Session().IsRemoteModeEnabled());
  EXPECT_EQ(Session().RemotePort(), 0);
  EXPECT_TRUE(events_.HasLine("id is not the configured pod number", linesBefore))
      << events_.Tail();
  EXPECT_EQ(events_.Notices().size(), 1U);
}

const WrongIdRequest WRONG_ID_REQUESTS[] = {
    {"Set",
     [](GenerationSession& session, const PulsePattern& pattern, const PulseGenerator& generator) {
       session.RequestSet(pattern, generator, ApplicationStateChange);
     }},
    {"RemoteModeOn",
     [](GenerationSession& session, const PulsePattern& pattern, const PulseGenerator& generator) {
       session.RequestRemoteMode(true, pattern, generator);
     }},
    {"RemoteModeUnattended",
     [](GenerationSession& session, const PulsePattern& pattern, const PulseGenerator& generator) {
       session.RequestRemoteModeUnattended(pattern, generator);
     }},
};

INSTANTIATE_TEST_SUITE_P(Requests, SessionWrongUnitTest, ::testing::ValuesIn(WRONG_ID_REQUESTS),
                         CaseName<WrongIdRequest>);

// ---- The real server ----

int Exchange(RemoteClient& client, const std::vector<std::uint8_t>& request) {
  const std::string sent = client.Send(request, 10s);
  if (!sent.empty()) {
    ADD_FAILURE() << sent;
    return -1;
  }
  const RemoteReplyResult reply = client.ReadReply(SESSION_WAIT);
  if (reply.status != RemoteReplyStatus::Received) {
    ADD_FAILURE() << "no reply: " << reply.error;
    return -1;
  }
  return reply.code;
}

// A client of the real server, served by the session: START and STOP reach the unit, and each
// is answered once the unit did it.
TEST_F(SessionFixture, ServesAClientsStartAndStopThroughTheServer) {
  StartSession();
  RemoteMode(true);
  ASSERT_EQ(Session().State(), ApplicationStateSet);
  ASSERT_NE(Session().RemotePort(), 0);
  RemoteClient client;
  ASSERT_EQ(client.Connect("127.0.0.1", Session().RemotePort(), 10s), "");

  EXPECT_EQ(Exchange(client, RemoteClient::StartRequest()), REMOTE_ERROR_NONE) << events_.Tail();
  EXPECT_TRUE(UnitGenerating());
  EXPECT_EQ(Session().State(), ApplicationStateRun);
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), 1);

  EXPECT_EQ(Exchange(client, RemoteClient::StopRequest()), REMOTE_ERROR_NONE) << events_.Tail();
  EXPECT_FALSE(UnitGenerating());
  EXPECT_EQ(Session().State(), ApplicationStateSet);
  client.Close();
}

}  // namespace
