#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "remote/remote_application.h"
#include "remote/remote_codec.h"
#include "remote/remote_request_handler.h"
#include "remote/tcp_port.h"

// One connection of the binary remote-control port. Its requests are read, carried out on the
// request thread and answered strictly one after another; other connections are read and
// answered meanwhile. A connection that stops sending inside a request for the idle time-out,
// or does not take a reply for that long, is closed; one that is quiet between requests is kept
// (TCP keep-alive notices a vanished peer).
class RemoteConnection final : public PortConnection {
 public:
  RemoteConnection(PortCore& port, asio::ip::tcp::socket socket, RemoteClientId client,
                   IRemoteApplication& app, ClientRequestQueue& requests,
                   std::chrono::milliseconds idleTimeout);

  void Begin() override { ReadRequest(); }
  void Shut() override;

 private:
  using ReadDone = std::function<void(const asio::error_code&)>;

  std::shared_ptr<RemoteConnection> Self() {
    return std::static_pointer_cast<RemoteConnection>(shared_from_this());
  }
  // Reads the rest of the current part of a request.
  void ReadRequest();
  void OnPart(const asio::error_code& error, bool betweenRequests);
  // Reads exactly the buffer under the idle deadline, which every byte received restarts; no
  // deadline between requests.
  void ReadFromPeer(asio::mutable_buffer buffer, ReadDone done, bool betweenRequests);
  void WaitForPeer();
  void StopWaitingForPeer();
  // Queues the request on the request thread; the answer comes back through the port's gate.
  void CarryOut();
  void Answered(const std::optional<RemoteReply>& reply, const std::string& failure);
  void SendReply(const RemoteReply& reply);
  void Fail(const std::string& message);
  // Closes the socket and frees the port's slot.
  void End();

  PortCore& port_;
  asio::ip::tcp::socket socket_;
  RemoteClientId client_;
  IRemoteApplication& app_;
  ClientRequestQueue& requests_;
  asio::steady_timer idleTimer_;
  std::chrono::milliseconds idleTimeout_;
  bool ended_ = false;
  RemoteRequestReader reader_;
  std::vector<std::uint8_t> part_;   // the bytes of the read under way
  RemoteRequest request_;            // the request being carried out and answered
  std::vector<std::uint8_t> reply_;  // the bytes of the reply being sent
};
