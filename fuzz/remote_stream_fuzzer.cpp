// The remote-control request stream, against the scripted application of the server's tests.
// Each input is sent over one loopback connection to a fresh listener; the client then
// half-closes and reads the replies until the server ends the connection. What the server
// should make of the stream is read by the request reader the server uses, whole and byte by
// byte, which must agree: the listener's socket handling (reads in parts, replies, the ends of
// a connection) is what is checked against it.
//
// Input: one byte of set-up (application state and scripted outcomes), then the stream. Every
// complete request gets exactly one reply of its type's length, in order, with a known code;
// unknown types fail.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "remote/fake_ui_thread.h"
#include "remote/remote_codec.h"
#include "remote/remote_codes.h"
#include "remote/remote_server.h"
#include "remote/scripted_remote_application.h"

namespace {

constexpr std::size_t MAX_STREAM = 64 * 1024;  // stays within the loopback socket buffers
constexpr int READ_TIMEOUT_SECONDS = 4;        // twice is below libFuzzer's -timeout=10

enum class Ending { Clean, CutShort, PathTooLong };

// What the server should make of the stream: the type of each complete request in order, and
// how the stream ends.
struct Expected {
  std::vector<std::uint8_t> types;
  Ending ending = Ending::Clean;
};

// The stream read in pieces of at most piece bytes.
Expected Read(std::span<const std::uint8_t> stream, std::size_t piece) {
  Expected expected;
  RemoteRequestReader reader;
  std::size_t at = 0;
  for (;;) {
    at += reader.Feed(stream.subspan(at, std::min(piece, stream.size() - at)));
    switch (reader.GetStatus()) {
      case RemoteRequestReader::Status::Complete:
        expected.types.push_back(reader.Take().type);
        continue;
      case RemoteRequestReader::Status::PathTooLong:
        expected.ending = Ending::PathTooLong;
        return expected;
      case RemoteRequestReader::Status::Partial:
      case RemoteRequestReader::Status::Idle:
        break;
    }
    if (at == stream.size()) {
      expected.ending = reader.GetStatus() == RemoteRequestReader::Status::Partial
                            ? Ending::CutShort
                            : Ending::Clean;
      return expected;
    }
  }
}

Expected Model(std::span<const std::uint8_t> stream) {
  Expected whole = Read(stream, stream.size());
  const Expected byByte = Read(stream, 1);
  FUZZ_CHECK(whole.types == byByte.types && whole.ending == byByte.ending,
             "the request reader reads the stream differently byte by byte");
  return whole;
}

int ConnectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  FUZZ_CHECK(fd >= 0, "socket");
  timeval timeout{READ_TIMEOUT_SECONDS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// NotConnected: the connection could not be made (errno kept for the report).
enum class Close { Ended, Reset, TimedOut, NotConnected };

// Sends the stream, half-closes, and returns the replies; close tells how the connection ended
// (after a reset the server may have dropped replies it had sent).
std::vector<std::uint8_t> Exchange(std::uint16_t port, std::span<const std::uint8_t> stream,
                                   Close& close) {
  const int fd = ConnectTo(port);
  if (fd < 0) {
    close = Close::NotConnected;
    return {};
  }
  std::size_t sent = 0;
  while (sent < stream.size()) {
    const ssize_t n = ::send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      break;  // the server closed the connection (a path that is too long)
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::vector<std::uint8_t> replies;
  close = Close::Ended;
  for (;;) {
    std::uint8_t buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      replies.insert(replies.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == ECONNRESET) {
      close = Close::Reset;
    } else if (n < 0) {
      close = Close::TimedOut;
    }
    break;
  }
  // An abortive close leaves no TIME_WAIT behind: thousands of short connections a minute would
  // otherwise fill the port space, and a new connection meeting an old one's tuple stalls.
  const linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
  return replies;
}

// Serves the stream on a fresh listener and scripted application set up by the first byte.
std::vector<std::uint8_t> Serve(std::uint8_t setup, std::span<const std::uint8_t> stream,
                                Close& close, bool lastAttempt) {
  FakeUiThread ui;
  ScriptedRemoteApplication app(ui);
  app.state = static_cast<ApplicationState>((setup & 3U) % 3U);
  app.startResult = (setup & 4U) != 0 ? REMOTE_ERROR_USB : REMOTE_ERROR_NONE;
  app.setUpResult = (setup & 8U) != 0 ? REMOTE_ERROR_TM_DC : REMOTE_ERROR_NONE;
  app.loadResult = ((setup >> 4U) & 3U) % 3U;

  std::vector<std::uint8_t> replies;
  int connectError = 0;
  {
    RemoteServer server(app);
    server.SetIdleTimeout(std::chrono::seconds(READ_TIMEOUT_SECONDS));
    FUZZ_CHECK(server.Listen(0), "open a listening socket");
    replies = Exchange(server.BoundPort(), stream, close);
    connectError = errno;
    server.StopListen();
  }
  // Work the server posted has run before the application goes away.
  FUZZ_CHECK(ui.RunAndWait([] {}, std::chrono::seconds(READ_TIMEOUT_SECONDS)), "UI thread stuck");

  FUZZ_CHECK(close != Close::NotConnected || !lastAttempt,
             std::string("connect to the listener: ") + std::strerror(connectError));
  if (close == Close::TimedOut && lastAttempt) {
    std::string seen;
    for (const auto& line : app.Calls()) {
      seen += "\n  call: " + line;
    }
    for (const auto& line : app.Lines()) {
      seen += "\n  message: " + line;
    }
    FUZZ_CHECK(false, "the server neither answered nor ended the connection after " +
                          std::to_string(replies.size()) + " replies" + seen);
  }
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > MAX_STREAM) {
    return 0;
  }
  const std::uint8_t setup = data[0];
  const std::span<const std::uint8_t> stream(data + 1, size - 1);

  // Under thousands of loopback connections a minute, a connection now and then stalls in the
  // network stack before the server sees a byte (nothing is called, nothing written), or cannot
  // be made at all while the port space is busy. Neither repeats; a server that hangs does, so
  // only a second failure counts.
  std::vector<std::uint8_t> replies;
  Close close = Close::TimedOut;
  for (int attempt = 0; attempt < 2 && (close == Close::TimedOut || close == Close::NotConnected);
       ++attempt) {
    replies = Serve(setup, stream, close, attempt == 1);
  }
  const Expected expected = Model(stream);
  // Each reply is as long as its request's row says; its first byte is the code.
  std::size_t expectedBytes = 0;
  std::size_t at = 0;
  for (const std::uint8_t type : expected.types) {
    const std::size_t length = RemoteReplyLength({type, FindRemoteRequestType(type), {}});
    expectedBytes += length;
    if (at + length > replies.size()) {
      continue;  // not (completely) answered: only allowed after a reset or a refused path
    }
    const std::uint8_t code = replies[at];
    FUZZ_CHECK(code <= REMOTE_ERROR_USB, "unknown reply code " + std::to_string(code));
    if (FindRemoteRequestType(type) == nullptr) {
      FUZZ_CHECK(code == REMOTE_ERROR_FAILURE, "an unknown type is not refused");
    }
    at += length;
  }
  if (close == Close::Reset || expected.ending == Ending::PathTooLong) {
    FUZZ_CHECK(replies.size() <= expectedBytes, "more reply bytes than the requests get");
  } else {
    FUZZ_CHECK(replies.size() == expectedBytes,
               "reply bytes: " + std::to_string(replies.size()) +
                   ", expected for the complete requests: " + std::to_string(expectedBytes));
  }
  return 0;
}
