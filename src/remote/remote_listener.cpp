#include "remote/remote_listener.h"

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "remote/remote_codes.h"

namespace {

using asio::ip::tcp;

// Pause before accepting again after a failed accept, so that a lasting failure (no file
// descriptors left) does not spin and flood the message window.
constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{100};

bool EndOfConnection(const asio::error_code& error) {
  return error == asio::error::eof || error == asio::error::connection_reset;
}

// Whole seconds as "60 s"; shorter deadlines (tests) in milliseconds.
std::string DurationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) {
    return std::to_string(duration.count() / 1000) + " s";
  }
  return std::to_string(duration.count()) + " ms";
}

// Why the port cannot be listened on. Windows words its errors in the user's language (Wine has
// no words for the socket errors at all); the common ones are named as on POSIX systems.
std::string ListenErrorText(const asio::error_code& error) {
#ifdef _WIN32
  if (error == asio::error::address_in_use) {
    return "Address already in use";
  }
  if (error == asio::error::access_denied) {
    return "Permission denied";
  }
#endif
  return error.message();
}

}  // namespace

RemoteListener::RemoteListener(IRemoteApplication& app, std::chrono::milliseconds idleTimeout)
    : app_(app),
      handler_(app),
      tcpListener_(io_),
      tcpClient_(io_),
      waitingClient_(io_),
      retryTimer_(io_),
      idleTimer_(io_),
      idleTimeout_(idleTimeout) {}

std::string RemoteListener::Open(std::uint16_t port) {
  const tcp::endpoint endpoint(tcp::v4(), port);
  asio::error_code error;
  tcpListener_.open(endpoint.protocol(), error);
#ifndef _WIN32
  // Lets the server listen again at once after a connection was closed (TIME_WAIT). Not on
  // Windows, where the option would let a second program take over a port in use.
  if (!error) {
    tcpListener_.set_option(tcp::acceptor::reuse_address(true), error);
  }
#endif
  if (!error) {
    tcpListener_.bind(endpoint, error);
  }
  if (!error) {
    tcpListener_.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    asio::error_code ignored;
    tcpListener_.close(ignored);
    return ListenErrorText(error);
  }
  return {};
}

std::uint16_t RemoteListener::Port() const {
  asio::error_code error;
  const tcp::endpoint endpoint = tcpListener_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void RemoteListener::Run() {
  StartAccept();
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& e) {
      // A handler failed unexpectedly: the connection it served cannot be trusted any more.
      FailConnection(e.what());
    }
  }
}

void RemoteListener::Close() {
  stop_.request_stop();
  asio::post(io_, [this] { CloseAll(); });
}

bool RemoteListener::MayGoOn() {
  if (Stopping()) {
    return false;
  }
  if (!app_.IsRemoteModeEnabled()) {
    CloseAll();  // with nothing left to wait for, Run() returns and the thread ends
    return false;
  }
  return true;
}

void RemoteListener::StartAccept() {
  if (accepting_ || clientWaiting_ || !MayGoOn()) {
    return;
  }
  // An accept stays pending while a client is served: its completion is how the server learns
  // that another client waits, on every platform (a wait for the listening socket to become
  // readable never completes on Windows, where it is a zero-byte receive).
  accepting_ = true;
  tcpListener_.async_accept(waitingClient_,
                            [this](const asio::error_code& error) { OnAccept(error); });
}

void RemoteListener::OnAccept(const asio::error_code& error) {
  accepting_ = false;
  if (error == asio::error::operation_aborted || Stopping()) {
    return;
  }
  if (error) {
    app_.AppendText(error.message());
    asio::error_code ignored;
    waitingClient_.close(ignored);
    RetryAcceptLater();
    return;
  }
  clientWaiting_ = true;
  if (!tcpClient_.is_open()) {
    ServeWaiting();
    return;
  }
  YieldToWaitingClient();
}

void RemoteListener::ServeNext() {
  if (clientWaiting_) {
    ServeWaiting();
    return;
  }
  StartAccept();
}

void RemoteListener::ServeWaiting() {
  if (!MayGoOn()) {
    return;
  }
  clientWaiting_ = false;
  tcpClient_ = std::move(waitingClient_);  // leaves waitingClient_ closed, ready for the next
  LogAccepted();
  EnableKeepAlive();
  ReadRequest();
  StartAccept();
}

void RemoteListener::LogAccepted() {
  asio::error_code error;
  const tcp::endpoint peer = tcpClient_.remote_endpoint(error);
  peer_ = error ? std::string("an unknown address")
                : peer.address().to_string() + ":" + std::to_string(peer.port());
  app_.AppendText("Remote client " + peer_ + " connected.");
}

void RemoteListener::EnableKeepAlive() {
  // Best effort: a connection without keep-alive is still ended by the idle deadline.
  asio::error_code ignored;
  tcpClient_.set_option(asio::socket_base::keep_alive(true), ignored);
#if !defined(_WIN32) && defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
  // The system's first probe comes only after two hours; a vanished peer should be noticed
  // within about a minute (30 s, then 3 probes 10 s apart), as the idle deadline does.
  const auto handle = tcpClient_.native_handle();
  const int idleSeconds = 30;
  const int intervalSeconds = 10;
  const int probes = 3;
  ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
  ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
  ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
}

void RemoteListener::ReadFromPeer(asio::mutable_buffer buffer, ReadDone done,
                                  bool betweenRequests) {
  betweenRequests_ = betweenRequests;
  WaitForPeer();
  asio::async_read(
      tcpClient_, buffer,
      // Called after every partial read: each byte that arrived restarts the deadline.
      [this](const asio::error_code& error, std::size_t received) -> std::size_t {
        if (error) {
          return 0;
        }
        if (received > 0) {
          betweenRequests_ = false;
          StopWaitingForPeer();
          WaitForPeer();
        }
        return 65536;
      },
      [this, connection = connection_, done = std::move(done)](const asio::error_code& error,
                                                               std::size_t) {
        if (connection != connection_) {
          return;  // that connection was closed meanwhile
        }
        StopWaitingForPeer();
        done(error);
      });
}

void RemoteListener::WaitForPeer() {
  idleTimer_.expires_after(idleTimeout_);
  idleTimer_.async_wait([this, connection = connection_](const asio::error_code& error) {
    OnIdle(error, connection);
  });
}

void RemoteListener::StopWaitingForPeer() {
  // A deadline at the end of time also turns an expiry already queued into a stale one.
  idleTimer_.expires_at(asio::steady_timer::time_point::max());
  quietForDeadline_ = false;
}

void RemoteListener::OnIdle(const asio::error_code& error, std::uint64_t connection) {
  if (error == asio::error::operation_aborted || Stopping() || connection != connection_ ||
      idleTimer_.expiry() > asio::steady_timer::clock_type::now()) {
    return;  // restarted, stopped, or that connection has ended already
  }
  if (betweenRequests_) {
    // A healthy client may stay quiet between requests as long as it likes (keep-alive notices
    // a vanished one); it yields the port only to a client that waits, now or later.
    quietForDeadline_ = true;
    YieldToWaitingClient();
    return;
  }
  CloseIdleConnection();
}

void RemoteListener::CloseIdleConnection() {
  FailConnection("Remote connection idle for " + DurationText(idleTimeout_) +
                 "; closed to serve the next client.");
}

void RemoteListener::YieldToWaitingClient() {
  if (quietForDeadline_ && betweenRequests_ && clientWaiting_ && tcpClient_.is_open()) {
    CloseIdleConnection();
  }
}

void RemoteListener::RetryAcceptLater() {
  retryTimer_.expires_after(ACCEPT_RETRY_DELAY);
  retryTimer_.async_wait([this](const asio::error_code& error) {
    if (error != asio::error::operation_aborted) {
      StartAccept();
    }
  });
}

void RemoteListener::ReadRequest() {
  if (!MayGoOn()) {
    return;
  }
  // Exactly the rest of the current part (type byte, field, path): a request is never read into
  // the next one, an unknown type consumes only its byte, and a path that is too long is
  // refused before it is read.
  const bool betweenRequests = reader_.GetStatus() == RemoteRequestReader::Status::Idle;
  part_.resize(reader_.Missing());
  ReadFromPeer(
      asio::buffer(part_),
      [this, betweenRequests](const asio::error_code& error) { OnPart(error, betweenRequests); },
      betweenRequests);
}

void RemoteListener::OnPart(const asio::error_code& error, bool betweenRequests) {
  betweenRequests_ = false;
  if (error == asio::error::operation_aborted || Stopping()) {
    return;
  }
  if (error && betweenRequests) {
    // The peer closed the connection (or it broke) between requests: nothing to report.
    EndConnection();
    ServeNext();
    return;
  }
  if (EndOfConnection(error)) {
    // Half a request is never carried out: a START must not act on a cut packet.
    FailConnection("Remote request of type " + std::to_string(reader_.Type()) +
                   " cut short by the end of the connection; not carried out.");
    return;
  }
  if (error) {
    FailConnection(error.message());
    return;
  }
  reader_.Feed(part_);
  switch (reader_.GetStatus()) {
    case RemoteRequestReader::Status::Complete:
      request_ = reader_.Take();
      CarryOut([this] { return handler_.Handle(request_, stop_.get_token()); });
      return;
    case RemoteRequestReader::Status::PathTooLong:
      // The path bytes still in the stream would otherwise be read as requests.
      FailConnection("Remote " + std::string(FindRemoteRequestType(reader_.Type())->name) +
                     " path of " + std::to_string(reader_.PathLength()) +
                     " bytes is longer than the limit of " + std::to_string(MAX_REMOTE_PATH_LEN) +
                     " bytes; connection closed.");
      return;
    case RemoteRequestReader::Status::Idle:
    case RemoteRequestReader::Status::Partial:
      ReadRequest();
      return;
  }
}

void RemoteListener::CarryOut(const std::function<std::optional<RemoteReply>()>& request) {
  std::optional<RemoteReply> reply;
  try {
    reply = request();
    if (reply) {
      reply_ = EncodeRemoteReply(request_, reply->code, reply->data);
    }
  } catch (const std::exception& e) {
    FailConnection(e.what());
    return;
  } catch (...) {
    FailConnection("Unknown error while carrying out a remote request.");
    return;
  }
  if (reply) {
    SendReply(*reply);
    return;
  }
  // No reply: the request was abandoned because the server is stopping.
  app_.AppendText("Remote client " + peer_ + ": " + RemoteRequestText(request_) +
                  " not answered: the server is stopping.");
}

void RemoteListener::SendReply(const RemoteReply& reply) {
  if (Stopping()) {
    return;
  }
  // Written before the reply leaves: once a client has its answer, the line is there.
  app_.AppendText("Remote client " + peer_ + ": " + RemoteRequestText(request_) + " answered " +
                  std::string(RemoteCodeName(reply.code)) + " (" + std::to_string(reply.code) +
                  ").");
  // A client that sends but never takes its replies would stall the write for ever.
  WaitForPeer();
  asio::async_write(
      tcpClient_, asio::buffer(reply_),
      [this, connection = connection_, logType = reply.logType](const asio::error_code& error,
                                                                std::size_t) {
        if (error == asio::error::operation_aborted || Stopping() || connection != connection_) {
          return;
        }
        StopWaitingForPeer();
        if (error) {
          FailConnection(error.message());
          return;
        }
        if (logType) {
          app_.AppendText(std::to_string(request_.type));
        }
        ReadRequest();
      });
}

void RemoteListener::FailConnection(const std::string& message) {
  app_.AppendText(message);
  EndConnection();
  ServeNext();
}

void RemoteListener::EndConnection() {
  StopWaitingForPeer();
  if (!tcpClient_.is_open()) {
    return;
  }
  ++connection_;
  reader_.Reset();
  asio::error_code error;
  tcpClient_.close(error);
  if (error) {
    app_.AppendText(error.message());
  }
}

void RemoteListener::CloseAll() {
  retryTimer_.cancel();
  idleTimer_.cancel();
  // The port first: once a client sees its connection end, nobody can connect any more.
  if (tcpListener_.is_open()) {
    asio::error_code error;
    tcpListener_.close(error);
    if (error) {
      app_.AppendText(error.message());
    }
  }
  EndConnection();
  clientWaiting_ = false;
  asio::error_code ignored;
  waitingClient_.close(ignored);
}
