// Connections that keep the server waiting: the idle deadline and TCP keep-alive.
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/remote_server_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

class RemoteIdleTest : public RemoteServerTest {
 protected:
  // Listens again on a new port with a short idle deadline (the fixture's client is closed).
  void ListenWithIdleTimeout(milliseconds timeout) {
    server_.SetIdleTimeout(timeout);
    ASSERT_TRUE(server_.Listen(0));
  }

  std::size_t LinesContaining(const std::string& part) const {
    std::size_t count = 0;
    for (const std::string& line : app_.Lines()) {
      count += line.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
  }
};

// A client that stops inside a request is closed after the deadline; the others are served
// meanwhile, without waiting for it.
TEST_F(RemoteIdleTest, SilentClientInsideARequestIsClosedWhileOthersAreServed) {
  ListenWithIdleTimeout(milliseconds(300));
  app_.state = ApplicationStateSet;
  // Half a START, a LOAD whose path stops after one byte.
  const std::vector<Bytes> silences = {{START, 0}, {LOAD, 5, 0, 0, 0, 'a'}};
  for (std::size_t i = 0; i < silences.size(); ++i) {
    SCOPED_TRACE(i);
    RemoteClient silent;
    Connect(silent);
    ASSERT_EQ(silent.Send(silences[i], WAIT), "");
    RemoteClient next;
    Connect(next);
    EXPECT_EQ(Exchange(next, RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
    ExpectClosedWithoutReply(silent);
    EXPECT_EQ(LinesContaining("idle for 300 ms inside a request; connection closed."), i + 1);
  }
  // The cut requests were never carried out: only the probing STOPs reached the application.
  EXPECT_THAT(app_.Calls(), ::testing::Each(::testing::Eq("RemoteStart(false)")));
  EXPECT_EQ(app_.state.load(), ApplicationStateSet);
}

// A client that STARTs and STOPs later on one connection: the quiet time between its requests
// is not an idle fault, also while other clients come and go.
TEST_F(RemoteIdleTest, QuietBetweenRequestsIsKept) {
  ListenWithIdleTimeout(milliseconds(200));
  app_.state = ApplicationStateSet;
  RemoteClient first;
  Connect(first);
  EXPECT_EQ(Exchange(first, RemoteClient::StartRequest()), REMOTE_ERROR_NONE);
  {
    RemoteClient other;
    Connect(other);
    EXPECT_EQ(Exchange(other, RemoteClient::StartRequest()), REMOTE_ERROR_NONE);
  }
  EXPECT_FALSE(app_.WaitForLineContaining("idle", milliseconds(1000)));
  EXPECT_EQ(Exchange(first, RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
  EXPECT_EQ(app_.state.load(), ApplicationStateSet);
  EXPECT_EQ(LinesContaining("idle"), 0u);
}

TEST_F(RemoteIdleTest, EveryByteReceivedRestartsTheDeadline) {
  ListenWithIdleTimeout(milliseconds(1000));
  RemoteClient slow;
  Connect(slow);
  // A slow client: one byte every quarter of the deadline, the whole request taking twice it.
  for (std::uint8_t byte : RemoteClient::LoadRequest("abc")) {
    ASSERT_EQ(slow.Send(Bytes{byte}, WAIT), "");
    std::this_thread::sleep_for(milliseconds(250));
  }
  const RemoteReplyResult reply = slow.ReadReply(WAIT);
  ASSERT_EQ(reply.status, RemoteReplyStatus::Received) << reply.error;
  EXPECT_EQ(reply.code, REMOTE_ERROR_NONE);
  EXPECT_EQ(app_.Calls(),
            (std::vector<std::string>{"RemoteLoadFile(abc)", "RemoteChangeState(1)"}));
  EXPECT_EQ(LinesContaining("idle"), 0u);
}

TEST_F(RemoteIdleTest, WaitingForTheApplicationIsNotIdleTime) {
  ListenWithIdleTimeout(milliseconds(200));
  app_.state = ApplicationStateSet;
  RemoteClient client;
  Connect(client);
  ui_.Pause();  // the operator's side is busy: the hand-over stays pending
  ASSERT_EQ(client.Send(RemoteClient::StartRequest(), WAIT), "");
  ASSERT_TRUE(ui_.WaitForQueued(1, WAIT));
  EXPECT_FALSE(app_.WaitForLineContaining("idle", milliseconds(800)));

  ui_.Resume();
  const RemoteReplyResult reply = client.ReadReply(WAIT);
  ASSERT_EQ(reply.status, RemoteReplyStatus::Received) << reply.error;
  EXPECT_EQ(reply.code, REMOTE_ERROR_NONE);
  EXPECT_EQ(app_.state.load(), ApplicationStateRun);
}

#ifdef __linux__
// The timer column ("tr:when", hex) of the established server-side socket on port, from
// /proc/net/tcp; empty when there is none.
std::string ServerSocketTimer(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // heading
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state, queues, timer;
    fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer;
    if (localAddress == local && state == "01") {
      return timer;
    }
  }
  return {};
}

TEST_F(RemoteServerTest, ServedConnectionHasKeepAlive) {
  // Once a reply came back the connection has been accepted and set up.
  EXPECT_EQ(Exchange(RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
  // Timer kind 02 is the keep-alive timer; its first probe is due within 30 s (3000 ticks of
  // 10 ms), not after the system's two hours. The reply's acknowledgement may still hold the
  // retransmission timer for a moment.
  std::string timer;
  const auto deadline = std::chrono::steady_clock::now() + WAIT;
  do {
    timer = ServerSocketTimer(server_.BoundPort());
  } while (!timer.starts_with("02:") && std::chrono::steady_clock::now() < deadline &&
           (std::this_thread::yield(), true));
  ASSERT_TRUE(timer.starts_with("02:")) << "timer " << timer;
  EXPECT_LE(std::stoul(timer.substr(3), nullptr, 16), 3000u) << timer;
}
#endif

}  // namespace
