// The reply reader: a byte stream cut into arbitrary pieces. Input: one byte n (cuts = n % 16),
// then that many piece lengths, then the stream. Decoding must not depend on where the stream
// was cut, and every decoded frame must be one that stood whole, CRC and all, in the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "controlunit/frame.h"
#include "controlunit/frame_decoder.h"
#include "controlunit/pod_codes.h"
#include "fuzz_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<FrameDecoder::DecodedFrame>;

bool Same(const Frames& a, const Frames& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.type == y.type && x.payload == y.payload;
  });
}

// Pieces of the stream: each cut length in turn (wrapping round), the rest in the last piece.
std::vector<std::span<const std::uint8_t>> Cut(std::span<const std::uint8_t> stream,
                                               std::span<const std::uint8_t> cuts) {
  std::vector<std::span<const std::uint8_t>> pieces;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    std::size_t length = stream.size() - at;
    if (!cuts.empty()) {
      length = std::min<std::size_t>(length, cuts[i % cuts.size()]);  // 0 is an empty read
    }
    pieces.push_back(stream.subspan(at, length));
    at += length;
    if (i > stream.size() * 2 + 16) {  // only empty pieces: give the rest at once
      pieces.push_back(stream.subspan(at));
      break;
    }
  }
  return pieces;
}

// Feeds the pieces to a fresh decoder, one FeedAll per piece, as the link's reads do.
Frames DecodePieces(const std::vector<std::span<const std::uint8_t>>& pieces,
                    std::uint64_t& errors) {
  FrameDecoder decoder;
  Frames frames;
  for (const auto piece : pieces) {
    const Frames got = decoder.FeedAll(piece);
    frames.insert(frames.end(), got.begin(), got.end());
  }
  errors = decoder.ErrorCount();
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t cutCount = std::min<std::size_t>(data[0] % 16, size - 1);
  const std::span<const std::uint8_t> cuts(data + 1, cutCount);
  const std::span<const std::uint8_t> stream(data + 1 + cutCount, size - 1 - cutCount);

  // Whole, in pieces, and byte by byte through Feed(): the same frames and the same errors.
  std::uint64_t wholeErrors = 0;
  const Frames whole = DecodePieces({stream}, wholeErrors);
  std::uint64_t pieceErrors = 0;
  const Frames pieces = DecodePieces(Cut(stream, cuts), pieceErrors);
  FUZZ_CHECK(Same(pieces, whole), "frames depend on where the stream was cut");
  FUZZ_CHECK(pieceErrors == wholeErrors, "errors depend on where the stream was cut");
  FrameDecoder single;
  Frames byByte;
  for (const std::uint8_t byte : stream) {
    const FrameDecoder::Result result = single.Feed(byte);
    FUZZ_CHECK((result == FrameDecoder::Result::Frame) == !single.Frames().empty(),
               "Feed() says Frame exactly when it completed frames");
    byByte.insert(byByte.end(), single.Frames().begin(), single.Frames().end());
  }
  FUZZ_CHECK(Same(byByte, whole), "Feed() and FeedAll() disagree");

  // A decoded frame, encoded again (which computes its CRC), stands whole in the stream: the
  // decoder never makes up a frame nor passes one with a bad CRC or end byte.
  for (const auto& frame : whole) {
    const Bytes encoded = EncodeFrame(frame.type, frame.payload);
    FUZZ_CHECK(
        std::search(stream.begin(), stream.end(), encoded.begin(), encoded.end()) != stream.end(),
        "a decoded frame is not in the stream");
  }

  // A good frame behind noise without a start byte, cut anywhere, comes out exactly once.
  if (!stream.empty()) {
    Bytes framed;
    const std::size_t noise = stream[0] % 8;
    for (std::size_t i = 1; i <= noise && i < stream.size(); ++i) {
      framed.push_back(stream[i] == PACKET_START ? 0 : stream[i]);
    }
    constexpr std::size_t MAX_PAYLOAD = 4096;  // the decoder's default limit
    const std::span<const std::uint8_t> rest = stream.subspan(std::min(stream.size(), noise + 1));
    const std::span<const std::uint8_t> payload = rest.first(std::min(rest.size(), MAX_PAYLOAD));
    const Bytes encoded = EncodeFrame(stream[0], payload);
    framed.insert(framed.end(), encoded.begin(), encoded.end());
    std::uint64_t errors = 0;
    const Frames good = DecodePieces(Cut(framed, cuts), errors);
    FUZZ_CHECK(good.size() == 1 && good[0].type == stream[0] &&
                   std::equal(payload.begin(), payload.end(), good[0].payload.begin(),
                              good[0].payload.end()),
               "a good frame cut into pieces is not decoded once as sent");
    FUZZ_CHECK(errors == 0, "a good frame counts an error");
  }
  return 0;
}
