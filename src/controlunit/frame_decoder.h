#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// Reassembles frames of the packet protocol from a byte stream that may arrive in any pieces.
// Bytes before a start byte are skipped; a frame whose end byte or CRC is wrong is dropped and
// the search for the next start byte resumes right after the dropped frame's start byte, so a
// start byte inside a damaged frame can still begin the next good one.
class FrameDecoder {
 public:
  enum class Result {
    NeedMore,      // no frame completed by this byte
    Frame,         // a frame completed; see LastFrame()
    CrcError,      // a complete frame failed its CRC check and was dropped
    FramingError,  // the end byte was wrong or the length too large; dropped
  };

  struct DecodedFrame {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
  };

  // maxPayload: longest payload accepted; a longer length field is a framing error.
  explicit FrameDecoder(std::size_t maxPayload = 4096);

  // Takes one byte; Result::Frame when it completed at least one frame (a damaged frame can
  // hide a good one), otherwise the error it caused or NeedMore.
  Result Feed(std::uint8_t byte);

  // Takes several bytes; returns every frame completed by them, in order. Errors are counted.
  std::vector<DecodedFrame> FeedAll(std::span<const std::uint8_t> bytes);

  // The frames completed by the last Feed(), in order.
  const std::vector<DecodedFrame>& Frames() const { return frames_; }

  // Frames dropped because of a wrong CRC, end byte or length since construction.
  std::uint64_t ErrorCount() const { return errors_; }

  // Forgets a partly received frame.
  void Reset() { pending_.clear(); }

 private:
  Result Step(std::uint8_t byte);
  Result TryComplete();
  Result Drop(Result reason);

  std::size_t maxPayload_;
  std::vector<std::uint8_t> pending_;  // bytes of the frame being received, start byte first
  std::deque<std::uint8_t> replay_;    // bytes still to look at, after a dropped frame
  std::vector<DecodedFrame> frames_;
  std::uint64_t errors_ = 0;
};
