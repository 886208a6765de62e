#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/installation.h"

// The installation a command reads a settings file against, and the configuration it came
// from (none: every channel enabled and unlimited).
struct InstallationFile : Installation {
  std::optional<std::filesystem::path> configFile;
};

// Reads the given configuration (or KORVENT.kcfg beside korventctl when none is given and it
// exists) without writing anything back, and applies its channel table with every channel
// showing as many rows as the channel with the most, as the main window does. Without a
// configuration every channel is enabled and unlimited. Returns an error text on failure;
// warnings go to err prefixed with "korventctl <command>: ".
std::optional<std::string> ReadInstallationFile(const std::optional<std::filesystem::path>& config,
                                                InstallationFile& installation,
                                                std::string_view command, std::ostream& err);

// "--config FILE" and one file name; an error text for anything else.
std::optional<std::string> ParseFileAndConfig(const std::vector<std::string>& args,
                                              std::filesystem::path& file,
                                              std::optional<std::filesystem::path>& config);
