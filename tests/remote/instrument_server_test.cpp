// The instrument port end to end: a real server on loopback, real TCP clients, a scripted
// application. The parser and the error queue on their own are tested in
// instrument_protocol_test.cpp; here it is what a client sees.
#include "remote/instrument_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pattern/constants.h"
#include "remote/client_request_queue.h"
#include "remote/instrument_connection.h"
#include "remote/peer_filter.h"
#include "remote/scripted_instrument_application.h"
#include "support/line_client.h"

namespace {

using asio::ip::tcp;

// Upper bound of every wait in these tests; only a broken server comes near it.
constexpr std::chrono::milliseconds WAIT{10000};

const std::string NO_ERROR_ANSWER = "0,\"No error\"";

// Counts the connections the server has ended, for tests that wait for one to go.
class EndedConnections {
 public:
  void Add() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }

  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, WAIT, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

constexpr std::int64_t UNIT_ID = 4711;

std::string LimitsOf(int channel) {
  return "dc=0." + std::to_string(channel) + ",hs_dc=0.02,tc=" + std::to_string(10 * channel);
}

// A server on an ephemeral port with its own request thread and a scripted application in the
// Set state with channels 1 to 8, and one connected client.
class InstrumentServerTest : public ::testing::Test {
 protected:
  InstrumentServerTest() {
    app_.SetSnapshot({RunState::Set, 42, 17, UNIT_ID});
    app_.SetSettingsHash(std::string(64, 'c'));
    for (int channel = 1; channel <= 8; ++channel) {
      app_.SetChannelLimits(channel, LimitsOf(channel));
    }
  }

  void SetUp() override {
    server_.SetConnectionEnded([this](const RemoteClientId&) { ended_.Add(); });
    ASSERT_TRUE(server_.Listen(0));
    ASSERT_NE(server_.BoundPort(), 0);
    Connect(client_);
  }

  // A test that fails while an operation is held must not leave the server's teardown waiting
  // for it.
  void TearDown() override { app_.ReleaseOperations(); }

  void Connect(LineClient& client) { ASSERT_EQ(client.Connect(server_.BoundPort()), ""); }

  // Once a connection has answered, the server has taken it: it sees the events from now on.
  static void ExpectServed(LineClient& client) { ASSERT_EQ(client.Query("*OPC?"), "1"); }

  ScriptedInstrumentApplication app_;
  // Before the server: its network thread counts the connections it ends until it has stopped.
  EndedConnections ended_;
  ClientRequestQueue requests_;
  InstrumentServer server_{app_, requests_};
  LineClient client_;
};

// ---- Queries ----------------------------------------------------------------------------------

struct QueryCase {
  const char* name;
  std::string line;
  std::string answer;
};

void PrintTo(const QueryCase& row, std::ostream* out) {
  *out << row.name;
}

class InstrumentQueryTest : public InstrumentServerTest,
                            public ::testing::WithParamInterface<QueryCase> {};

TEST_P(InstrumentQueryTest, IsAnsweredWithOneLineAndQueuesNoError) {
  EXPECT_EQ(client_.Query(GetParam().line), GetParam().answer);
  EXPECT_EQ(client_.Query("SYSTem:ERRor?"), NO_ERROR_ANSWER);
}

const std::string IDN = "KORVENT,KORVENT,4711," + std::string(SOFTWARE_VERSION_STR);

INSTANTIATE_TEST_SUITE_P(
    Answers, InstrumentQueryTest,
    ::testing::Values(
        QueryCase{"Idn", "*IDN?", IDN}, QueryCase{"IdnLowerCase", "*idn?", IDN},
        QueryCase{"IdnCrLfAndBlanks", "  *IDN?\t \r", IDN}, QueryCase{"StateLong", "STATe?", "SET"},
        QueryCase{"StateShortLower", "stat?", "SET"}, QueryCase{"Cooling", "COOLing?", "42"},
        QueryCase{"CoolingShort", "COOL?", "42"}, QueryCase{"Revision", "SETTings:REVision?", "17"},
        QueryCase{"RevisionShortMixed", "sett:Rev?", "17"},
        QueryCase{"Hash", "SETTings:HASH?", std::string(64, 'c')},
        QueryCase{"Limits", "CHANnel3:LIMits?", LimitsOf(3)},
        QueryCase{"LimitsShortLower", "chan8:lim?", LimitsOf(8)},
        QueryCase{"LimitsSuffixLeftOutIsOne", "CHAN:LIM?", LimitsOf(1)},
        QueryCase{"ErrorEmpty", "SYSTem:ERRor:NEXT?", NO_ERROR_ANSWER},
        QueryCase{"Opc", "*OPC?", "1"}, QueryCase{"WaitForTheStateItIsIn", "WAIT? set,0", "1"},
        QueryCase{"WaitRunsOut", "WAIT? RUN,0.2", "0"},
        QueryCase{"EventRunsOut", "EVENt? 0.1", "0,NONE,\"\""}),
    [](const ::testing::TestParamInfo<QueryCase>& param) { return param.param.name; });

// Every answer is read when asked, never kept from an earlier one.
TEST_F(InstrumentServerTest, AnswersFollowTheApplication) {
  const std::pair<RunState, const char*> states[] = {
      {RunState::Change, "CHANGE"},     {RunState::Set, "SET"},
      {RunState::Run, "RUN"},           {RunState::Cooling, "COOLING"},
      {RunState::Stopping, "STOPPING"}, {RunState::Unknown, "UNKNOWN"},
  };
  for (const auto& [state, word] : states) {
    app_.SetSnapshot({state, 0, 17, UNIT_ID});
    EXPECT_EQ(client_.Query("STATe?"), word);
  }
  app_.SetSettingsHash(std::nullopt);
  EXPECT_EQ(client_.Query("SETTings:HASH?"), "NONE");
  app_.SetSnapshot({RunState::Change, 0, 18, 0});
  EXPECT_EQ(client_.Query("SETT:REV?"), "18");
  EXPECT_EQ(client_.Query("*IDN?"), "KORVENT,KORVENT,0," + std::string(SOFTWARE_VERSION_STR));
}

// A settings file has line ends of its own: only its length says where the answer ends.
TEST_F(InstrumentServerTest, SettingsComeAsABlockOfTheirLength) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<settings>\n";
  while (text.size() < 5000) {
    text += "  <channel note=\"#9 \n\n ;\" value=\"1\"/>\n";
  }
  text += "</settings>";  // no line end of its own
  app_.SetSettingsText(text);
  ASSERT_TRUE(client_.Send("SETTings?\n"));
  EXPECT_EQ(client_.ReadBlock(), text);
  EXPECT_EQ(client_.Query("*IDN?"), IDN) << "the block's end was misread";

  app_.SetSettingsText("");
  EXPECT_EQ(client_.Query("sett?"), "#10");
}

// Lines sent far ahead of their answers: reading pauses once the read-ahead is full and
// resumes as answers leave, and none is lost or reordered. The lines are padded with blanks so
// that the read-ahead fills over several reads, not within the first one.
TEST_F(InstrumentServerTest, LinesSentAheadBeyondTheReadAheadAreAnsweredInOrder) {
  constexpr std::size_t LINE_BYTES = 100;
  std::string burst;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 4 * InstrumentConnection::MAX_PENDING_LINES; ++i) {
    const int channel = 1 + static_cast<int>(i % 8);
    std::string line = "CHAN" + std::to_string(channel) + ":LIM?";
    line.resize(LINE_BYTES - 1, ' ');
    burst += line + "\n";
    expected.push_back(LimitsOf(channel));
  }
  ASSERT_TRUE(client_.Send(burst));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::optional<std::string> answer = client_.ReadLine();
    ASSERT_EQ(answer, expected[i]) << "answer " << i;
  }
}

// A client that sends its lines and closes its sending side (as `nc -N` does) gets every
// answer before the connection ends.
TEST_F(InstrumentServerTest, LinesSentBeforeTheClientsSideClosedAreAllAnswered) {
  ASSERT_TRUE(client_.Send("*IDN?\nSTATe?\nCOOL?\nSETT:REV?\nSTAT"));
  client_.ShutdownSending();
  EXPECT_EQ(client_.ReadLine(), IDN);
  EXPECT_TRUE(client_.ReadLine().has_value());
  EXPECT_TRUE(client_.ReadLine().has_value());
  EXPECT_TRUE(client_.ReadLine().has_value());
  // The unfinished last line is not carried out; the server ends the connection.
  EXPECT_TRUE(client_.WaitClosed());
}

// ---- Errors -----------------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::string line;  // without its LF
  std::string error;
};

void PrintTo(const ErrorCase& row, std::ostream* out) {
  *out << row.name;
}

class InstrumentErrorTest : public InstrumentServerTest,
                            public ::testing::WithParamInterface<ErrorCase> {};

// The line is not answered; its one error goes to its own connection's queue, and the
// connection goes on.
TEST_P(InstrumentErrorTest, GoesToTheConnectionsOwnQueueAndTheConnectionGoesOn) {
  LineClient other;
  Connect(other);
  ASSERT_TRUE(client_.Send(GetParam().line + "\n"));
  EXPECT_EQ(client_.Query("SYST:ERR?"), GetParam().error);
  EXPECT_EQ(client_.Query("SYST:ERR?"), NO_ERROR_ANSWER);
  EXPECT_EQ(other.Query("SYST:ERR?"), NO_ERROR_ANSWER);
  EXPECT_EQ(client_.Query("*IDN?"), IDN);
}

const std::string NOT_A_STATE =
    "-224,\"Illegal parameter value; a state is one of CHANGE, SET, RUN, COOLING, STOPPING, "
    "UNKNOWN\"";
const std::string SECONDS_OUT_OF_RANGE = "-222,\"Data out of range; seconds from 0 to 3600\"";

INSTANTIATE_TEST_SUITE_P(
    Refused, InstrumentErrorTest,
    ::testing::Values(
        ErrorCase{"NoSuchChannel", "CHAN9:LIM?",
                  "-114,\"Header suffix out of range; no channel 9\""},
        ErrorCase{"ChannelZero", "CHANnel0:LIMits?",
                  "-114,\"Header suffix out of range; no channel 0\""},
        ErrorCase{"UnknownHeader", "FOO?", "-113,\"Undefined header; FOO?\""},
        ErrorCase{"WaitForNoState", "WAIT? RUNNING,5", NOT_A_STATE},
        ErrorCase{"WaitTooLong", "WAIT? RUN,3601", SECONDS_OUT_OF_RANGE},
        ErrorCase{"EventTooLong", "EVENt? 3600.5", SECONDS_OUT_OF_RANGE},
        ErrorCase{"NotAscii", "STAT\xC3\xA4?", "-100,\"Command error; the line is not ASCII\""},
        ErrorCase{"LongerThan64KiB", "*IDN?" + std::string(InstrumentLineReader::MAX_LINE, ' '),
                  "-100,\"Command error; line longer than 65536 bytes\""}),
    [](const ::testing::TestParamInfo<ErrorCase>& param) { return param.param.name; });

TEST_F(InstrumentServerTest, TheQueueOverflowsAfterSixteenErrorsAndClsEmptiesIt) {
  std::string burst;
  for (int i = 1; i <= 17; ++i) {
    burst += "BAD" + std::to_string(i) + "\n";
  }
  ASSERT_TRUE(client_.Send(burst));
  for (int i = 1; i <= 15; ++i) {
    EXPECT_EQ(client_.Query("SYST:ERR?"),
              "-113,\"Undefined header; BAD" + std::to_string(i) + "\"");
  }
  EXPECT_EQ(client_.Query("SYST:ERR?"), "-350,\"Queue overflow\"");
  EXPECT_EQ(client_.Query("SYST:ERR?"), NO_ERROR_ANSWER);

  ASSERT_TRUE(client_.Send("BAD\nCHAN9:LIM?\n*CLS\n"));
  EXPECT_EQ(client_.Query("SYST:ERR?"), NO_ERROR_ANSWER);
}

// ---- LOAD, STARt, STOP ------------------------------------------------------------------------

using Outcome = ScriptedInstrumentApplication::Outcome;

struct RequestCase {
  const char* name;
  std::string line;
  void (ScriptedInstrumentApplication::*script)(Outcome);
  Outcome outcome;
  std::string call;   // as the application recorded it
  std::string error;  // SYSTem:ERRor? afterwards
  std::string audit;  // the message-window line after the client's address
};

void PrintTo(const RequestCase& row, std::ostream* out) {
  *out << row.name;
}

class InstrumentRequestTest : public InstrumentServerTest,
                              public ::testing::WithParamInterface<RequestCase> {};

// The request is carried out once, the next line waits for it, and what the application said
// is queued as it said it and written to the message window.
TEST_P(InstrumentRequestTest, ComesBackAsTheApplicationAnswered) {
  (app_.*GetParam().script)(GetParam().outcome);
  ASSERT_TRUE(client_.Send(GetParam().line + "\n"));
  EXPECT_EQ(client_.Query("*OPC?"), "1");
  EXPECT_EQ(app_.Calls(), std::vector<std::string>{GetParam().call});
  EXPECT_EQ(client_.Query("SYST:ERR?"), GetParam().error);
  EXPECT_THAT(app_.Lines(), ::testing::Contains("Instrument client " + client_.LocalEndpoint() +
                                                ": " + GetParam().audit));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, InstrumentRequestTest,
    ::testing::Values(
        RequestCase{"StopDone",
                    "STOP",
                    &ScriptedInstrumentApplication::SetStopOutcome,
                    {},
                    "Stop",
                    NO_ERROR_ANSWER,
                    "STOP done."},
        RequestCase{"StartOutsideRemoteMode",
                    "STARt",
                    &ScriptedInstrumentApplication::SetStartOutcome,
                    {MakeInstrumentError(INSTRUMENT_SETTINGS_CONFLICT, "remote mode is off"), ""},
                    "Start",
                    "-221,\"Settings conflict; remote mode is off\"",
                    "STARt refused: -221, Settings conflict; remote mode is off"},
        RequestCase{"LoadRefusedBySafetyCheck",
                    "LOAD \"/lab/it\"\"s hot.ksf\"",
                    &ScriptedInstrumentApplication::SetLoadOutcome,
                    {InstrumentError{8, "channel 3: duty cycle above 10 %"}, ""},
                    "Load(/lab/it\"s hot.ksf)",
                    "8,\"channel 3: duty cycle above 10 %\"",
                    "LOAD \"/lab/it\"\"s hot.ksf\" refused: 8, channel 3: duty cycle above 10 %"},
        RequestCase{"LoadDone",
                    "load '/lab/a b.ksf'",
                    &ScriptedInstrumentApplication::SetLoadOutcome,
                    {},
                    "Load(/lab/a b.ksf)",
                    NO_ERROR_ANSWER,
                    "LOAD \"/lab/a b.ksf\" done."},
        RequestCase{"StopThrows", "STOP", &ScriptedInstrumentApplication::SetStopOutcome,
                    Outcome{std::nullopt, "USB device vanished"}, "Stop",
                    "-240,\"Hardware error; USB device vanished\"",
                    "STOP refused: -240, Hardware error; USB device vanished"}),
    [](const ::testing::TestParamInfo<RequestCase>& param) { return param.param.name; });

// One connection's lines are carried out one after another, so its *OPC? answers only once the
// STARt before it has returned; no other connection waits for that.
TEST_F(InstrumentServerTest, OpcWaitsForAHeldStartWhileOtherConnectionsAreServed) {
  app_.HoldOperations();
  ASSERT_TRUE(client_.Send("STARt\n*OPC?\n"));
  ASSERT_TRUE(app_.WaitForHeldOperation(WAIT));

  LineClient other;
  Connect(other);
  EXPECT_EQ(other.Query("STATe?"), "SET");
  EXPECT_EQ(other.Query("WAIT? SET,1"), "1");
  EXPECT_TRUE(client_.NothingArrived()) << "*OPC? answered while STARt was held";
  EXPECT_TRUE(app_.Calls().empty());

  app_.ReleaseOperations();
  EXPECT_EQ(client_.ReadLine(), "1");
  EXPECT_EQ(app_.Calls(), std::vector<std::string>{"Start"});
}

// ---- WAIT? and EVENt? -------------------------------------------------------------------------

TEST_F(InstrumentServerTest, WaitAnswersWhenTheStateComesNotOnOtherChanges) {
  ExpectServed(client_);
  std::uint64_t looks = app_.Looks();
  ASSERT_TRUE(client_.Send("WAIT? RUN,5\n"));
  // Once it has read the snapshot, the wait can only learn of a change through the event log.
  ASSERT_TRUE(app_.WaitForLooksAbove(looks, WAIT));

  looks = app_.Looks();
  app_.ChangeState(RunState::Stopping);
  ASSERT_TRUE(app_.WaitForLooksAbove(looks, WAIT));
  EXPECT_TRUE(client_.NothingArrived()) << "answered for another state";

  app_.ChangeState(RunState::Run);
  EXPECT_EQ(client_.ReadLine(), "1");
}

// Each connection reads the events from the moment it opened, one per EVENt?, in order.
TEST_F(InstrumentServerTest, EventAnswersTheEventsAfterTheConnectionOpened) {
  ExpectServed(client_);
  const std::uint64_t settings = app_.Events().Append("SETTINGS", "17");
  LineClient late;
  Connect(late);
  ExpectServed(late);
  const std::uint64_t run = app_.Events().Append("STATE", "RUN");
  const std::uint64_t refused = app_.Events().Append("REFUSED", "say \"no\"");

  EXPECT_EQ(late.Query("EVENt? 5"), std::to_string(run) + ",STATE,\"RUN\"");
  EXPECT_EQ(late.Query("EVENt? 5"), std::to_string(refused) + ",REFUSED,\"say \"\"no\"\"\"");
  EXPECT_EQ(late.Query("EVENt? 0"), "0,NONE,\"\"");
  EXPECT_EQ(client_.Query("EVENt? 5"), std::to_string(settings) + ",SETTINGS,\"17\"");
  EXPECT_EQ(client_.Query("EVENt? 5"), std::to_string(run) + ",STATE,\"RUN\"");
}

TEST_F(InstrumentServerTest, EventWaitsForTheNextEvent) {
  ExpectServed(client_);
  const std::uint64_t looks = app_.Looks();
  ASSERT_TRUE(client_.Send("EVENt? 5\n*IDN?\n"));
  // The wait has looked for an event: the next one has to wake it.
  ASSERT_TRUE(app_.WaitForLooksAbove(looks, WAIT));
  const std::uint64_t lost = app_.Events().Append("LINK_LOST", "");
  EXPECT_EQ(client_.ReadLine(), std::to_string(lost) + ",LINK_LOST,\"\"");
  EXPECT_EQ(client_.ReadLine(), IDN);
}

// ---- Clients that vanish ----------------------------------------------------------------------

struct VanishCase {
  const char* name;
  std::string bytes;  // what the client sent before it went
  bool held;          // the request it sent is held in the application
};

void PrintTo(const VanishCase& row, std::ostream* out) {
  *out << row.name;
}

class InstrumentVanishTest : public InstrumentServerTest,
                             public ::testing::WithParamInterface<VanishCase> {};

// The server ends the connection, later events and the held request's end find nothing to
// answer, and the next client is served (the sanitizer builds see what is touched after it
// went).
TEST_P(InstrumentVanishTest, LeavesTheServerServing) {
  if (GetParam().held) {
    app_.HoldOperations();
  }
  ExpectServed(client_);
  const std::uint64_t looks = app_.Looks();
  ASSERT_TRUE(client_.Send(GetParam().bytes));
  if (GetParam().held) {
    ASSERT_TRUE(app_.WaitForHeldOperation(WAIT));
  } else if (GetParam().bytes.ends_with('\n')) {
    ASSERT_TRUE(app_.WaitForLooksAbove(looks, WAIT));
  }
  const std::string peer = client_.LocalEndpoint();
  client_.Close();
  if (!GetParam().held) {
    ASSERT_TRUE(ended_.WaitFor(1));
  }
  // A request under way is carried out to its end before the connection ends.
  app_.ReleaseOperations();
  ASSERT_TRUE(ended_.WaitFor(1));
  app_.ChangeState(RunState::Run);
  app_.Events().Append("STATE", "RUN");
  LineClient next;
  Connect(next);
  EXPECT_EQ(next.Query("STATe?"), "RUN");
  ASSERT_TRUE(next.Send("STOP\n"));
  EXPECT_EQ(next.Query("*OPC?"), "1");
  if (GetParam().held) {
    EXPECT_EQ(app_.Calls(), (std::vector<std::string>{"Start", "Stop"}));
    // Carried out for a client that had gone: the message window still says so.
    EXPECT_THAT(app_.Lines(), ::testing::Contains("Instrument client " + peer + ": STARt done."));
  } else {
    EXPECT_EQ(app_.Calls(), std::vector<std::string>{"Stop"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Midway, InstrumentVanishTest,
    ::testing::Values(VanishCase{"InAWait", "WAIT? RUN,5\n", false},
                      VanishCase{"InAnEventWait", "EVENt? 5\nSTAT?\n", false},
                      VanishCase{"DuringAHeldStart", "STARt\n*IDN?\n", true},
                      VanishCase{"InALongLine", std::string(40000, 'A'), false}),
    [](const ::testing::TestParamInfo<VanishCase>& param) { return param.param.name; });

// ---- Access -----------------------------------------------------------------------------------

// The binary port's limit and filter are tested with it; the instrument port shares them.
TEST_F(InstrumentServerTest, PeersOutsideTheAllowedListAreClosedUnread) {
  const auto only = [](std::string_view list) {
    return std::make_shared<const PeerFilter>(*PeerFilter::Parse(list, nullptr));
  };
  server_.SetAccess(PortAccess{asio::ip::address_v4::loopback(), only("10.0.0.0/8"), 8});
  ASSERT_TRUE(server_.Listen(0));
  LineClient refused;
  Connect(refused);
  EXPECT_TRUE(refused.WaitClosed());
  EXPECT_TRUE(app_.WaitForLineContaining(
      "Instrument client " + refused.LocalEndpoint() +
          " refused: the address is not in remote_allowed_peers (10.0.0.0/8).",
      WAIT));

  server_.SetAccess(PortAccess{asio::ip::address_v4::loopback(), only("127.0.0.1"), 8});
  ASSERT_TRUE(server_.Listen(0));
  LineClient allowed;
  Connect(allowed);
  EXPECT_EQ(allowed.Query("*IDN?"), IDN);
}

}  // namespace
