// Connections one after another, stopping wherever the listener thread waits, and bad input.
#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "remote/peer_filter.h"
#include "remote/remote_server_fixture.h"
#include "remote/tcp_port.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Clients are served at once, up to the limit: the next one waits in the backlog until one of
// them has gone.
TEST_F(RemoteServerTest, ClientsAreServedAtOnceUpToTheLimit) {
  server_.SetAccess(PortAccess{asio::ip::address_v4::loopback(), nullptr, 3});
  ASSERT_TRUE(server_.Listen(0));
  app_.state = ApplicationStateChange;
  std::vector<RemoteClient> served(3);
  for (RemoteClient& client : served) {
    Connect(client);
  }
  // The last one asks first: nobody waits for the others' (idle) connections.
  for (auto it = served.rbegin(); it != served.rend(); ++it) {
    EXPECT_EQ(Exchange(*it, RemoteClient::StartRequest()), REMOTE_ERROR_STATE);
  }

  RemoteClient waiting;
  Connect(waiting);  // completes in the system's backlog; nobody reads it yet
  ASSERT_EQ(waiting.Send(RemoteClient::StartRequest(), WAIT), "");
  EXPECT_EQ(waiting.ReadReply(std::chrono::milliseconds(200)).status,
            RemoteReplyStatus::TimedOut);

  served[0].Close();
  const RemoteReplyResult reply = waiting.ReadReply(WAIT);
  ASSERT_EQ(reply.status, RemoteReplyStatus::Received) << reply.error;
  EXPECT_EQ(reply.code, REMOTE_ERROR_STATE);
}

// A peer outside the allowed list is closed at once, with a line naming it, before a byte of
// it is read.
TEST_F(RemoteServerTest, APeerOutsideTheAllowedListIsClosedAtOnce) {
  auto peers = std::make_shared<const PeerFilter>(*PeerFilter::Parse("10.0.0.0/8", nullptr));
  server_.SetAccess(PortAccess{asio::ip::address_v4::loopback(), peers, 8});
  ASSERT_TRUE(server_.Listen(0));
  app_.state = ApplicationStateSet;
  RemoteClient refused;
  Connect(refused);
  ExpectClosedWithoutReply(refused);
  EXPECT_TRUE(app_.WaitForLineContaining(
      "Remote client " + refused.LocalEndpoint() +
          " refused: the address is not in remote_allowed_peers (10.0.0.0/8).",
      WAIT));
  EXPECT_TRUE(app_.Calls().empty());
}

#ifdef __linux__
TEST_F(RemoteServerTest, ListenerThreadCarriesItsName) {
  EXPECT_EQ(RemoteServer::THREAD_NAME, "Remote TCP/IP listener thread");
  // Once a request is answered the thread has named itself; Linux keeps 15 characters.
  EXPECT_EQ(Exchange(RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "Remote TCP/IP l"), names.end());
}
#endif

TEST_F(RemoteServerTest, StopListenDuringAcceptClosesThePort) {
  client_.Close();
  const std::uint16_t port = server_.BoundPort();
  ASSERT_TRUE(FinishesWithin([this] { server_.StopListen(); }, WAIT));
  EXPECT_FALSE(server_.IsRunning());
  EXPECT_EQ(server_.BoundPort(), 0);

  RemoteClient late;
  EXPECT_NE(late.Connect("127.0.0.1", port, WAIT), "");
}

TEST_F(RemoteServerTest, StopListenDuringAReadDropsTheHalfRequest) {
  app_.state = ApplicationStateSet;
  EXPECT_EQ(Exchange(RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
  ASSERT_EQ(client_.Send(Bytes{START, 0}, WAIT), "");

  ASSERT_TRUE(FinishesWithin([this] { server_.StopListen(); }, WAIT));
  ExpectClosedWithoutReply(client_);
  // Only the probing STOPs reached the application.
  EXPECT_THAT(app_.Calls(), ::testing::Each(::testing::Eq("RemoteStart(false)")));
  EXPECT_EQ(app_.state.load(), ApplicationStateSet);
}

TEST_F(RemoteServerTest, StopListenAbandonsAPendingHandOver) {
  app_.state = ApplicationStateSet;
  ui_.Pause();
  ASSERT_EQ(client_.Send(RemoteClient::StartRequest(), WAIT), "");
  ASSERT_TRUE(ui_.WaitForQueued(1, WAIT));

  ASSERT_TRUE(FinishesWithin([this] { server_.StopListen(); }, WAIT));
  ExpectClosedWithoutReply(client_);
  // The audit trail says that the START came and went unanswered.
  EXPECT_EQ(app_.Lines().back(), "Remote client " + client_.LocalEndpoint() +
                                     ": START not answered: the server is stopping.");

  // The abandoned work runs late on the UI thread and must do nothing.
  ui_.Resume();
  ASSERT_TRUE(ui_.RunAndWait([] {}, WAIT));
  // Only the probing STOPs reached the application.
  EXPECT_THAT(app_.Calls(), ::testing::Each(::testing::Eq("RemoteStart(false)")));
  EXPECT_EQ(app_.state.load(), ApplicationStateSet);
}

// The shape that deadlocks without abandonment: the UI thread stops the server while the
// listener thread waits for that same UI thread.
TEST_F(RemoteServerTest, StopListenOnTheUiThreadWhileTheListenerWaitsForIt) {
  app_.state = ApplicationStateSet;
  std::atomic<bool> handOverSeen{false};
  ui_.Post([&] {
    handOverSeen = ui_.WaitForQueued(1, WAIT);
    server_.StopListen();
  });
  ASSERT_EQ(client_.Send(RemoteClient::StartRequest(), WAIT), "");

  ASSERT_TRUE(ui_.RunAndWait([] {}, WAIT)) << "StopListen on the UI thread did not return";
  EXPECT_TRUE(handOverSeen.load());
  ExpectClosedWithoutReply(client_);
  // Only the probing STOPs reached the application.
  EXPECT_THAT(app_.Calls(), ::testing::Each(::testing::Eq("RemoteStart(false)")));
  EXPECT_FALSE(server_.IsRunning());
}

TEST_F(RemoteServerTest, ListenAgainServesOnTheNewPort) {
  ASSERT_TRUE(server_.Listen(0));  // stops the running server first
  ExpectClosedWithoutReply(client_);

  RemoteClient next;
  Connect(next);
  EXPECT_EQ(Exchange(next, RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
}

TEST_F(RemoteServerTest, OverlongLoadEndsTheConnectionUnread) {
  app_.state = ApplicationStateSet;
  ASSERT_EQ(client_.Send(Bytes{LOAD, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}, WAIT), "");
  ExpectClosedWithoutReply(client_);
  EXPECT_TRUE(app_.WaitForLineContaining("longer than the limit of 32768 bytes", WAIT));

  RemoteClient next;
  Connect(next);
  EXPECT_EQ(Exchange(next, RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
  // Only the probing STOPs reached the application.
  EXPECT_THAT(app_.Calls(), ::testing::Each(::testing::Eq("RemoteStart(false)")));
}

TEST_F(RemoteServerTest, LoadAtTheLengthLimitIsRead) {
  const std::string longest(MAX_REMOTE_PATH_LEN, 'p');
  app_.loadResult = 1;
  EXPECT_EQ(Exchange(RemoteClient::LoadRequest(longest)), REMOTE_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(app_.Calls(), std::vector<std::string>{"RemoteLoadFile(" + longest + ")"});
}

struct CutShortCase {
  std::string name;
  ApplicationState state;  // one in which the complete request would call the application
  Bytes bytes;
};

class CutShortRequestTest : public RemoteServerTest,
                            public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(CutShortRequestTest, IsDroppedNotCarriedOut) {
  app_.state = GetParam().state;
  ASSERT_EQ(client_.Send(GetParam().bytes, WAIT), "");
  client_.ShutdownSend();

  ExpectClosedWithoutReply(client_);
  EXPECT_TRUE(app_.WaitForLineContaining("cut short", WAIT));
  // Only the probing STOPs reached the application.
  EXPECT_THAT(app_.Calls(), ::testing::Each(::testing::Eq("RemoteStart(false)")));
  EXPECT_EQ(app_.state.load(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, CutShortRequestTest,
    ::testing::Values(CutShortCase{"Start", ApplicationStateSet, {START, 0, 0}},
                      CutShortCase{"Stop", ApplicationStateRun, {STOP}},
                      CutShortCase{"LoadLength", ApplicationStateChange, {LOAD, 5, 0}},
                      CutShortCase{"LoadPath", ApplicationStateChange, {LOAD, 4, 0, 0, 0, 'a'}}),
    [](const ::testing::TestParamInfo<CutShortCase>& param) { return param.param.name; });

TEST_F(RemoteServerTest, ErrorOfAnOperationEndsOnlyThatConnection) {
  app_.FailLoadWith("settings folder unreadable");
  ASSERT_EQ(client_.Send(RemoteClient::LoadRequest("x.ksf"), WAIT), "");
  ExpectClosedWithoutReply(client_);
  EXPECT_TRUE(app_.WaitForLineContaining("settings folder unreadable", WAIT));

  RemoteClient next;
  Connect(next);
  EXPECT_EQ(Exchange(next, RemoteClient::StartRequest()), REMOTE_ERROR_STATE);
}

TEST_F(RemoteServerTest, RemoteModeSwitchedOffEndsTheListenerThread) {
  app_.remoteMode = false;
  ASSERT_EQ(client_.Send(RemoteClient::StopRequest(), WAIT), "");
  // A read already waiting when the switch went off still serves this request; after it the
  // listener stops.
  RemoteReplyResult reply = client_.ReadReply(WAIT);
  if (reply.status == RemoteReplyStatus::Received) {
    reply = client_.ReadReply(WAIT);
  }
  EXPECT_EQ(reply.status, RemoteReplyStatus::Closed);

  RemoteClient late;
  EXPECT_NE(late.Connect("127.0.0.1", server_.BoundPort(), WAIT), "") << "port still open";
  // Only the probing STOPs reached the application.
  EXPECT_THAT(app_.Calls(), ::testing::Each(::testing::Eq("RemoteStart(false)")));
}

TEST(RemoteServerListen, PortInUseLeavesTheServerOff) {
  asio::io_context io;
  asio::ip::tcp::acceptor taken(io, asio::ip::tcp::endpoint(asio::ip::tcp::v4(), 0));
  const std::uint16_t port = taken.local_endpoint().port();

  FakeUiThread ui;
  ScriptedRemoteApplication app(ui);
  RemoteServer server(app);
  EXPECT_FALSE(server.Listen(port));
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(app.Lines(),
            std::vector<std::string>{"Cannot listen for remote control on port " +
                                     std::to_string(port) + ": Address already in use"});
}

TEST(RemoteServerListen, PortAbove65535LeavesTheServerOff) {
  FakeUiThread ui;
  ScriptedRemoteApplication app(ui);
  RemoteServer server(app);
  EXPECT_FALSE(server.Listen(65536));
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(app.Lines(), std::vector<std::string>{"Cannot listen for remote control on port "
                                                  "65536: the port must be 65535 or lower."});
}

}  // namespace
