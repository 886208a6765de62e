// The configuration upgrade run when a different software version starts.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "logging/logger.h"
#include "pattern/file_io.h"

namespace {

// These values stay text because WriteSetting receives them as they stand, with no number
// formatting in between. The Orvel value and the default are the same digits, so both cases store
// the same setting and differ only in the log line.
constexpr std::string_view ORVEL_COOLING_EQ_DC = "0.00016667";
constexpr std::string_view ZENTA_COOLING_EQ_DC = "0.00333333";
constexpr std::string_view DEFAULT_COOLING_EQ_DC = "0.00016667";

// The upgrade's diagnostic log file; lines it cannot write are lost.
class UpgradeLogFile : public ILogger {
 public:
  explicit UpgradeLogFile(const char* path) : out_(path, std::ios::binary | std::ios::trunc) {}
  bool IsOpen() const { return out_.is_open(); }
  // The stream is binary, so "\r\n" reaches the file unchanged on every platform. The flush after
  // each line keeps what was logged even if the program ends abruptly during the upgrade.
  void Append(std::string_view msg) override { out_ << msg << "\r\n" << std::flush; }
  void Append(std::string_view label, std::string_view msg) override {
    Append(FormatLabelled(label, msg));
  }

 private:
  std::ofstream out_;
};

void writeLog(std::string_view line, ILogger* logFile) {
  if (logFile != nullptr) {
    logFile->Append(line);
  }
}

}  // namespace

bool AppConfig::CheckSoftwareVersionChange(std::string_view current) {
  std::unique_ptr<UpgradeLogFile> logFile;
  if constexpr (APP_CONFIG_APP_UPGRADE_LOGGING_ENABLED) {
    logFile = std::make_unique<UpgradeLogFile>("app_upgrade_log.txt");
    if (!logFile->IsOpen()) {
      // A log that cannot be opened must not stop the upgrade: the pointer becomes null and
      // writeLog then drops each line.
      logFile.reset();
    }
  }
  return CheckSoftwareVersionChange(current, logFile.get());
}

// The result says whether the version differs, not whether the update was stored: it is also true
// for a read-only configuration and after a failed channel update.
bool AppConfig::CheckSoftwareVersionChange(std::string_view current, ILogger* log) {
  const auto stored = ReadSoftwareVersion();
  // A configuration without a stored version counts as changed and takes the update path.
  if (stored && *stored == current) {
    writeLog("upgrade: no version change -> no update needed", log);
    return false;
  }
  // An installed configuration that this user may not change is read as it is: the update
  // could not be stored and would only repeat at every start. ReadOnlyNotice says so once.
  std::error_code ec;
  if (std::filesystem::exists(GetConfigFilePath(), ec) && ReadOnlyReason()) {
    return true;
  }
  if (stored) {
    writeLog("upgrade: version changes from '" + *stored + "' to '" + std::string(current) + "'",
             log);
  } else {
    writeLog("upgrade: version change detected.", log);
  }
  // Only the even channel numbers 2, 4, 6 and 8 are visited, and those without a stored name are
  // skipped.
  for (std::uint32_t n = 2; n <= 8; n += 2) {
    // Channels updated before a failure keep their new value. Repeating them is harmless, since
    // the value is derived from hs_dc, which this loop does not change.
    try {
      if (!ReadSetting(ChannelKey(n, "name"))) {
        continue;
      }
      writeLog("upgrade: found laser channel " + std::to_string(n), log);
      const auto hsDc = ReadSetting(ChannelKey(n, "hs_dc"));
      std::string_view coolingEqDc = DEFAULT_COOLING_EQ_DC;
      if (!hsDc) {
        writeLog("upgrade: no prev value -> writing default", log);
      } else if (*hsDc == LASER_ORVEL_HS_DC_VALUE) {
        writeLog("upgrade: Writing cooling time for Orvel", log);
        coolingEqDc = ORVEL_COOLING_EQ_DC;
      } else if (*hsDc == LASER_ZENTA_HS_DC_VALUE) {
        writeLog("upgrade: Writing cooling time for Zenta", log);
        coolingEqDc = ZENTA_COOLING_EQ_DC;
      } else {
        writeLog("upgrade: No specific laser type -> writing default", log);
      }
      WriteSetting(ChannelKey(n, "cool_time_eq_dc"), coolingEqDc);
    } catch (...) {
      // Stop here without recording the version, so the next start tries again.
      return true;
    }
  }
  // The version is recorded last because it marks the update as complete; recorded earlier, it
  // would keep a failed update from being repeated.
  WriteSoftwareVersion(current);
  return true;
}

std::string AppConfig::ReadOnlyNotice(std::string_view current) const {
  const auto reason = ReadOnlyReason();
  if (!reason) {
    return {};
  }
  std::string notice = "The configuration " + GetConfigFilePath().string() +
                       " is read-only for this user (" + *reason + "); only " +
                       FileOwnerDescription(GetConfigFilePath()) +
                       " can change it (korventctl config set KEY VALUE).";
  const auto stored = ReadSoftwareVersion();
  if (!stored || *stored != current) {
    notice += " The update for version " + std::string(current) +
              " is not stored; the owner stores it with korventctl config upgrade.";
  }
  if (userSwitches_) {
    notice +=
        " Interface switches are kept for this user in " + userSwitches_->File().string() + ".";
  }
  return notice;
}
