#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "remote/remote_application.h"
#include "remote/remote_codec.h"
#include "remote/remote_request_handler.h"

// The listening socket and the one connection of a running remote server, served by
// asynchronous accepts, reads and writes on an io_context that the listener thread runs.
// Requests of a connection are read, carried out and answered strictly one after another, and
// one connection is served at a time. While it is served one more connection is accepted and
// parked unread (the "client waiting"); it is served once the current one has ended, and further
// clients wait in the system's backlog. A connection that stops sending for idleTimeout inside a
// request, or does not take a reply for that long, is closed; one that is idle between requests
// is closed only once it has been idle that long and a client is parked.
class RemoteListener {
 public:
  RemoteListener(IRemoteApplication& app, std::chrono::milliseconds idleTimeout);

  // Opens the listening socket on all IPv4 addresses at port; returns the error text, empty on
  // success.
  std::string Open(std::uint16_t port);

  // The port the listening socket is bound to.
  std::uint16_t Port() const;

  // Serves until Close() or until remote mode is off; the body of the listener thread.
  void Run();

  // Callable from any thread: abandons a request waiting for the application and has the
  // listener thread close the connection and the listening socket, after which Run() returns.
  void Close();

 private:
  using ReadDone = std::function<void(const asio::error_code&)>;

  bool Stopping() const { return stop_.stop_requested(); }
  // False when stopping, or when remote mode is off (then closes everything).
  bool MayGoOn();
  // Keeps one accept pending while no client is parked.
  void StartAccept();
  void OnAccept(const asio::error_code& error);
  void RetryAcceptLater();
  // After a connection ended: serves the parked client, if any, and accepts again.
  void ServeNext();
  // Makes the parked client the served connection.
  void ServeWaiting();
  void EnableKeepAlive();
  // Reads exactly the buffer from the connection under the idle deadline, which every byte
  // received restarts; done runs only while the connection is still the one it was read from.
  // betweenRequests: the read of a type byte, where the deadline alone closes nothing.
  void ReadFromPeer(asio::mutable_buffer buffer, ReadDone done, bool betweenRequests = false);
  // (Re)starts the idle deadline of the current connection.
  void WaitForPeer();
  // Stops the idle deadline while the server itself works on a request, or a byte came.
  void StopWaitingForPeer();
  void OnIdle(const asio::error_code& error, std::uint64_t connection);
  // Closes a connection quiet between requests for the deadline when a client is parked.
  void YieldToWaitingClient();
  void CloseIdleConnection();
  // Reads the rest of the current part of a request; betweenRequests: no byte of it came yet.
  void ReadRequest();
  void OnPart(const asio::error_code& error, bool betweenRequests);
  // The peer's address of the new connection, and the line that says it connected.
  void LogAccepted();
  void CarryOut(const std::function<std::optional<RemoteReply>()>& request);
  // Sends reply_, as CarryOut encoded it; reply names the code in the message window.
  void SendReply(const RemoteReply& reply);
  void FailConnection(const std::string& message);
  void EndConnection();
  void CloseAll();

  IRemoteApplication& app_;
  RemoteRequestHandler handler_;
  std::stop_source stop_;
  asio::io_context io_{1};
  asio::ip::tcp::acceptor tcpListener_;
  asio::ip::tcp::socket tcpClient_;
  // The client accepted while another was served, not read from until it is served.
  asio::ip::tcp::socket waitingClient_;
  bool accepting_ = false;      // an accept into waitingClient_ is pending
  bool clientWaiting_ = false;  // waitingClient_ holds an accepted client
  asio::steady_timer retryTimer_;
  asio::steady_timer idleTimer_;
  std::chrono::milliseconds idleTimeout_;
  bool betweenRequests_ = false;  // the current read is of a type byte
  // The connection has been quiet between requests for the deadline: it yields to a client
  // that is parked or arrives.
  bool quietForDeadline_ = false;
  // Counts closed connections: a completion of an older connection sees it changed and does
  // nothing, also when it was queued before the close (an idle expiry racing a last byte).
  std::uint64_t connection_ = 0;
  std::string peer_;  // the current connection's peer, "address:port"
  RemoteRequestReader reader_;
  std::vector<std::uint8_t> part_;   // the bytes of the read under way
  RemoteRequest request_;            // the request being carried out and answered
  std::vector<std::uint8_t> reply_;  // the bytes of the reply being sent
};
