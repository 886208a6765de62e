/*
 * Builds the byte sequences sent to the unit and renders bytes as text. A command's payload comes
 * from CommandPayload and is then wrapped by EncodeFrame.
 */
#include "controlunit/frame.h"

#include <stdexcept>

#include "controlunit/crc.h"
#include "controlunit/pod_codes.h"

std::vector<std::uint8_t> EncodeFrame(std::uint8_t packetType,
                                      std::span<const std::uint8_t> payload) {
  // The length field has two bytes, so a larger size would be cut short; a default FrameDecoder
  // accepts only 4096.
  if (payload.size() > 0xFFFF) {
    throw std::invalid_argument("packet payload longer than 65535 bytes");
  }
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::vector<std::uint8_t> frame;
  frame.reserve(length + PACKET_OVERHEAD);
  frame.push_back(PACKET_START);
  frame.push_back(packetType);
  frame.push_back(static_cast<std::uint8_t>(length & 0xFFU));
  frame.push_back(static_cast<std::uint8_t>(length >> 8));
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.push_back(PACKET_END);
  // Covers four header bytes, the payload and the end byte: for a 5-byte command payload, the
  // first 10 bytes of a 12-byte frame.
  const std::uint32_t crc = Crc::GetCrc().calculate_crc(frame, 0, length + 5);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

std::array<std::uint8_t, 5> CommandPayload(std::uint8_t command, std::uint32_t argument) {
  // Argument 0x01020304 becomes 04 03 02 01 after the command byte.
  return {command, static_cast<std::uint8_t>(argument), static_cast<std::uint8_t>(argument >> 8),
          static_cast<std::uint8_t>(argument >> 16), static_cast<std::uint8_t>(argument >> 24)};
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::uint8_t byte : bytes) {
    text.push_back(DIGITS[byte >> 4]);
    text.push_back(DIGITS[byte & 0x0FU]);
    text.push_back(' ');
  }
  return text;
}
