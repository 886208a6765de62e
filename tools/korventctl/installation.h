#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/channel_config.h"

// The installation a settings file is read against: its configuration's channel table (applied
// to the class-wide tables of the pulse pattern) and greatest high-speed burst length.
struct Installation {
  std::optional<std::filesystem::path> configFile;
  std::vector<ChannelConfig> channels;
  double maxHighSpeedSeconds = 10.0;

  // The name the main window shows for channel c (0-based): its record's name, or "C " and the
  // index for a channel without a record.
  std::string ChannelName(std::uint32_t c) const;
};

// Reads the given configuration (or KORVENT.kcfg beside korventctl when none is given and it
// exists) without writing anything back, and applies its channel table with every channel
// showing as many rows as the channel with the most, as the main window does. Without a
// configuration every channel is enabled and unlimited. Returns an error text on failure;
// warnings go to err prefixed with "korventctl <command>: ".
std::optional<std::string> ReadInstallation(const std::optional<std::filesystem::path>& config,
                                            Installation& installation, std::string_view command,
                                            std::ostream& err);

// "--config FILE" and one file name; an error text for anything else.
std::optional<std::string> ParseFileAndConfig(const std::vector<std::string>& args,
                                              std::filesystem::path& file,
                                              std::optional<std::filesystem::path>& config);
