// Many connections and requests leave no descriptors, threads or memory behind, and StopListen
// returns promptly wherever the listener thread stands.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config_result.h"
#include "remote/remote_server_fixture.h"
#include "support/poll_until.h"
#include "support/process_figures.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVENT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVENT_SANITIZED 1
#endif
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = 4;
constexpr int CYCLES_PER_CLIENT = 250;  // 1,000 connect/close cycles in all
constexpr int REQUESTS_PER_CYCLE = 10;  // 10,000 requests in all
// Growth of the resident memory that only a leak per connection or request reaches.
constexpr long MAX_RSS_GROWTH_KB = 16 * 1024;
// The bound on StopListen wherever the listener thread waits.
constexpr std::chrono::milliseconds STOP_BOUND{1000};

#ifdef __linux__

class RemoteServerLoadTest : public RemoteServerTest {
 protected:
  // One cycle: connect, requests alternating a refused START (answered by the listener alone)
  // and a LOAD carried out on the UI thread, close. False with a failure on a wrong reply.
  bool Cycle() {
    RemoteClient client;
    if (client.Connect("127.0.0.1", server_.BoundPort(), WAIT) != "") {
      ADD_FAILURE() << "connect failed";
      return false;
    }
    for (int r = 0; r < REQUESTS_PER_CYCLE; ++r) {
      const bool start = r % 2 == 0;
      const int expected = start ? REMOTE_ERROR_STATE : REMOTE_ERROR_FILE_NOT_FOUND;
      const int reply = Exchange(client, start ? START_REQUEST : LOAD_REQUEST);
      if (reply != expected) {
        ADD_FAILURE() << "reply " << reply << ", expected " << expected;
        return false;
      }
      ++requests_;
    }
    client.Close();
    ++cycles_;
    return true;
  }

  // A client that the server has served: as one connection is served at a time, this proves
  // that the server has closed every earlier connection.
  std::unique_ptr<RemoteClient> ServedProbe() {
    auto probe = std::make_unique<RemoteClient>();
    Connect(*probe);
    EXPECT_EQ(Exchange(*probe, START_REQUEST), REMOTE_ERROR_STATE);
    return probe;
  }

  const Bytes START_REQUEST = RemoteClient::StartRequest();
  const Bytes LOAD_REQUEST = RemoteClient::LoadRequest("missing.ksf");
  std::atomic<int> cycles_{0};
  std::atomic<int> requests_{0};
};

TEST_F(RemoteServerLoadTest, ManyConnectionsAndRequestsLeaveNothingBehind) {
  app_.state = ApplicationStateChange;
  app_.loadResult = APP_CFG_ERROR_NOT_FOUND;
  client_.Close();
  // Warm-up: the allocator's and the sockets' first-use costs are not growth.
  for (int c = 0; c < 20; ++c) {
    ASSERT_TRUE(Cycle());
  }
  auto probe = ServedProbe();
  const ProcessFigures before = ProcessFigures::Now();
  probe.reset();

  std::vector<std::thread> clients;
  for (int k = 0; k < CLIENTS; ++k) {
    clients.emplace_back([this] {
      for (int c = 0; c < CYCLES_PER_CLIENT && Cycle(); ++c) {
      }
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  EXPECT_EQ(cycles_.load(), 20 + CLIENTS * CYCLES_PER_CLIENT);
  EXPECT_EQ(requests_.load(), (20 + CLIENTS * CYCLES_PER_CLIENT) * REQUESTS_PER_CYCLE);

  probe = ServedProbe();
  // The kernel lets go of an ended thread and of a socket closed by the listener thread a
  // little after the fact, and says nothing when it does.
  EXPECT_TRUE(PollUntil([&] { return ProcessFigures::Now().fds == before.fds; }, WAIT))
      << ProcessFigures::Now().fds << " descriptors open, " << before.fds << " before";
  EXPECT_TRUE(PollUntil([&] { return ProcessFigures::Now().threads == before.threads; }, WAIT))
      << ProcessFigures::Now().threads << " threads, " << before.threads << " before";
#ifndef KORVENT_SANITIZED
  // Sanitizers hold freed memory back on purpose (ASan's quarantine, TSan's shadow); there the
  // leak checker at exit stands in for this bound.
  EXPECT_LT(ProcessFigures::Now().rssKb - before.rssKb, MAX_RSS_GROWTH_KB)
      << "kB resident before: " << before.rssKb;
#endif
  EXPECT_TRUE(server_.IsRunning());
  std::cout << "remote load: " << cycles_.load() << " connections, " << requests_.load()
            << " requests; " << before.fds << " descriptors, " << before.threads
            << " threads; resident memory " << before.rssKb << " kB before, "
            << ProcessFigures::Now().rssKb << " kB after\n";
}

#endif  // __linux__

// Where the listener thread stands when StopListen is called.
struct StopCase {
  std::string name;
  // Brings the server there; the client is connected and the application in the Set state.
  std::function<void(RemoteServerTest&, RemoteClient&, ScriptedRemoteApplication&, FakeUiThread&)>
      reach;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class StopListenBoundTest : public RemoteServerTest,
                            public ::testing::WithParamInterface<StopCase> {
 protected:
  void TearDown() override {
    // Whatever the case held up on the UI thread must have ended before the application goes.
    app_.ReleaseOperations();
    ui_.Resume();
    EXPECT_TRUE(ui_.RunAndWait([] {}, WAIT));
  }
};

TEST_P(StopListenBoundTest, ReturnsWithinASecond) {
  app_.state = ApplicationStateSet;
  GetParam().reach(*this, client_, app_, ui_);
  if (HasFatalFailure()) {
    return;
  }
  const auto start = Clock::now();
  server_.StopListen();
  const auto took = Clock::now() - start;
  EXPECT_LT(took, STOP_BOUND) << std::chrono::duration<double>(took).count() << " s";
  EXPECT_FALSE(server_.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Bound, StopListenBoundTest,
    ::testing::Values(StopCase{"WhileAccepting",
                               [](RemoteServerTest&, RemoteClient& client,
                                  ScriptedRemoteApplication&, FakeUiThread&) { client.Close(); }},
                      StopCase{"MidRequest",
                               [](RemoteServerTest&, RemoteClient& client,
                                  ScriptedRemoteApplication&, FakeUiThread&) {
                                 ASSERT_EQ(client.Send(Bytes{LOAD, 9, 0, 0, 0, 'a'}, WAIT), "");
                               }},
                      StopCase{"HandOverQueued",
                               [](RemoteServerTest&, RemoteClient& client,
                                  ScriptedRemoteApplication&, FakeUiThread& ui) {
                                 ui.Pause();
                                 ASSERT_EQ(client.Send(RemoteClient::StartRequest(), WAIT), "");
                                 ASSERT_TRUE(ui.WaitForQueued(1, WAIT));
                               }},
                      StopCase{"HandlerBlocked",
                               [](RemoteServerTest&, RemoteClient& client,
                                  ScriptedRemoteApplication& app, FakeUiThread&) {
                                 app.HoldOperations();
                                 ASSERT_EQ(client.Send(RemoteClient::StartRequest(), WAIT), "");
                                 ASSERT_TRUE(app.WaitForHeldOperation(WAIT));
                               }}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return param.param.name; });

// An operation that has already begun on the UI thread cannot be called back: StopListen
// abandons the wait for it, the connection ends without a reply, and the operation finishes on
// the UI thread later with its result dropped. The server can listen again meanwhile.
TEST_F(RemoteServerTest, StopListenLeavesABlockedHandlerToFinishOnItsOwn) {
  app_.state = ApplicationStateSet;
  app_.HoldOperations();
  ASSERT_EQ(client_.Send(RemoteClient::StartRequest(), WAIT), "");
  ASSERT_TRUE(app_.WaitForHeldOperation(WAIT));

  server_.StopListen();
  ExpectClosedWithoutReply(client_);

  ASSERT_TRUE(server_.Listen(0));
  RemoteClient next;
  Connect(next);
  // Answered by the listener alone: the UI thread is still busy with the old request.
  EXPECT_EQ(Exchange(next, RemoteClient::LoadRequest(std::string(1, '\0'))),
            REMOTE_ERROR_FILE_NOT_FOUND);

  app_.ReleaseOperations();
  ASSERT_TRUE(ui_.RunAndWait([] {}, WAIT));
  EXPECT_EQ(app_.Calls(), std::vector<std::string>{"RemoteStart(true)"});
  EXPECT_EQ(app_.state.load(), ApplicationStateRun);
}

}  // namespace
