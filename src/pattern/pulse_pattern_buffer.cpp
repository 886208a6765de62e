// Encoding of a pattern into the channel-data block of the signal buffer, and back.
#include "pattern/pulse_pattern.h"

// Converts durations between pulses and a flat run of slots, channel after channel, with SlotCount
// fixing each channel's share. Both directions advance the position even for a slot without a
// pulse, so later channels keep their offsets. The multiplier is folded into the written duration,
// so reading back sets it to 1.
ChannelDataBlock PulsePattern::ConstructBuffer() const {
  ChannelDataBlock block{};
  std::size_t position = 0;
  for (std::uint32_t c = 0; c < GetChannelCount() && c < NUM_CHANNELS; ++c) {
    const std::uint32_t slots = SlotCount(c);
    for (std::uint32_t k = 0; k < slots; ++k) {
      const Pulse* pulse = GetPulse(c, k);
      const double duration = pulse != nullptr ? pulse->EffectiveDuration() : 0.0;
      signal_buffer::WriteU32(block, position, signal_buffer::EncodeDurationNs(duration));
      position += signal_buffer::SLOT_SIZE;
    }
  }
  return block;
}

bool PulsePattern::ImportBuffer(std::span<const std::uint8_t> buffer) {
  std::size_t position = 0;
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    const std::uint32_t slots = SlotCount(c);
    for (std::uint32_t k = 0; k < slots; ++k) {
      if (c < GetChannelCount()) {
        if (Pulse* pulse = GetPulse(c, k)) {
          // Slots hold nanoseconds and pulses microseconds: 2500 becomes 2.5. ValidatePulse may
          // then clamp it.
          pulse->time_ = signal_buffer::ReadU32(buffer, position) / 1000.0;
          pulse->multiplier_ = 1;
          ValidatePulse(*pulse);
        }
      }
      position += signal_buffer::SLOT_SIZE;
    }
  }
  return true;
}
