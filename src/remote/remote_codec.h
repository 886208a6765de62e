#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_application.h"
#include "remote/remote_codes.h"

// The remote-control requests on the wire, without sockets: the reader turns received bytes into
// complete requests, the encoder turns a request into its bytes, and the reply's length and
// bytes follow the request's type. All follow REMOTE_REQUEST_TYPES; the server, the client and
// the fuzz target use them alike.

// The row of a packet type, or nullptr for a type the server does not know.
const RemoteRequestType* FindRemoteRequestType(std::uint8_t type);

// The row whose name is word in lower case ("start"), as korventctl's commands name the types;
// nullptr when there is none.
const RemoteRequestType* FindRemoteRequestCommand(std::string_view word);

// One request as read.
struct RemoteRequest {
  std::uint8_t type = 0;
  const RemoteRequestType* known = nullptr;  // nullptr: an unknown type, answered at once
  std::string path;  // the path bytes (ISO 8859-1) of a type with a path, else empty
};

// The request as the message window names it: "START", "LOAD \"path\"" (the path as UTF-8),
// "Unknown packet type: 71".
std::string RemoteRequestText(const RemoteRequest& request);

// How many bytes answer the request: its row's reply length, UNKNOWN_PACKET_TYPE_REPLY_LEN for
// a type the server does not know.
std::size_t RemoteReplyLength(const RemoteRequest& request);

// The reply to the request: the code, then data. Throws std::logic_error when that is not
// RemoteReplyLength(request) bytes: the client would read the next reply out of step.
std::vector<std::uint8_t> EncodeRemoteReply(const RemoteRequest& request, std::uint8_t code,
                                            std::span<const std::uint8_t> data = {});

// The data of a STATUS reply (after its code), little-endian: state (RunState's number), cooling
// seconds left (2 bytes), settings revision (4 bytes), unit id matched (0 or 1).
std::array<std::uint8_t, REMOTE_STATUS_DATA_LEN> EncodeRemoteStatus(const RemoteStatus& status);

// The status those bytes carry; none when they are not REMOTE_STATUS_DATA_LEN bytes or a byte is
// outside its range (a state above RunState::Unknown, a match flag other than 0 and 1).
std::optional<RemoteStatus> DecodeRemoteStatus(std::span<const std::uint8_t> data);

// The bytes of a request of a known type; latin1Path is sent only by a type with a path (its
// length is not checked here: the server refuses one above MAX_REMOTE_PATH_LEN).
std::vector<std::uint8_t> EncodeRemoteRequest(std::uint8_t type, std::string_view latin1Path = {});

// Reads one request after another from a stream of bytes that may arrive in pieces of any size.
// A known type is followed by its 4-byte field; a type with a path by that many path bytes (the
// field is the length, little-endian). An unknown type is complete with its one byte: there is
// no resynchronisation. A path length above MAX_REMOTE_PATH_LEN ends the stream unread.
class RemoteRequestReader {
 public:
  enum class Status {
    Idle,         // between requests: no byte of the next one yet
    Partial,      // inside a request; Missing() more bytes are needed at least
    Complete,     // Take() returns the request
    PathTooLong,  // the stream cannot be read on (PathLength() says how long)
  };

  // Takes bytes from the front of bytes up to the end of the current request at the most and
  // returns how many it took; none once a request is complete or the stream was refused.
  std::size_t Feed(std::span<const std::uint8_t> bytes);

  Status GetStatus() const { return status_; }

  // How many bytes the current part (type byte, field, path) still needs: reading exactly these
  // never reads into the next request. 0 when complete or refused.
  std::size_t Missing() const;

  // The type byte of the request begun (for a request cut short).
  std::uint8_t Type() const { return request_.type; }

  // The length field of a request refused as PathTooLong.
  std::uint32_t PathLength() const { return length_; }

  // The complete request; the reader then waits for the next one.
  RemoteRequest Take();

  // Forgets everything read (a new connection).
  void Reset();

 private:
  enum class Part { Type, Field, Path };

  Status status_ = Status::Idle;
  Part part_ = Part::Type;
  RemoteRequest request_;
  std::uint8_t field_[4] = {};
  std::size_t fieldReceived_ = 0;
  std::uint32_t length_ = 0;
};
