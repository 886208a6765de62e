#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/channel_config.h"
#include "config/laser_power.h"
#include "pattern/constants.h"

class AppConfig;

// What a run is checked against, as the installation's configuration gives it: the channel
// records (names, limits, enable flags, shown rows), the longest high-speed burst and each
// laser slot's voltage range. The main window's start-up and `korventctl check` both read it
// here, so a dry run checks exactly what Set would.
struct Installation {
  std::vector<ChannelConfig> channels;
  // False when a channel value does not convert; channels is then empty and every channel
  // keeps its default limits.
  bool channelsRead = true;
  std::uint32_t maxHighSpeedRepeatMs = 10000;
  std::array<LaserPowerRange, NUM_LASERS> laserPower{};

  // The longest high-speed burst in seconds.
  double MaxHighSpeedSeconds() const { return maxHighSpeedRepeatMs / 1000.0; }
  // The record of channel c (0-based), nullptr when it has none.
  const ChannelConfig* Channel(std::uint32_t c) const;
  // The name shown for channel c: its record's name, or UnnamedChannelName(c).
  std::string ChannelName(std::uint32_t c) const;
};

// The name of a channel without a record: "C " and its 0-based index.
std::string UnnamedChannelName(std::uint32_t c);

// Reads the installation; writes nothing back. Throws std::filesystem::filesystem_error when
// the configuration cannot be read.
Installation ReadInstallation(const AppConfig& config);

// The most rows any channel shows.
std::uint32_t MostShownRows();
// Every channel shows n rows (held to its slot count).
void ShowRowsInEveryChannel(std::uint32_t n);
// Every channel shows as many rows as the channel with the most, 2 when none shows any, as the
// main window does once it is shown; rows beyond that are zeroed when a pattern is validated.
void ShowTheSameRowsInEveryChannel();

// Holds every laser slot's class-wide voltage to what its power box can show, as the window
// does after a file is read; returns the message-window line of each value that changed.
std::vector<std::string> HoldLaserVoltages(const Installation& installation);
