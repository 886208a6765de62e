/*
 * Converts remote-control requests, replies and the status snapshot to and from bytes, and cuts an
 * incoming byte stream into requests. Nearly everything hangs on the row found for the type byte:
 * it decides whether a path follows and how long the reply is. RemoteRequestReader is a state
 * machine in which Feed moves from type to field to path and stops at the end of a request; the
 * caller must then call Take before Feed accepts more bytes. EncodeRemoteRequest writes the form
 * the reader expects, so the two have to change together.
 */
#include "remote/remote_codec.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "remote/remote_path.h"

namespace {

constexpr std::size_t FIELD_SIZE = 4;

// Offsets in a STATUS reply's data.
constexpr std::size_t STATUS_STATE_AT = 0;
constexpr std::size_t STATUS_COOLING_AT = 1;
constexpr std::size_t STATUS_REVISION_AT = 3;
constexpr std::size_t STATUS_UNIT_ID_AT = 7;
// The layout is 1 byte state, 2 bytes cooling, 4 bytes revision and 1 byte flag, 8 in all. The
// build fails if the offsets and the declared length drift apart.
static_assert(STATUS_UNIT_ID_AT + 1 == REMOTE_STATUS_DATA_LEN);

// Shifting makes the result independent of the machine's byte order and alignment: the 16-bit
// value 300 (0x012C) is stored as 2C 01.
template <typename Unsigned>
void PutLittleEndian(Unsigned value, std::uint8_t* at) {
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

template <typename Unsigned>
Unsigned GetLittleEndian(const std::uint8_t* at) {
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    // Each byte is widened to Unsigned before the shift, so the top byte of a 32-bit value is not
    // shifted into the sign bit of an int.
    value = static_cast<Unsigned>(value | (static_cast<Unsigned>(at[i]) << (8 * i)));
  }
  return value;
}

}  // namespace

const RemoteRequestType* FindRemoteRequestType(std::uint8_t type) {
  const auto* row = std::find_if(REMOTE_REQUEST_TYPES.begin(), REMOTE_REQUEST_TYPES.end(),
                                 [type](const RemoteRequestType& t) { return t.type == type; });
  return row == REMOTE_REQUEST_TYPES.end() ? nullptr : row;
}

// Only the table's name is lowered, not word, so "start" finds START while "Start" finds nothing.
// The comparison covers both lengths, so a mere beginning such as "sta" does not match either.
const RemoteRequestType* FindRemoteRequestCommand(std::string_view word) {
  const auto lowerEquals = [word](std::string_view name) {
    return std::equal(name.begin(), name.end(), word.begin(), word.end(), [](char n, char w) {
      // std::tolower is undefined for negative values, hence the cast to unsigned char.
      return std::tolower(static_cast<unsigned char>(n)) == w;
    });
  };
  const auto* row =
      std::find_if(REMOTE_REQUEST_TYPES.begin(), REMOTE_REQUEST_TYPES.end(),
                   [&lowerEquals](const RemoteRequestType& t) { return lowerEquals(t.name); });
  return row == REMOTE_REQUEST_TYPES.end() ? nullptr : row;
}

// Only a type with a path shows one, in quotes even when it is empty. The path is converted
// because it is held as ISO 8859-1 bytes.
std::string RemoteRequestText(const RemoteRequest& request) {
  if (request.known == nullptr) {
    return std::string(UNKNOWN_PACKET_TYPE_TITLE) + ": " + std::to_string(request.type);
  }
  std::string text(request.known->name);
  if (request.known->body == RemoteRequestBody::Path) {
    text += " \"" + Latin1ToUtf8(request.path) + "\"";
  }
  return text;
}

std::size_t RemoteReplyLength(const RemoteRequest& request) {
  return request.known != nullptr ? request.known->replyLength : UNKNOWN_PACKET_TYPE_REPLY_LEN;
}

std::vector<std::uint8_t> EncodeRemoteReply(const RemoteRequest& request, std::uint8_t code,
                                            std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> bytes(1 + data.size());
  bytes[0] = code;
  std::copy(data.begin(), data.end(), bytes.begin() + 1);
  // The length is fixed by the type, not by the outcome: a reply that reports a failure must carry
  // as many data bytes as a successful one, or this throws.
  if (bytes.size() != RemoteReplyLength(request)) {
    throw std::logic_error("Remote reply to " + RemoteRequestText(request) + " has " +
                           std::to_string(bytes.size()) + " bytes; its type answers " +
                           std::to_string(RemoteReplyLength(request)) + ".");
  }
  return bytes;
}

std::array<std::uint8_t, REMOTE_STATUS_DATA_LEN> EncodeRemoteStatus(const RemoteStatus& status) {
  std::array<std::uint8_t, REMOTE_STATUS_DATA_LEN> data{};
  data[STATUS_STATE_AT] = static_cast<std::uint8_t>(status.state);
  PutLittleEndian(status.coolingSecondsLeft, &data[STATUS_COOLING_AT]);
  PutLittleEndian(status.settingsRevision, &data[STATUS_REVISION_AT]);
  data[STATUS_UNIT_ID_AT] = status.unitIdMatches ? 1 : 0;
  return data;
}

std::optional<RemoteStatus> DecodeRemoteStatus(std::span<const std::uint8_t> data) {
  // The size is tested first, so the index accesses after it stay inside data. The state test
  // relies on RunState::Unknown being the highest number; a state added above it would be refused
  // here.
  if (data.size() != REMOTE_STATUS_DATA_LEN ||
      data[STATUS_STATE_AT] > static_cast<std::uint8_t>(RunState::Unknown) ||
      data[STATUS_UNIT_ID_AT] > 1) {
    return std::nullopt;
  }
  RemoteStatus status;
  status.state = static_cast<RunState>(data[STATUS_STATE_AT]);
  status.coolingSecondsLeft = GetLittleEndian<std::uint16_t>(&data[STATUS_COOLING_AT]);
  status.settingsRevision = GetLittleEndian<std::uint32_t>(&data[STATUS_REVISION_AT]);
  status.unitIdMatches = data[STATUS_UNIT_ID_AT] == 1;
  return status;
}

// A type without a path still gets its four field bytes, all zero, and latin1Path is ignored. A
// path of 300 bytes gives the type, 2C 01 00 00 and then the path. An unknown type also gets the
// field, but the reader ends such a request after one byte and would take the zeros for further
// requests.
std::vector<std::uint8_t> EncodeRemoteRequest(std::uint8_t type, std::string_view latin1Path) {
  const RemoteRequestType* row = FindRemoteRequestType(type);
  const bool withPath = row != nullptr && row->body == RemoteRequestBody::Path;
  const auto field = withPath ? static_cast<std::uint32_t>(latin1Path.size()) : 0U;
  std::vector<std::uint8_t> bytes{type};
  for (std::size_t shift = 0; shift < 8 * FIELD_SIZE; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>(field >> shift));
  }
  if (withPath) {
    bytes.insert(bytes.end(), latin1Path.begin(), latin1Path.end());
  }
  return bytes;
}

// Gives the need of the current part only, not of the whole request: at the start it is 1, after
// the type byte 4, and the path's length is known only once the field is in.
std::size_t RemoteRequestReader::Missing() const {
  switch (status_) {
    case Status::Complete:
    case Status::PathTooLong:
      return 0;
    case Status::Idle:
    case Status::Partial:
      break;
  }
  switch (part_) {
    case Part::Type:
      return 1;
    case Part::Field:
      return FIELD_SIZE - fieldReceived_;
    case Part::Path:
      return length_ - request_.path.size();
  }
  return 0;
}

// Can be called with pieces of any size, as all progress is kept in members. The loop ends when
// the input is used up or the status leaves Idle and Partial, so bytes of a following request stay
// with the caller, who passes them again after Take.
std::size_t RemoteRequestReader::Feed(std::span<const std::uint8_t> bytes) {
  std::size_t taken = 0;
  while (taken < bytes.size() && (status_ == Status::Idle || status_ == Status::Partial)) {
    const std::span<const std::uint8_t> rest = bytes.subspan(taken);
    switch (part_) {
      case Part::Type:
        // Replaces the whole request, so no path bytes of an earlier one remain.
        request_ = RemoteRequest{rest[0], FindRemoteRequestType(rest[0]), {}};
        ++taken;
        if (request_.known == nullptr) {
          status_ = Status::Complete;  // only the type byte is consumed
          break;
        }
        status_ = Status::Partial;
        part_ = Part::Field;
        fieldReceived_ = 0;
        break;
      case Part::Field: {
        // The field may itself arrive in pieces: with 1 byte held, at most 3 more are taken, and
        // the next call goes on at that offset.
        const std::size_t n = std::min(rest.size(), FIELD_SIZE - fieldReceived_);
        std::copy_n(rest.begin(), n, field_ + fieldReceived_);
        fieldReceived_ += n;
        taken += n;
        if (fieldReceived_ < FIELD_SIZE) {
          break;
        }
        // known is not null here, as an unknown type was completed at its type byte.
        if (request_.known->body != RemoteRequestBody::Path) {
          status_ = Status::Complete;  // the field is ignored
          break;
        }
        length_ = static_cast<std::uint32_t>(field_[0]) |
                  (static_cast<std::uint32_t>(field_[1]) << 8) |
                  (static_cast<std::uint32_t>(field_[2]) << 16) |
                  (static_cast<std::uint32_t>(field_[3]) << 24);
        if (length_ > MAX_REMOTE_PATH_LEN) {
          status_ = Status::PathTooLong;  // refused without reading or allocating the path
          break;
        }
        request_.path.reserve(length_);
        part_ = Part::Path;
        // An empty path has to complete here: the Path case runs only when another byte arrives,
        // so the request would otherwise hang until the next one began.
        status_ = length_ == 0 ? Status::Complete : Status::Partial;
        break;
      }
      case Part::Path: {
        // Limited by Missing() so that the path never swallows the start of the next request.
        const std::size_t n = std::min(rest.size(), Missing());
        request_.path.append(reinterpret_cast<const char*>(rest.data()), n);
        taken += n;
        if (request_.path.size() == length_) {
          status_ = Status::Complete;
        }
        break;
      }
    }
  }
  return taken;
}

// Meant to be called only when the status is Complete; the status is not checked here. Reset is
// needed because Feed takes nothing while the status stays Complete.
RemoteRequest RemoteRequestReader::Take() {
  RemoteRequest request = std::move(request_);
  Reset();
  return request;
}

// field_ needs no clearing: with fieldReceived_ at 0 all four bytes are written again before they
// are read.
void RemoteRequestReader::Reset() {
  status_ = Status::Idle;
  part_ = Part::Type;
  request_ = RemoteRequest{};
  fieldReceived_ = 0;
  length_ = 0;
}
