/*
 * Gives the asynchronous socket operations a blocking interface with time limits. Connect, Send
 * and ReadReply each pass a start and a cancel function to RunFor, which drives a private
 * io_context until the operation ends or its time is up. Send also runs the bytes through a
 * RemoteRequestReader, which queues the expected reply length of each finished request; ReadReply
 * takes its size from the front of that queue. Replies are therefore matched to requests purely by
 * order, and Connect clears this state before a new connection.
 */
#include "remote/remote_client.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <deque>
#include <functional>

#include "remote/remote_codec.h"

using asio::ip::tcp;

// Runs each asynchronous operation on a private io_context for at most its time limit; an
// operation that is late is cancelled, which leaves the connection as it was.
class RemoteClient::Impl {
 public:
  using Done = std::function<void(const asio::error_code&)>;

  // start must launch exactly one operation that calls the given handler once. The handler writes
  // to locals of this function, so RunFor may not return before it has run; that is why the
  // cancelled operation is run to its end below.
  asio::error_code RunFor(const std::function<void(Done)>& start,
                          const std::function<void()>& cancel, std::chrono::milliseconds timeout) {
    bool finished = false;
    asio::error_code result;
    start([&finished, &result](const asio::error_code& error) {
      finished = true;
      result = error;
    });
    // An io_context that ran out of work stays stopped, and run_for would return at once without
    // this restart.
    io_.restart();
    // Returns early once the operation has completed, as no other work is queued.
    io_.run_for(timeout);
    if (finished) {
      return result;
    }
    cancel();
    io_.restart();
    // Has no time limit: it waits for the cancelled operation to deliver its handler, which
    // normally reports operation_aborted. Such an error is turned into timed_out below.
    io_.run();
    // A completion that raced with the cancel still counts.
    if (finished && !result) {
      return result;
    }
    return asio::error::timed_out;
  }

  // Reads the bytes sent as the server will, noting the reply length of each request they end.
  void NoteSent(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t taken = sent_.Feed(bytes.subspan(at));
      at += taken;
      if (sent_.GetStatus() == RemoteRequestReader::Status::Complete) {
        replyLengths_.push_back(RemoteReplyLength(sent_.Take()));
      } else if (taken == 0) {
        break;  // a path that is too long: the server answers nothing more on this connection
      }
    }
  }

  void ForgetSent() {
    sent_.Reset();
    replyLengths_.clear();
    received_ = 0;
  }

  // Must stay declared before the socket and the resolver, which are built on it and have to be
  // destroyed before it.
  asio::io_context io_;
  tcp::socket socket_{io_};
  tcp::resolver resolver_{io_};
  RemoteRequestReader sent_;              // the bytes sent, read as the server reads them
  std::deque<std::size_t> replyLengths_;  // of each complete request sent and not answered
  std::vector<std::uint8_t> reply_;       // the reply being read
  std::size_t received_ = 0;              // bytes of reply_ that came; kept over a time-out
};

RemoteClient::RemoteClient() : impl_(std::make_unique<Impl>()) {}

std::string RemoteClient::LocalEndpoint() const {
  asio::error_code error;
  // The overload with an error code is used because a socket that is not connected would otherwise
  // throw.
  const tcp::endpoint local = impl_->socket_.local_endpoint(error);
  if (error) {
    return {};
  }
  return local.address().to_string() + ":" + std::to_string(local.port());
}

// Defined here, where Impl is a complete type, as std::unique_ptr needs that to delete it.
RemoteClient::~RemoteClient() = default;

std::string RemoteClient::Connect(const std::string& host, std::uint16_t port,
                                  std::chrono::milliseconds timeout) {
  // Reply lengths or half a reply left from an earlier connection would put the first ReadReply
  // out of step.
  impl_->ForgetSent();
  tcp::resolver::results_type endpoints;
  // The limit applies to resolving and to connecting separately, so the whole call may take up to
  // about twice timeout.
  asio::error_code error = impl_->RunFor(
      [&](Impl::Done done) {
        impl_->resolver_.async_resolve(
            host, std::to_string(port),
            [&endpoints, done](const asio::error_code& e, tcp::resolver::results_type results) {
              endpoints = std::move(results);
              done(e);
            });
      },
      [this] { impl_->resolver_.cancel(); }, timeout);
  if (error) {
    return "cannot resolve " + host + ": " + error.message();
  }
  // Tries the resolved endpoints in turn until one accepts. Running out of time closes the socket.
  error = impl_->RunFor(
      [&](Impl::Done done) {
        asio::async_connect(impl_->socket_, endpoints,
                            [done](const asio::error_code& e, const tcp::endpoint&) { done(e); });
      },
      [this] { impl_->socket_.close(); }, timeout);
  if (error) {
    return "cannot connect to " + host + ":" + std::to_string(port) + ": " + error.message();
  }
  return {};
}

std::string RemoteClient::Send(std::span<const std::uint8_t> bytes,
                               std::chrono::milliseconds timeout) {
  // A send that runs out of time closes the connection, since an unknown part of the bytes may
  // already be on the wire and a later request would start in the middle of this one.
  const asio::error_code error = impl_->RunFor(
      [&](Impl::Done done) {
        asio::async_write(impl_->socket_, asio::buffer(bytes.data(), bytes.size()),
                          [done](const asio::error_code& e, std::size_t) { done(e); });
      },
      [this] { impl_->socket_.close(); }, timeout);
  if (error) {
    return "cannot send the request: " + error.message();
  }
  // Only noted once everything was written, so a failed send leaves no reply length queued.
  impl_->NoteSent(bytes);
  return {};
}

RemoteReplyResult RemoteClient::ReadReply(std::chrono::milliseconds timeout) {
  Impl& impl = *impl_;
  // A retry after a time-out gets the same size, because the front length is removed only on
  // success; resize then keeps the bytes that already came.
  impl.reply_.resize(impl.replyLengths_.empty() ? 1 : impl.replyLengths_.front());
  asio::error_code cancelled;
  const asio::error_code error = impl.RunFor(
      [&impl](Impl::Done done) {
        // Continues behind the bytes already held: if 4 of 9 came before the time ran out, the
        // next call reads the other 5 at offset 4. The handler adds n even when the read was
        // cancelled, which makes this work.
        asio::async_read(impl.socket_, asio::buffer(impl.reply_) + impl.received_,
                         [&impl, done](const asio::error_code& e, std::size_t n) {
                           impl.received_ += n;
                           done(e);
                         });
      },
      [&impl, &cancelled] { impl.socket_.cancel(cancelled); }, timeout);
  if (!error) {
    impl.received_ = 0;
    if (!impl.replyLengths_.empty()) {
      impl.replyLengths_.pop_front();
    }
    // Needs a reply length of at least 1: the first byte is the code, the rest is the data.
    return {RemoteReplyStatus::Received,
            impl.reply_.front(),
            {},
            std::vector<std::uint8_t>(impl.reply_.begin() + 1, impl.reply_.end())};
  }
  if (error == asio::error::timed_out) {
    return {RemoteReplyStatus::TimedOut, 0, "no reply within the time limit", {}};
  }
  // A reset counts as a close too: a peer that closes with unread data pending typically causes
  // one instead of an orderly end.
  if (error == asio::error::eof || error == asio::error::connection_reset) {
    return {RemoteReplyStatus::Closed, 0, "the server closed the connection", {}};
  }
  return {RemoteReplyStatus::Failed, 0, error.message(), {}};
}

void RemoteClient::ShutdownSend() {
  asio::error_code ignored;
  impl_->socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

void RemoteClient::Close() {
  asio::error_code ignored;
  impl_->socket_.close(ignored);
}

std::vector<std::uint8_t> RemoteClient::StartRequest() {
  return EncodeRemoteRequest(START);
}

std::vector<std::uint8_t> RemoteClient::StopRequest() {
  return EncodeRemoteRequest(STOP);
}

// The path goes out as given, without conversion from UTF-8 or a check of its length.
std::vector<std::uint8_t> RemoteClient::LoadRequest(std::string_view latin1Path) {
  return EncodeRemoteRequest(LOAD, latin1Path);
}
