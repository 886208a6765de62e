#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Packet types of the remote-control protocol: the first byte of every request.
inline constexpr std::uint8_t START = 1;
inline constexpr std::uint8_t STOP = 2;
inline constexpr std::uint8_t STATUS = 3;
inline constexpr std::uint8_t LOAD = 16;

// What follows the code of a STATUS reply: the run state, the cooling seconds left (2 bytes),
// the settings revision (4 bytes) and whether the unit's id matched (remote_codec.h encodes it).
inline constexpr std::size_t REMOTE_STATUS_DATA_LEN = 8;

// What follows a request's type byte: always 4 bytes, then, for a type with a path, the path.
enum class RemoteRequestBody {
  Ignored,  // 4 bytes the server ignores (sent as zeros)
  Path,     // the path's length (4 bytes, little-endian), then the path (ISO 8859-1 bytes)
};

// One packet type: its byte, its name (the message window's and, in lower case, korventctl's
// command word), what follows it, how long its reply is and whether its answer is written to
// the message window.
struct RemoteRequestType {
  std::uint8_t type;
  std::string_view name;
  RemoteRequestBody body;
  std::size_t replyLength;  // bytes of the reply: the reply code, then what the type answers
  // The "answered" line is written: true for what changes the run; a query a client may poll
  // every second would bury the window's other lines.
  bool logged = true;
};

// Every packet type the server knows; the request reader and encoder and the reply's length
// (remote_codec.h) follow it. What a type does is RemoteRequestHandler::Handle.
inline constexpr std::array<RemoteRequestType, 4> REMOTE_REQUEST_TYPES = {{
    {START, "START", RemoteRequestBody::Ignored, 1},
    {STOP, "STOP", RemoteRequestBody::Ignored, 1},
    {STATUS, "STATUS", RemoteRequestBody::Ignored, 1 + REMOTE_STATUS_DATA_LEN, false},
    {LOAD, "LOAD", RemoteRequestBody::Path, 1},
}};

// Reply codes: every reply begins with one of these bytes (for all types but STATUS it is the
// whole reply).
inline constexpr std::uint8_t REMOTE_ERROR_NONE = 0;
inline constexpr std::uint8_t REMOTE_ERROR_FAILURE = 1;
inline constexpr std::uint8_t REMOTE_ERROR_GENERATING = 2;
inline constexpr std::uint8_t REMOTE_ERROR_FILE_NOT_FOUND = 3;
inline constexpr std::uint8_t REMOTE_ERROR_FILE_FORMAT = 4;
inline constexpr std::uint8_t REMOTE_ERROR_STATE = 5;
inline constexpr std::uint8_t REMOTE_ERROR_TM_DC = 6;
inline constexpr std::uint8_t REMOTE_ERROR_TM_DC_CONTONOUS = 7;
inline constexpr std::uint8_t REMOTE_ERROR_FREQ = 8;
inline constexpr std::uint8_t REMOTE_ERROR_PATTERN_EMPTY = 9;
inline constexpr std::uint8_t REMOTE_ERROR_PATTERN_SIZE = 10;
inline constexpr std::uint8_t REMOTE_ERROR_PATTERN = 11;
inline constexpr std::uint8_t REMOTE_ERROR_USB = 12;

// How the server names a packet type it does not know in the message window, followed by
// ": " and the type in decimal.
inline constexpr std::string_view UNKNOWN_PACKET_TYPE_TITLE = "Unknown packet type";

// A packet type the server does not know is answered with REMOTE_ERROR_FAILURE alone.
inline constexpr std::size_t UNKNOWN_PACKET_TYPE_REPLY_LEN = 1;

// The longest LOAD path the server accepts, in bytes; a longer one ends the connection unread.
inline constexpr std::uint32_t MAX_REMOTE_PATH_LEN = 32 * 1024;

// How long a connection may keep the server waiting without sending a byte (or, with a reply
// pending, without taking it) before it is closed so that the next client is served.
inline constexpr std::chrono::milliseconds REMOTE_IDLE_TIMEOUT{std::chrono::seconds(60)};

// The constant's name of a reply code ("REMOTE_ERROR_USB"), or "unknown" for any other value.
std::string_view RemoteCodeName(int code);
