/*
 * Converts between power percentages and slot voltages, and keeps the stored voltages within what
 * a slot may hold. ReadLaserPowerRange supplies the range that the conversions and the limit work
 * with. HoldLaserVoltage writes to PulsePattern's class-wide voltage, so a correction applies
 * beyond the current caller.
 */
#include "config/laser_power.h"

#include <algorithm>

#include "config/app_config.h"
#include "pattern/pulse_pattern.h"

std::optional<std::uint32_t> LaserSlotOfChannel(std::uint32_t channelIndex) {
  if (channelIndex >= NUM_CHANNELS ||
      PulsePattern::GetChannelType(channelIndex) != ChannelTypeLaser) {
    return std::nullopt;
  }
  return channelIndex / 2;
}

LaserPowerRange ReadLaserPowerRange(const AppConfig& config, std::uint32_t slot) {
  LaserPowerRange range;
  range.controlled = config.GetVoltageEnabled(slot);
  range.minimum = std::max(config.GetVoltageLimit(slot, false), double{LASER_VOLTAGE_MIN});
  range.maximum = std::min(config.GetVoltageLimit(slot, true), double{LASER_VOLTAGE_MAX});
  // A configured range of 30 .. 20 becomes 30 .. 30, a range of one voltage.
  range.maximum = std::max(range.maximum, range.minimum);
  return range;
}

std::int32_t VoltageToPercent(double voltage, double minimum, double maximum) {
  const double range = maximum - minimum;
  // The negated test sends a NaN range here too, before the division.
  if (!(range > 0.0)) {
    // One voltage only: the laser gets it whatever the percentage, so it is its full power.
    return voltage >= minimum ? LASER_POWER_PERCENT_MAX : LASER_POWER_PERCENT_MIN;
  }
  // There are 99 steps from 1 % to 100 %: voltage 40 in 20 .. 80 gives 20 / 60 * 99 + 1 = 34.
  const double percent = (voltage - minimum) / range * 99.0 + 1.0;
  return AppConfig::Round(
      std::clamp(percent, double{LASER_POWER_PERCENT_MIN}, double{LASER_POWER_PERCENT_MAX}));
}

std::int32_t PercentToVoltage(double percent, double minimum, double maximum) {
  // Inverts the formula of VoltageToPercent: 34 % in 20 .. 80 gives 33 / 99 * 60 + 20 = 40.
  const double voltage = (percent - 1.0) / 99.0 * (maximum - minimum) + minimum;
  return AppConfig::Round(
      std::clamp(voltage, double{LASER_VOLTAGE_MIN}, double{LASER_VOLTAGE_MAX}));
}

std::int32_t HighestLaserVoltage(const LaserPowerRange& range) {
  // The cast drops the fraction, so a maximum of 80.6 allows 80, not 81.
  return range.controlled ? static_cast<std::int32_t>(range.maximum) : LASER_VOLTAGE_MAX;
}

// The signal buffer carries the low byte of the value, so 95 beyond a maximum of 80 would go
// out as 95 and -1 as 255 (full power) while the box showed 100 % or 1 %.
std::optional<std::string> HoldLaserVoltage(std::uint32_t slot, const LaserPowerRange& range) {
  const std::int32_t voltage = PulsePattern::GetVoltage(slot);
  const std::int32_t upper = HighestLaserVoltage(range);
  // std::clamp requires upper to be no less than LASER_VOLTAGE_MIN.
  const std::int32_t held = std::clamp(voltage, LASER_VOLTAGE_MIN, upper);
  if (held == voltage) {
    return std::nullopt;
  }
  PulsePattern::SetVoltage(slot, held);
  return "Laser power " + std::to_string(slot + 1) + ": voltage " + std::to_string(voltage) +
         " is outside " + std::to_string(LASER_VOLTAGE_MIN) + " .. " + std::to_string(upper) +
         "; held to " + std::to_string(held) + ".";
}
