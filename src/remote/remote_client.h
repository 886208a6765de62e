#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How waiting for a reply ended.
enum class RemoteReplyStatus {
  Received,  // code holds the reply byte
  Closed,    // the server closed the connection
  TimedOut,  // nothing arrived in time; the connection stays usable
  Failed,    // another error, described in error
};

struct RemoteReplyResult {
  RemoteReplyStatus status = RemoteReplyStatus::Failed;
  std::uint8_t code = 0;
  std::string error;
  std::vector<std::uint8_t> data;  // what follows the code in a reply longer than one byte
};

// A client of the remote-control protocol over one TCP connection, with a time limit on every
// wait.
class RemoteClient {
 public:
  RemoteClient();
  ~RemoteClient();
  RemoteClient(const RemoteClient&) = delete;
  RemoteClient& operator=(const RemoteClient&) = delete;

  // Connects to host:port; returns the error text, empty on success.
  std::string Connect(const std::string& host, std::uint16_t port,
                      std::chrono::milliseconds timeout);

  // Sends the bytes; returns the error text, empty on success. The bytes are read as the server
  // reads them, so that ReadReply knows what each reply answers; they need not be whole
  // requests.
  std::string Send(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);

  // Waits for the reply to the oldest request sent and not yet answered, as many bytes as its
  // type's row in REMOTE_REQUEST_TYPES gives. With no complete request waiting for its reply it
  // waits for one byte, which is how a caller sees the server close the connection.
  RemoteReplyResult ReadReply(std::chrono::milliseconds timeout);

  // Half-closes the connection: the server sees its end, replies can still be read.
  void ShutdownSend();

  // Closes the connection.
  void Close();

  // This end of the connection as the server sees its peer ("127.0.0.1:54321"); empty when not
  // connected.
  std::string LocalEndpoint() const;

  // The bytes of a START request.
  static std::vector<std::uint8_t> StartRequest();

  // The bytes of a STOP request.
  static std::vector<std::uint8_t> StopRequest();

  // The bytes of a LOAD request for a path given as ISO 8859-1 bytes (see remote_path.h).
  static std::vector<std::uint8_t> LoadRequest(std::string_view latin1Path);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
