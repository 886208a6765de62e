/*
 * Rebuilds frames byte by byte and recovers after damage. Feed queues the byte in replay_ and
 * drains that queue through Step, which collects into pending_ until TryComplete accepts or drops
 * the frame. A drop puts the collected bytes back in the queue, so one call may work through many
 * bytes, but replay_ is empty again when it returns.
 */
#include "controlunit/frame_decoder.h"

#include "controlunit/crc.h"
#include "controlunit/pod_codes.h"

FrameDecoder::FrameDecoder(std::size_t maxPayload) : maxPayload_(maxPayload) {}

FrameDecoder::Result FrameDecoder::Feed(std::uint8_t byte) {
  frames_.clear();
  Result result = Result::NeedMore;
  replay_.push_back(byte);
  while (!replay_.empty()) {
    const std::uint8_t next = replay_.front();
    replay_.pop_front();
    const Result step = Step(next);
    // A completed frame outranks errors, whether they came before or after it in the same call.
    if (step != Result::NeedMore && result != Result::Frame) {
      result = step;
    }
  }
  return result;
}

std::vector<FrameDecoder::DecodedFrame> FrameDecoder::FeedAll(std::span<const std::uint8_t> bytes) {
  std::vector<DecodedFrame> all;
  for (std::uint8_t byte : bytes) {
    if (Feed(byte) == Result::Frame) {
      // Copied at once because the next Feed clears frames_.
      all.insert(all.end(), frames_.begin(), frames_.end());
    }
  }
  return all;
}

FrameDecoder::Result FrameDecoder::Step(std::uint8_t byte) {
  if (pending_.empty() && byte != PACKET_START) {
    return Result::NeedMore;
  }
  pending_.push_back(byte);
  return TryComplete();
}

FrameDecoder::Result FrameDecoder::TryComplete() {
  if (pending_.size() < PACKET_HEADER_LEN) {
    return Result::NeedMore;
  }
  const std::size_t length = pending_[2] | (static_cast<std::size_t>(pending_[3]) << 8);
  // Checked as soon as the header is in, so a corrupt length cannot leave the decoder waiting for
  // a huge payload; length bytes 01 10 mean 4097, one over the default limit.
  if (length > maxPayload_) {
    return Drop(Result::FramingError);
  }
  const std::size_t total = length + PACKET_OVERHEAD;
  if (pending_.size() < total) {
    return Result::NeedMore;
  }
  if (pending_[PACKET_HEADER_LEN + length] != PACKET_END) {
    return Drop(Result::FramingError);
  }
  const std::uint32_t expected = pending_[total - 2] | (pending_[total - 1] << 8U);
  if (Crc::GetCrc().calculate_crc(pending_, 0, static_cast<std::int64_t>(total - 2)) != expected) {
    return Drop(Result::CrcError);
  }
  DecodedFrame frame;
  frame.type = pending_[1];
  frame.payload.assign(pending_.begin() + PACKET_HEADER_LEN,
                       pending_.begin() + static_cast<std::ptrdiff_t>(PACKET_HEADER_LEN + length));
  frames_.push_back(std::move(frame));
  pending_.clear();
  return Result::Frame;
}

FrameDecoder::Result FrameDecoder::Drop(Result reason) {
  ++errors_;
  // Search for a new start right after the dropped frame's start byte.
  replay_.insert(replay_.begin(), pending_.begin() + 1, pending_.end());
  // The start byte is not put back, so every drop shortens the data left and the loop in Feed must
  // end.
  pending_.clear();
  return reason;
}
