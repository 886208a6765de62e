#pragma once

#include <cstdint>
#include <optional>
#include <string>

class AppConfig;

// Laser power: the operator sets each laser's power in percent, the control unit gets one
// voltage value per laser slot (the low byte of the pattern model's class-wide voltage).

inline constexpr std::int32_t LASER_POWER_PERCENT_MIN = 1;
inline constexpr std::int32_t LASER_POWER_PERCENT_MAX = 100;
// What a slot may hold: the low byte goes out, so 0 or 255 would be no power or full power.
inline constexpr std::int32_t LASER_VOLTAGE_MIN = 1;
inline constexpr std::int32_t LASER_VOLTAGE_MAX = 100;

// The voltage slot of a laser channel (channel 1 -> slot 0, 3 -> 1, ...); nothing for a camera
// channel or an index past the last channel.
std::optional<std::uint32_t> LaserSlotOfChannel(std::uint32_t channelIndex);
// The laser channel whose power a slot sets: 2 * slot + 1.
constexpr std::uint32_t LaserChannelOfSlot(std::uint32_t slot) {
  return 2 * slot + 1;
}

// A slot's configured voltage range, as the power box uses it.
struct LaserPowerRange {
  bool controlled = false;             // the slot's voltage control is on (voltageN_enabled)
  double minimum = LASER_VOLTAGE_MIN;  // the voltage of 1 %
  double maximum = LASER_VOLTAGE_MAX;  // the voltage of 100 %, never below minimum
};

// The slot's range from the configuration, held to 1 .. 100 with the maximum at least the
// minimum. Reads without writing anything back.
LaserPowerRange ReadLaserPowerRange(const AppConfig& config, std::uint32_t slot);

// The percentage (1 .. 100) shown for a voltage in the range minimum .. maximum; a range of
// one voltage shows 100 % for that voltage or more and 1 % below it.
std::int32_t VoltageToPercent(double voltage, double minimum, double maximum);
// The voltage for a percentage, held to 1 .. 100. Box 0 lies below 1 % on purpose: it gives
// minimum − range / 99 (then held to 1).
std::int32_t PercentToVoltage(double percent, double minimum, double maximum);

// The greatest voltage the slot may hold: the range's maximum while the slot's voltage
// control is on, otherwise 100.
std::int32_t HighestLaserVoltage(const LaserPowerRange& range);
// Holds the slot's class-wide voltage to 1 .. HighestLaserVoltage(range). Returns the line
// for the message window when the value changed ("Laser power 1: voltage 95 is outside
// 1 .. 80; held to 80."), nothing when it was within.
std::optional<std::string> HoldLaserVoltage(std::uint32_t slot, const LaserPowerRange& range);
