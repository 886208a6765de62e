/*
 * Checks how a pulse pattern is turned into the block of channel data and back. A duration in
 * microseconds times its multiplier is stored as a little-endian 32-bit count of nanoseconds, with
 * ten slots of four bytes per channel, so pulse k of channel c starts at byte 40c + 4k. The
 * encoding tests call the helpers directly; the others build patterns, run ConstructBuffer or
 * ImportBuffer and compare bytes, slots or pulses. Some expected offsets are plain numbers, so a
 * changed layout shows up even when writer and reader still agree.
 */
#include "pattern/signal_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pattern/pulse_pattern.h"
#include "support/pattern_builders.h"

namespace {

using SignalBufferTest = ChannelTablesTest;

// Copies n bytes starting at from; the caller keeps from + n within the block.
std::vector<std::uint8_t> Bytes(const ChannelDataBlock& block, std::size_t from, std::size_t n) {
  return {block.begin() + static_cast<std::ptrdiff_t>(from),
          block.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

TEST(SignalBufferEncodingTest, DurationsRoundToTenNanosecondsHalfToEven) {
  struct Case {
    double microseconds;
    std::uint32_t nanoseconds;
  };
  // Ties go to the even multiple of ten: 0.015 µs is 15 ns and becomes 20, and 0.025 µs is 25 ns
  // and becomes 20 too. Negative and NaN input give 0, while 1e12 is held at 4294967290, the
  // largest multiple of ten that fits in 32 bits.
  const Case cases[] = {{2.01, 2010}, {4.02, 4020}, {0.005, 0},        {0.015, 20},
                        {0.025, 20},  {0.02, 20},   {1.234, 1230},     {1000000.0, 1000000000u},
                        {0.0, 0},     {-5.0, 0},    {std::nan(""), 0}, {1e12, 4294967290u}};
  for (const Case& c : cases) {
    EXPECT_EQ(signal_buffer::EncodeDurationNs(c.microseconds), c.nanoseconds) << c.microseconds;
  }
}

TEST(SignalBufferEncodingTest, LittleEndianFields) {
  SignalBuffer buffer{};
  signal_buffer::WriteU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET, 1000000000u);
  // 1000000000 is 0x3B9ACA00, and the lowest byte comes first.
  EXPECT_EQ(buffer[6], 0x00);
  EXPECT_EQ(buffer[7], 0xCA);
  EXPECT_EQ(buffer[8], 0x9A);
  EXPECT_EQ(buffer[9], 0x3B);
  EXPECT_EQ(signal_buffer::ReadU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET), 1000000000u);
  EXPECT_EQ(signal_buffer::CHANNEL_DATA_OFFSET + signal_buffer::SlotOffset(3, 0), 138u);
}

TEST_F(SignalBufferTest, DefaultPatternGivesAnAllZeroBlock) {
  const ChannelDataBlock block = PulsePattern::CreateDefault(8).ConstructBuffer();
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(SignalBufferTest, ChannelSlotsAtTheirOffsets) {
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  SetChannelDurations(pattern, 3, {1.5, 0.02});
  SetChannelDurations(pattern, 0, {0.5, 0.25});
  pattern.GetPulse(0, 1)->multiplier_ = 4;  // effective 1.0 µs
  const ChannelDataBlock block = pattern.ConstructBuffer();

  // Channel 3 begins at 3 * 40 = 120. Its 1500 ns are 0x05DC, stored as DC 05, and its 20 ns are
  // 0x14.
  EXPECT_EQ(Bytes(block, 120, 8),
            (std::vector<std::uint8_t>{0xDC, 0x05, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(block, 128, 32), std::vector<std::uint8_t>(32, 0));
  EXPECT_EQ(signal_buffer::ReadU32(block, 0), 500u);
  EXPECT_EQ(signal_buffer::ReadU32(block, 4), 1000u);
}

TEST_F(SignalBufferTest, OnlyTheFirstTenPulsesAreSent) {
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  // Channel 2 fills bytes 80 to 119, so an eleventh pulse would land at 120, the first slot of
  // channel 3.
  SetChannelDurations(pattern, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  SetChannelDurations(pattern, 3, {1, 2, 3});
  const ChannelDataBlock block = pattern.ConstructBuffer();
  for (std::uint32_t k = 0; k < 10; ++k) {
    EXPECT_EQ(signal_buffer::ReadU32(block, signal_buffer::SlotOffset(2, k)), (k + 1) * 1000);
    EXPECT_EQ(signal_buffer::ReadU32(block, signal_buffer::SlotOffset(3, k)),
              k < 3 ? (k + 1) * 1000 : 0u);
  }
}

TEST_F(SignalBufferTest, ChannelsThePatternLacksStayZero) {
  PulsePattern pattern = PulsePattern::CreateDefault(2);
  SetChannelDurations(pattern, 1, {7, 7});
  const ChannelDataBlock block = pattern.ConstructBuffer();
  EXPECT_EQ(signal_buffer::ReadU32(block, signal_buffer::SlotOffset(1, 1)), 7000u);
  EXPECT_TRUE(std::all_of(block.begin() + 80, block.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(SignalBufferTest, ImportReproducesTwoDecimalTimes) {
  PulsePattern original = PulsePattern::CreateDefault(8);
  double time = 0.01;
  for (std::uint32_t c = 0; c < 8; ++c) {
    for (std::uint32_t k = 0; k < 10; ++k) {
      // Two decimals of a microsecond are whole tens of nanoseconds, so the encoding's rounding
      // loses nothing and the times can be compared exactly.
      original.GetPulse(c, k)->time_ = time;
      time = RoundHalfEven(time * 1.7 + 0.13, 2);
      // Starting over above 900 keeps the times below the 1000 µs at which import clamps a laser
      // slot.
      if (time > 900) {
        time = 0.07;
      }
    }
  }
  PulsePattern imported = PulsePattern::CreateDefault(8);
  ASSERT_TRUE(imported.ImportBuffer(original.ConstructBuffer()));
  for (std::uint32_t c = 0; c < 8; ++c) {
    for (std::uint32_t k = 0; k < 10; ++k) {
      EXPECT_EQ(imported.GetPulse(c, k)->time_, original.GetPulse(c, k)->time_) << c << "/" << k;
      EXPECT_EQ(imported.GetPulse(c, k)->state_, static_cast<std::int32_t>(k % 2));
    }
  }
}

TEST_F(SignalBufferTest, ImportTakesEffectiveDurationWithMultiplierOne) {
  PulsePattern original = PulsePattern::CreateDefault(8);
  original.GetPulse(0, 1)->time_ = 3;
  original.GetPulse(0, 1)->multiplier_ = 4;
  ChannelDataBlock block = original.ConstructBuffer();
  // Written around the encoder, which would round to 1230; import keeps the last digit and gives
  // 1.234.
  signal_buffer::WriteU32(block, signal_buffer::SlotOffset(5, 2), 1234);

  PulsePattern imported = PulsePattern::CreateDefault(8);
  imported.ImportBuffer(block);
  // The slot holds only the product, 3 * 4 = 12 µs, so the original factor cannot be recovered.
  EXPECT_EQ(imported.GetPulse(0, 1)->time_, 12.0);
  EXPECT_EQ(imported.GetPulse(0, 1)->multiplier_, 1);
  EXPECT_EQ(imported.GetPulse(5, 2)->time_, 1.234);

  // A laser slot beyond the laser limit is clamped by the pulse's validation.
  signal_buffer::WriteU32(block, signal_buffer::SlotOffset(1, 1), 5000000);
  imported.ImportBuffer(block);
  EXPECT_EQ(imported.GetPulse(1, 1)->time_, 1000.0);
}

}  // namespace
