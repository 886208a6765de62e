#include "remote/remote_connection.h"

#include <asio/read.hpp>
#include <asio/write.hpp>
#include <exception>
#include <string_view>
#include <utility>

#include "remote/remote_codes.h"

namespace {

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

}  // namespace

RemoteConnection::RemoteConnection(PortCore& port, asio::ip::tcp::socket socket,
                                   RemoteClientId client, IRemoteApplication& app,
                                   ClientRequestQueue& requests,
                                   std::chrono::milliseconds idleTimeout)
    : port_(port),
      socket_(std::move(socket)),
      client_(std::move(client)),
      app_(app),
      requests_(requests),
      idleTimer_(port.Io()),
      idleTimeout_(idleTimeout) {}

void RemoteConnection::Shut() {
  ended_ = true;
  idleTimer_.cancel();
  asio::error_code ignored;
  socket_.close(ignored);
}

void RemoteConnection::ReadRequest() {
  if (ended_ || !port_.MayGoOn()) {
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

void RemoteConnection::ReadFromPeer(asio::mutable_buffer buffer, ReadDone done,
                                    bool betweenRequests) {
  if (!betweenRequests) {
    WaitForPeer();
  }
  asio::async_read(
      socket_, buffer,
      // Called after every partial read: each byte that arrived (re)starts the deadline.
      [this](const asio::error_code& error, std::size_t received) -> std::size_t {
        if (error) {
          return 0;
        }
        if (received > 0 && !ended_) {
          WaitForPeer();
        }
        return 65536;
      },
      [self = Self(), done = std::move(done)](const asio::error_code& error, std::size_t) {
        if (self->ended_) {
          return;  // closed meanwhile
        }
        self->StopWaitingForPeer();
        done(error);
      });
}

void RemoteConnection::WaitForPeer() {
  idleTimer_.expires_after(idleTimeout_);
  idleTimer_.async_wait([self = Self()](const asio::error_code& error) {
    if (error == asio::error::operation_aborted || self->ended_ || self->port_.Stopping() ||
        self->idleTimer_.expiry() > asio::steady_timer::clock_type::now()) {
      return;  // restarted, stopped, or the connection has ended already
    }
    self->Fail(self->port_.ClientWord() + " " + self->client_.peer + " idle for " +
               DurationText(self->idleTimeout_) + " inside a request; connection closed.");
  });
}

void RemoteConnection::StopWaitingForPeer() {
  // A deadline at the end of time also turns an expiry already queued into a stale one.
  idleTimer_.expires_at(asio::steady_timer::time_point::max());
}

void RemoteConnection::OnPart(const asio::error_code& error, bool betweenRequests) {
  if (error == asio::error::operation_aborted || port_.Stopping()) {
    return;
  }
  if (error && betweenRequests) {
    // The peer closed the connection (or it broke) between requests: nothing to report.
    End();
    return;
  }
  if (EndOfConnection(error)) {
    // Half a request is never carried out: a START must not act on a cut packet.
    Fail("Remote request of type " + std::to_string(reader_.Type()) +
         " cut short by the end of the connection; not carried out.");
    return;
  }
  if (error) {
    Fail(error.message());
    return;
  }
  reader_.Feed(part_);
  switch (reader_.GetStatus()) {
    case RemoteRequestReader::Status::Complete:
      request_ = reader_.Take();
      CarryOut();
      return;
    case RemoteRequestReader::Status::PathTooLong:
      // The path bytes still in the stream would otherwise be read as requests.
      Fail("Remote " + std::string(FindRemoteRequestType(reader_.Type())->name) + " path of " +
           std::to_string(reader_.PathLength()) + " bytes is longer than the limit of " +
           std::to_string(MAX_REMOTE_PATH_LEN) + " bytes; connection closed.");
      return;
    case RemoteRequestReader::Status::Idle:
    case RemoteRequestReader::Status::Partial:
      ReadRequest();
      return;
  }
}

void RemoteConnection::CarryOut() {
  std::weak_ptr<PortConnection> weak = weak_from_this();
  requests_.Submit(client_, [weak, gate = port_.Gate(), &app = app_, request = request_,
                             stop = port_.StopSource(), word = port_.ClientWord(),
                             peer = client_.peer] {
    if (stop.stop_requested() || !gate->Enter()) {
      return;  // the port was taken down before the request's turn came
    }
    std::optional<RemoteReply> reply;
    std::string failure;
    try {
      reply = RemoteRequestHandler(app).Handle(request, stop.get_token());
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "Unknown error while carrying out a remote request.";
    }
    if (!reply && failure.empty()) {
      // Abandoned because the server is stopping; written before StopListen returns.
      app.AppendText(word + " " + peer + ": " + RemoteRequestText(request) +
                     " not answered: the server is stopping.");
    } else if (reply && weak.expired()) {
      // Carried out, but the client has gone: nobody hears the answer.
      app.AppendText(word + " " + peer + ": " + RemoteRequestText(request) +
                     " not answered: the connection has ended.");
    }
    gate->Post([weak, reply = std::move(reply), failure = std::move(failure)] {
      if (const auto self = weak.lock()) {
        static_cast<RemoteConnection&>(*self).Answered(reply, failure);
      }
    });
    gate->Leave();
  });
}

void RemoteConnection::Answered(const std::optional<RemoteReply>& reply,
                                const std::string& failure) {
  if (ended_ || port_.Stopping()) {
    if (!failure.empty() || !reply) {
      return;
    }
    // Carried out, but the connection or the server is gone: nobody hears the answer.
    port_.Line(port_.ClientWord() + " " + client_.peer + ": " + RemoteRequestText(request_) +
               " not answered: the connection has ended.");
    return;
  }
  if (!failure.empty()) {
    Fail(failure);
    return;
  }
  if (!reply) {
    return;  // abandoned because the server is stopping: the request thread said so
  }
  try {
    reply_ = EncodeRemoteReply(request_, reply->code, reply->data);
  } catch (const std::exception& e) {
    Fail(e.what());
    return;
  }
  SendReply(*reply);
}

void RemoteConnection::SendReply(const RemoteReply& reply) {
  // Written before the reply leaves: once a client has its answer, the line is there.
  if (request_.known == nullptr || request_.known->logged) {
    port_.Line(port_.ClientWord() + " " + client_.peer + ": " + RemoteRequestText(request_) +
             " answered " + std::string(RemoteCodeName(reply.code)) + " (" +
               std::to_string(reply.code) + ").");
  }
  // A client that sends but never takes its replies would stall the write for ever.
  WaitForPeer();
  asio::async_write(socket_, asio::buffer(reply_),
                    [self = Self(), logType = reply.logType](const asio::error_code& error,
                                                             std::size_t) {
                      if (error == asio::error::operation_aborted || self->ended_ ||
                          self->port_.Stopping()) {
                        return;
                      }
                      self->StopWaitingForPeer();
                      if (error) {
                        self->Fail(error.message());
                        return;
                      }
                      if (logType) {
                        self->port_.Line(std::to_string(self->request_.type));
                      }
                      self->ReadRequest();
                    });
}

void RemoteConnection::Fail(const std::string& message) {
  port_.Line(message);
  End();
}

void RemoteConnection::End() {
  if (ended_) {
    return;
  }
  ended_ = true;
  idleTimer_.cancel();
  reader_.Reset();
  asio::error_code error;
  socket_.close(error);
  if (error) {
    port_.Line(error.message());
  }
  port_.Ended(client_);
}
