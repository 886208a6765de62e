#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pattern/constants.h"

// The 340-byte record the control unit runs from. Multi-byte fields are unsigned 32-bit,
// least significant byte first. This is the one definition of the layout: the preparation of a
// run, the read-back of the unit's copy and the simulated unit all use it.
using SignalBuffer = std::array<std::uint8_t, USB_DATA_BUFFER_LEN>;
// The channel-data block inside the signal buffer: 8 channels × 10 slots × 4 bytes.
using ChannelDataBlock = std::array<std::uint8_t, USB_CHANNEL_DATA_LEN>;

namespace signal_buffer {

inline constexpr std::size_t RUN_MODE_OFFSET = 0;          // USBTrigger_Mode, 1 byte
inline constexpr std::size_t VOLTAGES_OFFSET = 1;          // 4 bytes, one per laser
inline constexpr std::size_t TRIGGER_EDGE_OFFSET = 5;      // 0 falling edge, 1 otherwise
inline constexpr std::size_t REPEAT_FREQUENCY_OFFSET = 6;  // Hz
inline constexpr std::size_t COUNT_OFFSET = 10;            // repetitions or burst sequences
inline constexpr std::size_t TRIGGER_DELAY_OFFSET = 14;    // ns
inline constexpr std::size_t CHANNEL_DATA_OFFSET = 18;     // USB_CHANNEL_DATA_LEN bytes
inline constexpr std::size_t COOLING_TIME_OFFSET = 338;    // s, high speed only
inline constexpr std::size_t FLAGS_OFFSET = 339;

inline constexpr std::uint8_t FLAG_HIGH_SPEED = 0x01;
inline constexpr std::uint8_t FLAG_FIXED_HIGH_SPEED_FREQUENCY = 0x02;

inline constexpr std::size_t SLOT_SIZE = 4;
inline constexpr std::size_t SLOTS_PER_CHANNEL = MAX_NUM_CAMERA_PULSES;
inline constexpr std::size_t CHANNEL_BLOCK_SIZE = SLOTS_PER_CHANNEL * SLOT_SIZE;

static_assert(CHANNEL_DATA_OFFSET + USB_CHANNEL_DATA_LEN == COOLING_TIME_OFFSET);
static_assert(FLAGS_OFFSET + 1 == USB_DATA_BUFFER_LEN);
static_assert(MAX_NUM_CAMERA_PULSES == MAX_NUM_LASER_PULSES,
              "the block layout assumes equal slot counts");
static_assert(NUM_CHANNELS * CHANNEL_BLOCK_SIZE == USB_CHANNEL_DATA_LEN);

// Offset of slot k of channel c inside the channel-data block.
constexpr std::size_t SlotOffset(std::size_t channel, std::size_t slot) {
  return channel * CHANNEL_BLOCK_SIZE + slot * SLOT_SIZE;
}

inline void WriteU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

inline std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  }
  return value;
}

// A duration in µs as the unit takes it: rounded to 0.01 µs (halves to the even hundredth) and
// expressed in ns. Values below 0 or not a number give 0; values beyond a slot's range give the
// largest multiple of 10 ns a slot holds.
std::uint32_t EncodeDurationNs(double microseconds);

}  // namespace signal_buffer
