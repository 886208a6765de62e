#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "remote/remote_client.h"
#include "remote/remote_server.h"
#include "remote/scripted_remote_application.h"

// Upper bound of every wait in these tests; only a broken server comes near it.
inline constexpr std::chrono::milliseconds WAIT{10000};

// True when fn returned within timeout.
inline bool FinishesWithin(std::function<void()> fn, std::chrono::milliseconds timeout) {
  auto done = std::async(std::launch::async, std::move(fn));
  return done.wait_for(timeout) == std::future_status::ready;
}

// A server on an ephemeral loopback port with a scripted application, and one connected client.
class RemoteServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Listen(0));
    ASSERT_NE(server_.BoundPort(), 0);
    Connect(client_);
  }

  void Connect(RemoteClient& client) {
    ASSERT_EQ(client.Connect("127.0.0.1", server_.BoundPort(), WAIT), "");
  }

  // Sends a request and returns the reply code, or -1 (with a failure) when none came.
  int Exchange(RemoteClient& client, const std::vector<std::uint8_t>& request) {
    const std::string sent = client.Send(request, WAIT);
    if (!sent.empty()) {
      ADD_FAILURE() << sent;
      return -1;
    }
    const RemoteReplyResult reply = client.ReadReply(WAIT);
    if (reply.status != RemoteReplyStatus::Received) {
      ADD_FAILURE() << "no reply: " << reply.error;
      return -1;
    }
    return reply.code;
  }

  int Exchange(const std::vector<std::uint8_t>& request) { return Exchange(client_, request); }

  // Expects the server to end the connection without sending anything more.
  static void ExpectClosedWithoutReply(RemoteClient& client) {
    const RemoteReplyResult reply = client.ReadReply(WAIT);
    EXPECT_EQ(reply.status, RemoteReplyStatus::Closed)
        << "reply " << int(reply.code) << " " << reply.error;
  }

  FakeUiThread ui_;
  ScriptedRemoteApplication app_{ui_};
  RemoteServer server_{app_};
  RemoteClient client_;
};
