#pragma once

#include <cstdint>

// Constants of the control unit's packet protocol.

// Frame: start, type, length (2 bytes, little-endian), payload, end, CRC (2 bytes, low first).
inline constexpr std::uint8_t PACKET_START = 0x5A;
inline constexpr std::uint8_t PACKET_END = 0xA5;
inline constexpr std::uint8_t PACKET_TYPE_COMMAND = 1;
inline constexpr std::uint8_t PACKET_TYPE_DATA = 2;
// Bytes of a frame around its payload.
inline constexpr std::uint32_t PACKET_OVERHEAD = 7;
// Offset of the payload inside a frame.
inline constexpr std::uint32_t PACKET_HEADER_LEN = 4;
// Payload of a command packet: the code and a 32-bit argument.
inline constexpr std::uint32_t COMMAND_PAYLOAD_LEN = 5;

// Command codes (byte 0 of a command packet's payload).
inline constexpr std::uint8_t POD_CMD_ENTER_ACTIVE = 1;
inline constexpr std::uint8_t POD_CMD_EXIT_ACTIVE = 2;
inline constexpr std::uint8_t POD_CMD_GET_CONFIG = 5;
inline constexpr std::uint8_t POD_CMD_SET_ID = 6;
inline constexpr std::uint8_t POD_CMD_GET_ID = 7;
inline constexpr std::uint8_t POD_CMD_GET_STATE = 10;

// States reported by the unit; 12 and 13 count as generating.
inline constexpr std::int32_t State_Response_Idle = 11;
inline constexpr std::int32_t State_Response_Active = 12;
inline constexpr std::int32_t State_Response_Pulsing = 13;

// Reply and result codes.
inline constexpr std::int32_t POD_ACK = 99;
inline constexpr std::int32_t POD_NAK_COOLING = 101;
inline constexpr std::int32_t POD_NO_REPLY = 254;      // local: no valid reply packet
inline constexpr std::int32_t POD_WRITE_FAILED = 255;  // local: packet not written completely

// Status of one read of a reply.
inline constexpr std::uint8_t READ_OK = 1;
inline constexpr std::uint8_t READ_CRC_FAIL = 2;
inline constexpr std::uint8_t READ_NO_DATA = 3;
inline constexpr std::uint8_t READ_LENGTH_MISMATCH = 4;

// True for the states in which the unit generates (active or pulsing).
constexpr bool IsGeneratingState(std::int64_t state) {
  return state == State_Response_Active || state == State_Response_Pulsing;
}
