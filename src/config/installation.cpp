/*
 * Collects the configuration values a run is checked against and adjusts the pattern's shared
 * display and voltage values. ReadInstallation fills an Installation from AppConfig and leaves
 * PulsePattern alone. The row functions and HoldLaserVoltages change PulsePattern's class-wide
 * values, so their effect outlasts the call. HoldLaserVoltages relies on the ranges that
 * ReadInstallation stored.
 */
#include "config/installation.h"

#include <algorithm>

#include "config/app_config.h"
#include "pattern/pulse_pattern.h"

const ChannelConfig* Installation::Channel(std::uint32_t c) const {
  const auto record = std::find_if(channels.begin(), channels.end(),
                                   [c](const ChannelConfig& r) { return r.channelIndex == c; });
  // The pointer leads into channels, so it is valid only until that vector changes or the
  // Installation goes away.
  return record != channels.end() ? &*record : nullptr;
}

std::string Installation::ChannelName(std::uint32_t c) const {
  const ChannelConfig* record = Channel(c);
  return record != nullptr ? record->Name : UnnamedChannelName(c);
}

std::string UnnamedChannelName(std::uint32_t c) {
  return "C " + std::to_string(c);
}

Installation ReadInstallation(const AppConfig& config) {
  Installation installation;
  installation.channelsRead =
      config.GetChannelConfigCollection(installation.channels) == APP_CFG_ERROR_NONE;
  installation.maxHighSpeedRepeatMs = config.ReadMaxHighSpeedRepeatMs();
  for (std::uint32_t slot = 0; slot < NUM_LASERS; ++slot) {
    installation.laserPower[slot] = ReadLaserPowerRange(config, slot);
  }
  return installation;
}

std::uint32_t MostShownRows() {
  std::uint32_t rows = 0;
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    rows = std::max(rows, PulsePattern::GetChannelShowPulses(c));
  }
  return rows;
}

void ShowRowsInEveryChannel(std::uint32_t n) {
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    PulsePattern::SetChannelShowPulses(c, static_cast<std::int32_t>(n));
  }
}

void ShowTheSameRowsInEveryChannel() {
  const std::uint32_t rows = MostShownRows();
  // With 0, 3 and 1 rows shown, all channels get 3; when none shows a row, the 0 becomes 2.
  ShowRowsInEveryChannel(rows < 1 ? 2 : rows);
}

std::vector<std::string> HoldLaserVoltages(const Installation& installation) {
  std::vector<std::string> lines;
  for (std::uint32_t slot = 0; slot < NUM_LASERS; ++slot) {
    if (auto line = HoldLaserVoltage(slot, installation.laserPower[slot])) {
      lines.push_back(std::move(*line));
    }
  }
  return lines;
}
