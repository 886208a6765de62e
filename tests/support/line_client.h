#pragma once

// A lab tool's end of a text-line port (the instrument port) for tests: writes lines, reads
// answer lines and definite-length blocks, and never waits longer than it is told.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class LineClient {
 public:
  // Upper bound of every wait; only a broken server comes near it.
  static constexpr std::chrono::milliseconds WAIT{10000};

  std::string Connect(std::uint16_t port) {
    asio::error_code error;
    socket_.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
    return error ? error.message() : std::string();
  }

  // Sends bytes as they are; false (with a failure) when they could not be sent in time.
  bool Send(std::string_view bytes) {
    const asio::error_code error = Run(
        [&](const Done& done) {
          asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                            [done](const asio::error_code& e, std::size_t) { done(e); });
        },
        WAIT);
    if (error) {
      ADD_FAILURE() << "cannot send: " << error.message();
      return false;
    }
    return true;
  }

  // The next answer line without its LF; none when none came within timeout.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = WAIT) {
    if (!ReadUntil([this] { return buffer_.find('\n') != std::string::npos; }, timeout)) {
      return std::nullopt;
    }
    std::string line = Take(buffer_.find('\n') + 1);
    line.pop_back();
    return line;
  }

  // Sends one line and returns its answer, "<no answer>" when none came.
  std::string Query(std::string_view line) {
    if (!Send(std::string(line) + "\n")) {
      return "<not sent>";
    }
    return ReadLine().value_or("<no answer>");
  }

  // The bytes of a definite-length block answer ("#<d><len><bytes>" and its LF), read by its
  // length; none when it is malformed or does not come whole.
  std::optional<std::string> ReadBlock() {
    if (!ReadAtLeast(2) || buffer_[0] != '#' || buffer_[1] < '1' || buffer_[1] > '9') {
      return std::nullopt;
    }
    const std::size_t digits = static_cast<std::size_t>(buffer_[1] - '0');
    if (!ReadAtLeast(2 + digits)) {
      return std::nullopt;
    }
    const std::size_t length = std::stoul(buffer_.substr(2, digits));
    if (!ReadAtLeast(2 + digits + length + 1) || buffer_[2 + digits + length] != '\n') {
      return std::nullopt;
    }
    const std::string answer = Take(2 + digits + length + 1);
    return answer.substr(2 + digits, length);
  }

  // True when the server has ended the connection within WAIT (what came before is dropped).
  bool WaitClosed() {
    ReadUntil([] { return false; }, WAIT);
    return closed_;
  }

  // Nothing has arrived at this moment; a poll, not a wait.
  bool NothingArrived() {
    asio::error_code error;
    return buffer_.empty() && socket_.available(error) == 0 && !error;
  }

  // Closes this end's sending side only; answers can still be read.
  void ShutdownSending() {
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  }

  void Close() {
    asio::error_code ignored;
    socket_.close(ignored);
  }

  // This end as the server names its peer ("127.0.0.1:54321").
  std::string LocalEndpoint() const {
    asio::error_code error;
    const asio::ip::tcp::endpoint local = socket_.local_endpoint(error);
    return error ? std::string() : local.address().to_string() + ":" + std::to_string(local.port());
  }

 private:
  using Done = std::function<void(const asio::error_code&)>;

  // Runs one asynchronous operation for at most timeout; a late one is cancelled, which leaves
  // the connection usable.
  asio::error_code Run(const std::function<void(const Done&)>& start,
                       std::chrono::steady_clock::duration timeout) {
    bool finished = false;
    asio::error_code result = asio::error::timed_out;
    start([&](const asio::error_code& error) {
      finished = true;
      result = error;
    });
    io_.restart();
    io_.run_for(timeout);
    if (!finished) {
      asio::error_code ignored;
      socket_.cancel(ignored);
      io_.restart();
      io_.run();
    }
    return finished && result == asio::error::operation_aborted ? asio::error::timed_out : result;
  }

  // Reads until has() holds; false when the time is up or the connection ended first.
  bool ReadUntil(const std::function<bool()>& has, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!has() && !closed_) {
      std::array<char, 4096> chunk{};
      std::size_t received = 0;
      const asio::error_code error = Run(
          [&](const Done& done) {
            socket_.async_read_some(asio::buffer(chunk),
                                    [&received, done](const asio::error_code& e, std::size_t n) {
                                      received = n;
                                      done(e);
                                    });
          },
          std::max(deadline - std::chrono::steady_clock::now(),
                   std::chrono::steady_clock::duration::zero()));
      buffer_.append(chunk.data(), received);
      if (error == asio::error::eof || error == asio::error::connection_reset) {
        closed_ = true;
      } else if (error) {
        return has();
      }
    }
    return has();
  }

  bool ReadAtLeast(std::size_t bytes) {
    return ReadUntil([this, bytes] { return buffer_.size() >= bytes; }, WAIT);
  }

  // The first bytes of what was received; the rest stays for the next read.
  std::string Take(std::size_t bytes) {
    std::string taken = buffer_.substr(0, bytes);
    buffer_.erase(0, bytes);
    return taken;
  }

  asio::io_context io_;
  asio::ip::tcp::socket socket_{io_};
  std::string buffer_;  // received and not taken yet
  bool closed_ = false;
};
