#include "installation.h"

#include <algorithm>
#include <ostream>

#include "config/app_config.h"
#include "logging/program_paths.h"
#include "pattern/number_format.h"
#include "pattern/pulse_pattern.h"

namespace fs = std::filesystem;

std::string Installation::ChannelName(std::uint32_t c) const {
  for (const ChannelConfig& record : channels) {
    if (record.channelIndex == c) {
      return record.Name;
    }
  }
  // The label a channel panel has before a record names it.
  return "C " + std::to_string(c);
}

namespace {

// The main window shows every channel with as many rows as the channel with the most (2 when
// none has any); rows beyond that are hidden and zeroed when a file is read.
void ShowTheSameRowsInEveryChannel() {
  std::uint32_t rows = 0;
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    rows = std::max(rows, PulsePattern::GetChannelShowPulses(c));
  }
  if (rows < 1) {
    rows = 2;
  }
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    PulsePattern::SetChannelShowPulses(c, static_cast<std::int32_t>(rows));
  }
}

}  // namespace

std::optional<std::string> ReadInstallation(const std::optional<fs::path>& config,
                                            Installation& installation, std::string_view command,
                                            std::ostream& err) {
  installation.configFile = config;
  if (!installation.configFile) {
    const fs::path beside = fs::path(getExeDirectory()) / "KORVENT.kcfg";
    std::error_code ec;
    if (fs::exists(beside, ec)) {
      installation.configFile = beside;
    }
  }
  PulsePattern::ResetChannelTables();
  if (!installation.configFile) {
    return std::nullopt;
  }
  try {
    const AppConfig appConfig(*installation.configFile);
    if (appConfig.GetChannelConfigCollection(installation.channels) != APP_CFG_ERROR_NONE) {
      err << "korventctl " << command << ": warning: a channel value in "
          << installation.configFile->string()
          << " does not convert; the channel table keeps its defaults\n";
    }
    const auto repeatMs = appConfig.ReadSetting(AppConfig::MAX_HIGH_SPEED_REPEAT_TIME);
    const auto ms = repeatMs ? NumberFormat::ParseUInt32(*repeatMs) : std::nullopt;
    if (ms && *ms >= 1 && *ms <= 10000) {
      installation.maxHighSpeedSeconds = *ms / 1000.0;
    }
  } catch (const fs::filesystem_error& e) {
    return "cannot read the configuration " + installation.configFile->string() + ": " +
           e.code().message();
  }
  ApplyChannelConfigCollection(installation.channels);
  ShowTheSameRowsInEveryChannel();
  return std::nullopt;
}

std::optional<std::string> ParseFileAndConfig(const std::vector<std::string>& args, fs::path& file,
                                              std::optional<fs::path>& config) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config") {
      if (i + 1 >= args.size()) {
        return "--config needs a file name";
      }
      config = args[++i];
    } else if (file.empty() && !args[i].starts_with("-")) {
      file = args[i];
    } else {
      return "unexpected argument '" + args[i] + "'";
    }
  }
  if (file.empty()) {
    return "name a settings file";
  }
  return std::nullopt;
}
