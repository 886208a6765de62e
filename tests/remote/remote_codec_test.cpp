// The request reader and encoder, without sockets.
#include "remote/remote_codec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "workflow/run_state.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Status = RemoteRequestReader::Status;

// Everything complete the reader makes of bytes fed in pieces of at most piece bytes; status is
// where it stopped.
std::vector<RemoteRequest> ReadAll(const Bytes& bytes, std::size_t piece, Status& status) {
  // The stream goes through one reader, so a request may begin in the middle of a piece. The
  // position moves on by what Feed accepted, not by what was offered: bytes refused after a
  // complete request are offered again once it is taken.
  RemoteRequestReader reader;
  std::vector<RemoteRequest> requests;
  std::size_t at = 0;
  for (;;) {
    // The position never passes the end, so the subtraction cannot wrap. An empty stream still
    // gets one Feed of zero bytes, which gives status its value.
    const std::size_t n = std::min(piece, bytes.size() - at);
    at += reader.Feed(std::span<const std::uint8_t>(bytes).subspan(at, n));
    status = reader.GetStatus();
    if (status == Status::Complete) {
      // A request that ends with the stream is taken first. The next round then feeds nothing and
      // finds the reader Idle, so the caller never sees Complete as the final status.
      requests.push_back(reader.Take());
    } else if (status == Status::PathTooLong || at == bytes.size()) {
      // PathTooLong has to end the loop by itself: the reader wants no more bytes then, and the
      // position might never reach the end.
      return requests;
    }
  }
}

TEST(RemoteCodec, EveryTypeReadsBackAsEncodedWhateverThePieces) {
  // The path holds 15 bytes, with \xFC as a single Latin-1 byte, so a request that carries it is 5
  // + 15 = 20 bytes long.
  const std::string path = "C:\\M\xFCller\\a.ksf";
  for (const RemoteRequestType& row : REMOTE_REQUEST_TYPES) {
    SCOPED_TRACE(std::string(row.name));
    const bool withPath = row.body == RemoteRequestBody::Path;
    // Followed by a second request, so that a reader that reads too far is seen.
    Bytes stream = EncodeRemoteRequest(row.type, path);
    ASSERT_EQ(stream.size(), 5 + (withPath ? path.size() : 0));
    const Bytes stop = EncodeRemoteRequest(STOP);
    stream.insert(stream.end(), stop.begin(), stop.end());
    // The whole stream at once puts both requests into one Feed. Pieces of three cut the first
    // request inside its four-byte field, after the type and two of the bytes.
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(piece);
      Status status{};
      const std::vector<RemoteRequest> read = ReadAll(stream, piece, status);
      EXPECT_EQ(status, Status::Idle);
      ASSERT_EQ(read.size(), 2u);
      EXPECT_EQ(read[0].type, row.type);
      // The addresses are compared: known has to point at the table's own row, not at an equal
      // copy.
      EXPECT_EQ(read[0].known, &row);
      EXPECT_EQ(read[0].path, withPath ? path : "");
      EXPECT_EQ(read[1].type, STOP);
    }
  }
}

TEST(RemoteCodec, ReadsOnlyTheBytesOfTheCurrentPart) {
  RemoteRequestReader reader;
  // Missing counts only up to the end of the current part: 1 for the type, then what is left of
  // the four-byte field, then the path once its length is known.
  EXPECT_EQ(reader.Missing(), 1u);
  const Bytes load = EncodeRemoteRequest(LOAD, "abc");
  EXPECT_EQ(reader.Feed(std::span(load).first(3)), 3u);  // type and half the length
  EXPECT_EQ(reader.GetStatus(), Status::Partial);
  EXPECT_EQ(reader.Type(), LOAD);
  EXPECT_EQ(reader.Missing(), 2u);
  EXPECT_EQ(reader.Feed(std::span(load).subspan(3, 2)), 2u);
  EXPECT_EQ(reader.Missing(), 3u);
  // A complete request takes nothing more until it is taken.
  const Bytes more = {'a', 'b', 'c', STOP};
  // Four bytes are offered and three accepted. The STOP stays with the caller, who has to offer it
  // again after Take.
  EXPECT_EQ(reader.Feed(more), 3u);
  EXPECT_EQ(reader.GetStatus(), Status::Complete);
  EXPECT_EQ(reader.Missing(), 0u);
  EXPECT_EQ(reader.Feed(more), 0u);
  EXPECT_EQ(reader.Take().path, "abc");
  EXPECT_EQ(reader.GetStatus(), Status::Idle);
}

TEST(RemoteCodec, LengthsShortAndLongAndUnknownTypes) {
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<std::uint8_t> types;  // of the complete requests, in order
    Status end;
  };
  // The length is sent low byte first: 00 80 00 00 is 0x8000 = 32768, still allowed, and 01 80 00
  // 00 is 32769, one too many. None of these three streams holds a path byte, so the verdict comes
  // from the length alone.
  const Bytes limit = {LOAD, 0x00, 0x80, 0, 0};  // MAX_REMOTE_PATH_LEN
  const Bytes over = {LOAD, 0x01, 0x80, 0, 0};
  const Bytes huge = {LOAD, 0xFF, 0xFF, 0xFF, 0xFF};
  // A known type takes five bytes even when its field means nothing, while an unknown one is
  // complete after its single byte. So 0, 71, 255 give three requests, and the STOP after them
  // uses up the four zeros as its field.
  const Case cases[] = {
      {"nothing", {}, {}, Status::Idle},
      {"START cut in its field", {START, 0, 0}, {}, Status::Partial},
      {"LOAD cut in its path", {LOAD, 3, 0, 0, 0, 'a'}, {}, Status::Partial},
      {"empty LOAD path", {LOAD, 0, 0, 0, 0, START, 9, 9, 9, 9}, {LOAD, START}, Status::Idle},
      {"the field after START is ignored", {START, 0xFF, 1, 2, 3}, {START}, Status::Idle},
      {"path at the limit", limit, {}, Status::Partial},
      {"path over the limit", over, {}, Status::PathTooLong},
      {"path length 2^32-1", huge, {}, Status::PathTooLong},
      {"unknown types take one byte each",
       {0, 71, 255, STOP, 0, 0, 0, 0},
       {0, 71, 255, STOP},
       Status::Idle},
      {"unknown type after a request", {STOP, 0, 0, 0, 0, 71}, {STOP, 71}, Status::Idle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One more than the stream's length still means a single piece, since ReadAll cuts it to what
    // is left.
    for (std::size_t piece : {c.stream.size() + 1, std::size_t{1}}) {
      Status status{};
      std::vector<std::uint8_t> types;
      for (const RemoteRequest& request : ReadAll(c.stream, piece, status)) {
        types.push_back(request.type);
        EXPECT_EQ(request.known == nullptr, FindRemoteRequestType(request.type) == nullptr);
      }
      EXPECT_EQ(types, c.types);
      EXPECT_EQ(status, c.end);
    }
  }
  RemoteRequestReader reader;
  EXPECT_EQ(reader.Feed(over), 5u);
  // The refused length stays readable until Reset. There is no request to take in this state;
  // Reset is what brings the reader back to Idle here.
  EXPECT_EQ(reader.PathLength(), MAX_REMOTE_PATH_LEN + 1);
  EXPECT_EQ(reader.Missing(), 0u);
  reader.Reset();
  EXPECT_EQ(reader.GetStatus(), Status::Idle);
}

// A reply of another length than its type's would put the client out of step for good.
TEST(RemoteCodec, AReplyIsExactlyAsLongAsItsTypeAnswers) {
  // Type 71 has no row in the table, hence the null known; it covers the reply to an unknown type.
  std::vector<RemoteRequest> requests{{71, nullptr, {}}};
  for (const RemoteRequestType& row : REMOTE_REQUEST_TYPES) {
    requests.push_back({row.type, &row, "a.ksf"});
  }
  for (const RemoteRequest& request : requests) {
    SCOPED_TRACE(RemoteRequestText(request));
    const std::size_t length = RemoteReplyLength(request);
    // This must stop the test: with a length of 0, writing expected[0] and starting data at
    // begin() + 1 would both leave the vector.
    ASSERT_GE(length, 1u);
    Bytes expected(length, 0xAB);
    expected[0] = REMOTE_ERROR_USB;
    const Bytes data(expected.begin() + 1, expected.end());
    EXPECT_EQ(EncodeRemoteReply(request, REMOTE_ERROR_USB, data), expected);
    // The code takes one byte of the reply, so length bytes of data are one too many. For a reply
    // of one byte, empty data fits and a single byte throws.
    const Bytes oneMore(length, 0xAB);
    EXPECT_THROW(EncodeRemoteReply(request, REMOTE_ERROR_USB, oneMore), std::logic_error);
  }
  EXPECT_EQ(RemoteReplyLength({71, nullptr, {}}), UNKNOWN_PACKET_TYPE_REPLY_LEN);
}

// The STATUS reply on the wire: code 0, then state, cooling (LE), revision (LE), id matched.
TEST(RemoteCodec, StatusReplyBytes) {
  const RemoteRequest status{STATUS, FindRemoteRequestType(STATUS), {}};
  EXPECT_EQ(EncodeRemoteRequest(STATUS), (Bytes{3, 0, 0, 0, 0}));
  // One byte of code and eight of data: state 1, cooling 2, revision 4, id matched 1.
  EXPECT_EQ(RemoteReplyLength(status), 9u);
  // The numbers have different bytes so that a swapped order shows: 0x1234 becomes 34 12, and
  // 0x89ABCDEF becomes EF CD AB 89.
  const struct {
    RemoteStatus status;
    Bytes data;
  } cases[] = {
      {{RunState::Change, 0, 0, false}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {{RunState::Run, 0, 12, true}, {2, 0, 0, 12, 0, 0, 0, 1}},
      {{RunState::Cooling, 0x1234, 0x89ABCDEF, true}, {3, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 1}},
      {{RunState::Unknown, 0xFFFF, 0xFFFFFFFF, false}, {5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(RunStateText(c.status.state));
    const auto data = EncodeRemoteStatus(c.status);
    EXPECT_EQ(Bytes(data.begin(), data.end()), c.data);
    EXPECT_EQ(DecodeRemoteStatus(data), c.status);
    Bytes reply = {REMOTE_ERROR_NONE};
    reply.insert(reply.end(), data.begin(), data.end());
    EXPECT_EQ(EncodeRemoteReply(status, REMOTE_ERROR_NONE, data), reply);
  }
  // What this program never sends is not read as a status.
  for (const Bytes& data : {Bytes{6, 0, 0, 0, 0, 0, 0, 0}, Bytes{0, 0, 0, 0, 0, 0, 0, 2},
                            Bytes{0, 0, 0, 0, 0, 0, 0}, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}}) {
    // Refused are a state one above Unknown's 5, a last byte that is neither 0 nor 1, and data one
    // byte short or long.
    EXPECT_EQ(DecodeRemoteStatus(data), std::nullopt) << data.size() << " " << int(data.front());
  }
}

TEST(RemoteCodec, RequestTextsAndCommandWords) {
  RemoteRequestReader reader;
  const Bytes load = EncodeRemoteRequest(LOAD, "M\xFCller");
  reader.Feed(load);
  // The text is UTF-8, so the path's Latin-1 byte FC comes out as C3 BC. Take leaves the reader
  // Idle, which lets the same one read the next request without a Reset.
  EXPECT_EQ(RemoteRequestText(reader.Take()), "LOAD \"M\xC3\xBCller\"");
  const Bytes unknown = {71};
  reader.Feed(unknown);
  EXPECT_EQ(RemoteRequestText(reader.Take()), "Unknown packet type: 71");
  EXPECT_EQ(RemoteRequestText({START, FindRemoteRequestType(START), {}}), "START");

  EXPECT_EQ(FindRemoteRequestCommand("stop"), FindRemoteRequestType(STOP));
  EXPECT_EQ(FindRemoteRequestCommand("load"), FindRemoteRequestType(LOAD));
  EXPECT_EQ(FindRemoteRequestCommand("status"), FindRemoteRequestType(STATUS));
  // A command word has to match in full and in lower case; neither a beginning of it nor a longer
  // word is accepted.
  EXPECT_EQ(FindRemoteRequestCommand("STOP"), nullptr);
  EXPECT_EQ(FindRemoteRequestCommand("sto"), nullptr);
  EXPECT_EQ(FindRemoteRequestCommand("stopp"), nullptr);
}

}  // namespace
