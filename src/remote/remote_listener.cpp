#include "remote/remote_listener.h"

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <exception>
#include <new>
#include <string_view>

#include "remote/remote_codes.h"

namespace {

using asio::ip::tcp;

// Pause before accepting again after a failed accept, so that a lasting failure (no file
// descriptors left) does not spin and flood the message window.
constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{100};

std::uint32_t LittleEndian32(const std::array<std::uint8_t, 4>& bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool EndOfConnection(const asio::error_code& error) {
  return error == asio::error::eof || error == asio::error::connection_reset;
}

}  // namespace

RemoteListener::RemoteListener(IRemoteApplication& app)
    : app_(app), handler_(app), tcpListener_(io_), tcpClient_(io_), retryTimer_(io_) {}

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
    return error.message();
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
  if (!MayGoOn()) {
    return;
  }
  tcpListener_.async_accept(tcpClient_, [this](const asio::error_code& error) { OnAccept(error); });
}

void RemoteListener::OnAccept(const asio::error_code& error) {
  if (error == asio::error::operation_aborted || Stopping()) {
    return;
  }
  if (error) {
    app_.AppendText(error.message());
    EndConnection();
    RetryAcceptLater();
    return;
  }
  ReadType();
}

void RemoteListener::RetryAcceptLater() {
  retryTimer_.expires_after(ACCEPT_RETRY_DELAY);
  retryTimer_.async_wait([this](const asio::error_code& error) {
    if (error != asio::error::operation_aborted) {
      StartAccept();
    }
  });
}

void RemoteListener::ReadType() {
  if (!MayGoOn()) {
    return;
  }
  asio::async_read(tcpClient_, asio::buffer(&type_, 1),
                   [this](const asio::error_code& error, std::size_t) { OnType(error); });
}

void RemoteListener::OnType(const asio::error_code& error) {
  if (error == asio::error::operation_aborted || Stopping()) {
    return;
  }
  if (error) {
    // The peer closed the connection (or it broke) between requests: nothing to report.
    EndConnection();
    StartAccept();
    return;
  }
  switch (type_) {
    case START:
      ReadExactly(asio::buffer(field_),
                  [this] { CarryOut([this] { return handler_.Start(stop_.get_token()); }); });
      break;
    case STOP:
      ReadExactly(asio::buffer(field_),
                  [this] { CarryOut([this] { return handler_.Stop(stop_.get_token()); }); });
      break;
    case LOAD:
      ReadExactly(asio::buffer(field_), [this] { OnLoadLength(); });
      break;
    default:
      // No resynchronisation: only the type byte is consumed.
      CarryOut([this] { return handler_.Unknown(type_, stop_.get_token()); });
      break;
  }
}

void RemoteListener::ReadExactly(asio::mutable_buffer buffer, Step next) {
  asio::async_read(tcpClient_, buffer,
                   [this, next = std::move(next)](const asio::error_code& error, std::size_t) {
                     if (error == asio::error::operation_aborted || Stopping()) {
                       return;
                     }
                     if (EndOfConnection(error)) {
                       // Half a request is never carried out: a START must not act on a cut packet.
                       FailConnection("Remote request of type " + std::to_string(type_) +
                                      " cut short by the end of the connection; not carried out.");
                       return;
                     }
                     if (error) {
                       FailConnection(error.message());
                       return;
                     }
                     next();
                   });
}

void RemoteListener::OnLoadLength() {
  const std::uint32_t length = LittleEndian32(field_);
  if (length > MAX_REMOTE_PATH_LEN) {
    FailConnection("Remote LOAD path of " + std::to_string(length) +
                   " bytes is longer than the limit of " + std::to_string(MAX_REMOTE_PATH_LEN) +
                   " bytes; connection closed.");
    return;
  }
  try {
    path_.assign(length, '\0');
  } catch (const std::bad_alloc& e) {
    FailConnection(e.what());
    return;
  }
  const auto load = [this] {
    CarryOut([this] { return handler_.Load(path_, stop_.get_token()); });
  };
  if (length == 0) {
    load();
    return;
  }
  ReadExactly(asio::buffer(path_), load);
}

void RemoteListener::CarryOut(const std::function<std::optional<RemoteReply>()>& request) {
  std::optional<RemoteReply> reply;
  try {
    reply = request();
  } catch (const std::exception& e) {
    FailConnection(e.what());
    return;
  } catch (...) {
    FailConnection("Unknown error while carrying out a remote request.");
    return;
  }
  if (reply) {
    SendReply(*reply);
  }
  // No reply: the request was abandoned because the server is stopping.
}

void RemoteListener::SendReply(RemoteReply reply) {
  if (Stopping()) {
    return;
  }
  reply_ = reply.code;
  asio::async_write(tcpClient_, asio::buffer(&reply_, 1),
                    [this, logType = reply.logType](const asio::error_code& error, std::size_t) {
                      if (error == asio::error::operation_aborted || Stopping()) {
                        return;
                      }
                      if (error) {
                        FailConnection(error.message());
                        return;
                      }
                      if (logType) {
                        app_.AppendText(std::to_string(type_));
                      }
                      ReadType();
                    });
}

void RemoteListener::FailConnection(const std::string& message) {
  app_.AppendText(message);
  EndConnection();
  StartAccept();
}

void RemoteListener::EndConnection() {
  if (!tcpClient_.is_open()) {
    return;
  }
  asio::error_code error;
  tcpClient_.close(error);
  if (error) {
    app_.AppendText(error.message());
  }
}

void RemoteListener::CloseAll() {
  retryTimer_.cancel();
  // The port first: once a client sees its connection end, nobody can connect any more.
  if (tcpListener_.is_open()) {
    asio::error_code error;
    tcpListener_.close(error);
    if (error) {
      app_.AppendText(error.message());
    }
  }
  EndConnection();
}
