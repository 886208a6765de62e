// The client against a bare socket that plays the server.
#include "remote/remote_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <span>
#include <vector>

#include "remote/remote_codec.h"

namespace {

using asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

constexpr std::chrono::milliseconds WAIT{10000};

// Each reply is read as long as its request's row says: two replies sent back to back come
// apart exactly there, whatever pieces the requests were sent in.
TEST(RemoteClient, ReadsEachReplyAsLongAsItsRequestsRowSays) {
  struct Case {
    std::uint8_t type;
    std::size_t replyLength;
  };
  std::vector<Case> cases{{71, UNKNOWN_PACKET_TYPE_REPLY_LEN}};
  for (const RemoteRequestType& row : REMOTE_REQUEST_TYPES) {
    cases.push_back({row.type, row.replyLength});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    RemoteClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", acceptor.local_endpoint().port(), WAIT), "");
    tcp::socket server = acceptor.accept();

    const Bytes request = FindRemoteRequestType(c.type) != nullptr
                              ? EncodeRemoteRequest(c.type, "a.ksf")
                              : Bytes{c.type};
    Bytes twice = request;
    twice.insert(twice.end(), request.begin(), request.end());
    const std::span<const std::uint8_t> sent(twice);
    const std::size_t cut = std::min<std::size_t>(3, sent.size());
    ASSERT_EQ(client.Send(sent.first(cut), WAIT), "");
    ASSERT_EQ(client.Send(sent.subspan(cut), WAIT), "");

    // Code, then data, for each reply.
    Bytes replies;
    for (std::uint8_t code : {REMOTE_ERROR_STATE, REMOTE_ERROR_USB}) {
      replies.push_back(code);
      for (std::size_t i = 1; i < c.replyLength; ++i) {
        replies.push_back(static_cast<std::uint8_t>(0xD0 + i));
      }
    }
    asio::write(server, asio::buffer(replies));

    const Bytes data(replies.begin() + 1, replies.begin() + c.replyLength);
    for (std::uint8_t code : {REMOTE_ERROR_STATE, REMOTE_ERROR_USB}) {
      const RemoteReplyResult reply = client.ReadReply(WAIT);
      ASSERT_EQ(reply.status, RemoteReplyStatus::Received) << reply.error;
      EXPECT_EQ(reply.code, code);
      EXPECT_EQ(reply.data, data);
    }
  }
}

}  // namespace
