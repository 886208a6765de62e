/*
 * Prepares what a command needs before it reads a settings file: the file names from its arguments
 * and the channel tables from the configuration. The tables are shared state in PulsePattern, so
 * ReadInstallationFile has to run before code that relies on them.
 */
#include "installation.h"

#include <ostream>

#include "config/app_config.h"
#include "logging/program_paths.h"
#include "pattern/pulse_pattern.h"

namespace fs = std::filesystem;

std::optional<std::string> ReadInstallationFile(const std::optional<fs::path>& config,
                                                InstallationFile& installation,
                                                std::string_view command, std::ostream& err) {
  installation.configFile = config;
  if (!installation.configFile) {
    const fs::path beside = fs::path(getExeDirectory()) / "KORVENT.kcfg";
    std::error_code ec;
    // With the error_code overload a failed check does not throw and counts as no file.
    if (fs::exists(beside, ec)) {
      installation.configFile = beside;
    }
  }
  // Done before the early return, so that limits from an earlier call do not remain when there is
  // no configuration.
  PulsePattern::ResetChannelTables();
  if (!installation.configFile) {
    return std::nullopt;
  }
  try {
    // Assigns just the base part, leaving configFile as set above.
    static_cast<Installation&>(installation) =
        ReadInstallation(AppConfig(*installation.configFile));
  } catch (const fs::filesystem_error& e) {
    return "cannot read the configuration " + installation.configFile->string() + ": " +
           e.code().message();
  }
  if (!installation.channelsRead) {
    err << "korventctl " << command << ": warning: a channel value in "
        << installation.configFile->string()
        << " does not convert; the channel table keeps its defaults\n";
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
      // Only the first plain word becomes the file; a second one is an error.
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
