/*
 * Checks how channels map to laser slots and how a stored voltage is forced into its permitted
 * range. The voltages live in PulsePattern's static tables: a case stores a value,
 * HoldLaserVoltage corrects it in place and returns a line if it changed something, and the table
 * is then read back.
 */
#include "config/laser_power.h"

#include <gtest/gtest.h>

#include "pattern/pulse_pattern.h"

namespace {

TEST(LaserPower, SlotsBelongToTheLaserChannels) {
  EXPECT_EQ(LaserSlotOfChannel(0), std::nullopt);
  EXPECT_EQ(LaserSlotOfChannel(1), 0u);
  EXPECT_EQ(LaserSlotOfChannel(6), std::nullopt);
  EXPECT_EQ(LaserSlotOfChannel(7), 3u);
  EXPECT_EQ(LaserSlotOfChannel(9), std::nullopt);
  for (std::uint32_t slot = 0; slot < NUM_LASERS; ++slot) {
    EXPECT_EQ(LaserSlotOfChannel(LaserChannelOfSlot(slot)), slot);
  }
}

// A slot is held to 1 .. 100, and to its configured maximum while its voltage control is on;
// each value that changes gets one line.
TEST(LaserPower, SlotsAreHeldToWhatTheirBoxCanShow) {
  struct {
    std::int32_t stored;
    // The 20 in {true, 20, 80} is no lower bound: the expected line for that case still says 1 ..
    // 80.
    LaserPowerRange range;
    std::int32_t held;
    const char* line;
  } const cases[] = {
      {95, {true, 20, 80}, 80, "Laser power 2: voltage 95 is outside 1 .. 80; held to 80."},
      {95, {false, 20, 80}, 95, nullptr},
      {-1, {false, 1, 100}, 1, "Laser power 2: voltage -1 is outside 1 .. 100; held to 1."},
      {0, {true, 1, 100}, 1, "Laser power 2: voltage 0 is outside 1 .. 100; held to 1."},
      {300, {false, 1, 100}, 100, "Laser power 2: voltage 300 is outside 1 .. 100; held to 100."},
      {40, {true, 40, 40}, 40, nullptr},
  };
  for (const auto& c : cases) {
    PulsePattern::SetVoltage(1, c.stored);
    const auto line = HoldLaserVoltage(1, c.range);
    EXPECT_EQ(PulsePattern::GetVoltage(1), c.held) << c.stored;
    EXPECT_EQ(line.value_or(""), c.line ? c.line : "") << c.stored;
  }
  // The tables outlive this test, so a voltage left in slot 1 would reach later tests.
  PulsePattern::ResetChannelTables();
}

}  // namespace
