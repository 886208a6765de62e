#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Building and showing frames of the control unit's packet protocol.

// A frame around payload: start byte, type, payload length (low byte first), payload, end
// byte, and the CRC of everything before it (low byte first). Throws std::invalid_argument for
// a payload longer than 65535 bytes.
std::vector<std::uint8_t> EncodeFrame(std::uint8_t packetType,
                                      std::span<const std::uint8_t> payload);

// The 5-byte payload of a command packet: the code, then the argument little-endian.
std::array<std::uint8_t, 5> CommandPayload(std::uint8_t command, std::uint32_t argument);

// Each byte as two upper-case hex digits followed by one space ("5A 01 ").
std::string HexBytes(std::span<const std::uint8_t> bytes);
