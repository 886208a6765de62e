// The instrument port on the session: what its clients read follows the session, LOAD, STARt
// and STOP reach the unit with the errors a script can act on, and the run of a client that
// vanishes is stopped when the configuration asks for it.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "pattern/sha256.h"
#include "remote/remote_client.h"
#include "session_test_support.h"
#include "support/line_client.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;

class SessionInstrumentTest : public SessionFixture {
 protected:
  GenerationSession& StartWithInstrumentPort(bool stopOnDisconnect = false) {
    GenerationSession& session =
        StartSession(true, [stopOnDisconnect](GenerationSession::Options& options) {
          options.instrumentPortEnabled = true;
          options.instrumentPort = 0;
          options.bindAddress = "127.0.0.1";
          options.stopOnDisconnect = stopOnDisconnect;
        });
    EXPECT_NE(session.InstrumentPort(), 0) << events_.Tail();
    return session;
  }

  void Connect(LineClient& client) {
    ASSERT_EQ(client.Connect(Session().InstrumentPort()), "");
  }

  // Sends a command, waits until it was carried out and returns the error it queued.
  static std::string Command(LineClient& client, const std::string& line) {
    client.Send(line + "\n");
    EXPECT_EQ(client.Query("*OPC?"), "1") << line;
    return client.Query("SYST:ERR?");
  }

  // Waits for the message line the port writes once a connection has ended, and for what the
  // session queued on hearing of it.
  bool Disconnected(LineClient& client, const std::string& peer) {
    client.Close();
    return PollUntil(
               [&] { return events_.HasLine("Instrument client " + peer + " disconnected."); },
               SESSION_WAIT) &&
           Settle();
  }

  // A settings file of the pattern with the start-up generator's settings.
  std::string SaveSettings(const std::string& name, const PulsePattern& pattern) {
    const NumberFormat format = NumberFormat::Current();
    const PulseGenerator generator = Generator();
    const auto path = dir_ / name;
    SettingsFile::Save(
        path, pattern, [&](pugi::xml_node node) { generator.WriteSettings(node, format); },
        format);
    return path.string();
  }

  // The next event of the client's kind and detail, within a few events.
  static bool NextEventIs(LineClient& client, const std::string& kindAndDetail) {
    for (int i = 0; i < 10; ++i) {
      const std::string event = client.Query("EVENt? 10");
      if (event.find(kindAndDetail) != std::string::npos) {
        return true;
      }
      if (event.starts_with("0,NONE")) {
        return false;
      }
    }
    return false;
  }

  ScratchDir dir_;
};

TEST_F(SessionInstrumentTest, ClientsReadAndDriveTheRunTheSessionOwns) {
  StartWithInstrumentPort();
  LineClient client;
  Connect(client);
  EXPECT_EQ(client.Query("*IDN?").rfind("KORVENT,KORVENT,1,", 0), 0U);
  EXPECT_EQ(client.Query("STATe?"), "CHANGE");
  EXPECT_EQ(client.Query("SETTings:HASH?"), "NONE");
  // Outside remote mode a client may look and stop, nothing more.
  EXPECT_EQ(Command(client, "STARt").rfind("-221,", 0), 0U);
  EXPECT_EQ(Command(client, "LOAD \"x.ksf\"").rfind("-221,", 0), 0U);
  EXPECT_FALSE(UnitGenerating());

  RemoteMode(true);
  EXPECT_EQ(client.Query("stat?"), "SET");
  PulseGenerator generator = Generator();
  const SignalBuffer given = generator.BuildSignalBuffer(ValidPattern());
  EXPECT_EQ(client.Query("SETT:HASH?"), Sha256Hex(given));
  EXPECT_EQ(client.Query("SETT:REV?"), std::to_string(Status().settingsRevision));

  EXPECT_EQ(Command(client, "STAR"), "0,\"No error\"") << events_.Tail();
  EXPECT_TRUE(UnitGenerating());
  EXPECT_EQ(client.Query("STATe?"), "RUN");
  EXPECT_TRUE(NextEventIs(client, ",STATE,\"RUN\"")) << events_.Tail();

  // Stopping is always allowed, also once remote mode is off again.
  RemoteMode(false);
  EXPECT_EQ(Command(client, "STOP"), "0,\"No error\"") << events_.Tail();
  EXPECT_FALSE(UnitGenerating());
  EXPECT_EQ(client.Query("WAIT? SET,30"), "1") << events_.Tail();
}

// A port taken by another program costs one line; the session runs on without it.
TEST_F(SessionInstrumentTest, APortInUseWritesOneLineAndTheRestRuns) {
  asio::io_context io;
  asio::ip::tcp::acceptor taken(io, {asio::ip::address_v4::loopback(), 0});
  const std::uint16_t port = taken.local_endpoint().port();
  StartSession(true, [port](GenerationSession::Options& options) {
    options.instrumentPortEnabled = true;
    options.instrumentPort = port;
    options.bindAddress = "127.0.0.1";
  });
  EXPECT_EQ(Session().InstrumentPort(), 0);
  EXPECT_TRUE(events_.HasLine("Cannot open the instrument port " + std::to_string(port) + ": "))
      << events_.Tail();
  SetValid();
  OperatorRun();
  EXPECT_TRUE(UnitGenerating());
}

// LOAD of each kind of file: the error a script gets, and what the unit was given.
TEST_F(SessionInstrumentTest, LoadAnswersWithTheErrorAScriptCanActOn) {
  StartWithInstrumentPort();
  RemoteMode(true);
  LineClient client;
  Connect(client);
  const std::string good = SaveSettings("good.ksf", ValidPattern());
  const std::string empty = SaveSettings("empty.ksf", PulsePattern::CreateDefault(NUM_CHANNELS));
  const std::string garbage = dir_.Write("garbage.ksf", "not a settings file").string();
  const struct {
    std::string path;
    std::string errorStart;  // of SYST:ERR?'s answer
    std::string stateAfter;
  } cases[] = {
      {good, "0,\"No error\"", "SET"},
      {(dir_ / "missing.ksf").string(), "-256,", "CHANGE"},
      {garbage, "-221,\"Settings conflict; not a valid settings file", "CHANGE"},
      // The checks' refusal comes with the violation catalogue's number and message.
      {empty, "201,\"Empty signal buffer.", "CHANGE"},
      {good, "0,\"No error\"", "SET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Command(client, "LOAD \"" + c.path + "\"").rfind(c.errorStart, 0), 0U)
        << events_.Tail();
    EXPECT_EQ(client.Query("STATe?"), c.stateAfter);
  }
  // A run does not take a LOAD.
  EXPECT_EQ(Command(client, "STARt"), "0,\"No error\"");
  EXPECT_EQ(Command(client, "LOAD \"" + good + "\"").rfind("-221,", 0), 0U);
  EXPECT_TRUE(UnitGenerating());
}

// remote_stop_on_disconnect: only the end of the connection whose START began the run stops it.
struct DisconnectCase {
  const char* name;
  bool stopOnDisconnect;
  bool operatorStarts;      // else the first client's STARt
  bool firstClientLeaves;   // else the second client leaves
  bool stopped;
};

void PrintTo(const DisconnectCase& c, std::ostream* os) {
  *os << c.name;
}

class SessionDisconnectTest : public SessionInstrumentTest,
                              public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(SessionDisconnectTest, StopsOnlyTheRunOfTheClientThatLeft) {
  const DisconnectCase& c = GetParam();
  StartWithInstrumentPort(c.stopOnDisconnect);
  LineClient first;
  LineClient second;
  Connect(first);
  Connect(second);
  if (c.operatorStarts) {
    SetValid();
    OperatorRun();
  } else {
    RemoteMode(true);
    ASSERT_EQ(Command(first, "STARt"), "0,\"No error\"") << events_.Tail();
  }
  ASSERT_TRUE(UnitGenerating());
  // The peers as the port names them: each client's own address.
  const std::string firstPeer = first.LocalEndpoint();
  const std::string secondPeer = second.LocalEndpoint();
  ASSERT_TRUE(c.firstClientLeaves ? Disconnected(first, firstPeer)
                                  : Disconnected(second, secondPeer))
      << events_.Tail();
  if (c.stopped) {
    EXPECT_TRUE(PollUntil([this] { return !UnitGenerating(); }, SESSION_WAIT));
    EXPECT_TRUE(events_.HasLine("that started the run has disconnected")) << events_.Tail();
  } else {
    EXPECT_TRUE(UnitGenerating());
    EXPECT_FALSE(events_.HasLine("that started the run has disconnected"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionDisconnectTest,
    ::testing::Values(DisconnectCase{"TheStartingClientLeaves", true, false, true, true},
                      DisconnectCase{"AnotherClientLeaves", true, false, false, false},
                      DisconnectCase{"SwitchedOff", false, false, true, false},
                      DisconnectCase{"TheOperatorsRun", true, true, true, false}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
