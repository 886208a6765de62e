// The typed accessors of the general keys: conversions, defaults and the defaults written back
// (not for the remote-access keys, which only the configuration's owner writes).
#include <string>

#include "config/app_config.h"

namespace {

// Both the largest accepted value and the fallback, so changing it moves the two together.
constexpr std::uint32_t MAX_HIGH_SPEED_REPEAT_MS = 10000;
constexpr std::uint32_t MAX_TCP_PORT = 65535;

}  // namespace

int AppConfig::GetPodNumber(std::uint32_t& podNumber) const {
  const auto text = ReadSetting(POD_NUMBER);
  if (!text) {
    return APP_CFG_ERROR_NOT_FOUND;
  }
  const auto value = NumberFormat::ParseUInt32(*text);
  if (!value) {
    return APP_CFG_ERROR_INVALID;
  }
  podNumber = *value;
  return APP_CFG_ERROR_NONE;
}

int AppConfig::SetPodNumber(std::uint32_t podNumber) {
  return WriteSetting(POD_NUMBER, std::to_string(podNumber)) ? APP_CFG_ERROR_NONE
                                                             : APP_CFG_ERROR_INVALID;
}

int AppConfig::GetPortNumber(std::uint32_t& port) {
  const auto text = ReadSetting(PORT_NUMBER);
  if (!text) {
    // Because of this write the first call answers NOT_FOUND and the next one NONE. When
    // WriteSetting returns false the caller still gets the default, and the next call tries again.
    WriteSetting(PORT_NUMBER, std::to_string(DEFAULT_PORT));
    port = DEFAULT_PORT;
    return APP_CFG_ERROR_NOT_FOUND;
  }
  const auto value = NumberFormat::ParseUInt32(*text);
  if (!value) {
    return APP_CFG_ERROR_INVALID;
  }
  port = *value;
  return APP_CFG_ERROR_NONE;
}

bool AppConfig::GetRemoteAllowed() {
  const auto text = ReadSetting(REMOTE_MANAGEMENT_ALLOWED);
  if (!text) {
    WriteSetting(REMOTE_MANAGEMENT_ALLOWED, "false");
    return false;
  }
  // Malformed text counts as false but stays in the file; only a missing key is written.
  return NumberFormat::ParseBoolean(*text).value_or(false);
}

std::optional<std::string> AppConfig::GetDefaultFilePath() const {
  return ReadSetting(DEFAULT_PATTERN_FILE);
}

int AppConfig::SetDefaultFilePath(const std::optional<std::string>& path) {
  return WritePath(DEFAULT_PATTERN_FILE, path);
}

std::optional<std::string> AppConfig::GetUserLogFilePath() const {
  return ReadSetting(USER_LOG_FILE);
}

int AppConfig::SetUserLogFilePath(const std::optional<std::string>& path) {
  return WritePath(USER_LOG_FILE, path);
}

// An absent path counts as success and keeps the stored one. To clear the entry, pass an empty
// string, which is written like other text.
int AppConfig::WritePath(std::string_view key, const std::optional<std::string>& path) {
  if (!path) {
    return APP_CFG_ERROR_NONE;
  }
  return WriteSetting(key, *path) ? APP_CFG_ERROR_NONE : APP_CFG_ERROR_INVALID;
}

// The result −1 is ambiguous: a stored 4294967295 has the same bits as the value for a missing
// key. A stored 2147483648 comes back as −2147483648.
std::int32_t AppConfig::GetCoolingTimeSeconds() const {
  const auto text = ReadSetting(COOLING_TIME);
  const auto value = text ? NumberFormat::ParseUInt32(*text) : std::nullopt;
  // The stored number is unsigned; its bits are returned as a signed number.
  return value ? static_cast<std::int32_t>(*value) : -1;
}

bool AppConfig::GetShowMessages() const {
  try {
    const auto text = ReadSetting(SHOW_MESSAGES);
    return !(text && *text == "false");
  } catch (...) {
    return true;
  }
}

// The lower-case spelling matters: GetShowMessages compares with exactly "false", so a stored
// "False" would read as true.
void AppConfig::SetShowMessages(bool show) {
  WriteSetting(SHOW_MESSAGES, show ? "true" : "false");
}

bool AppConfig::GetShowTimingDiagram() const {
  try {
    const auto text = ReadSetting(SHOW_TIMING_DIAGRAM);
    return !(text && *text == "false");
  } catch (...) {
    return true;
  }
}

// The spelling has to match the exact comparison in GetShowTimingDiagram. Unlike that getter, this
// lets the error of a file that cannot be opened reach the caller.
void AppConfig::SetShowTimingDiagram(bool show) {
  WriteSetting(SHOW_TIMING_DIAGRAM, show ? "true" : "false");
}

// Missing and malformed text take the same path: the fallback is stored, so the next call finds a
// valid value and writes nothing. Pass "True" or "False" in exactly this spelling, since the
// result comes from comparing the text; "true" would return false.
bool AppConfig::ReadBooleanWithFallback(std::string_view key, std::string_view fallbackText) {
  const auto text = ReadSetting(key);
  if (text) {
    if (const auto value = NumberFormat::ParseBoolean(*text)) {
      return *value;
    }
  }
  WriteSetting(key, fallbackText);
  return fallbackText == "True";
}

bool AppConfig::GetRerunAfterCooling() {
  return ReadBooleanWithFallback(RE_RUN_AFTER_COOLING, "False");
}

// Does not go through ReadBooleanWithFallback, because a missing key must give false here without
// changing the file. Only malformed text is replaced.
bool AppConfig::GetRerunAfterCoolingBoxChecked() {
  const auto text = ReadSetting(RE_RUN_AFTER_COOLING_BOX_CHECKED);
  if (!text) {
    return false;
  }
  if (const auto value = NumberFormat::ParseBoolean(*text)) {
    return *value;
  }
  WriteSetting(RE_RUN_AFTER_COOLING_BOX_CHECKED, "false");
  return false;
}

void AppConfig::SetRerunAfterCoolingBoxChecked(bool checked) {
  try {
    // Failure is dropped in both its forms: a false result is ignored here, and an exception is
    // caught below.
    WriteSetting(RE_RUN_AFTER_COOLING_BOX_CHECKED, checked ? "True" : "False");
  } catch (...) {
    // The operator's choice is a convenience; failing to keep it must not disturb a run.
  }
}

namespace {

// The range test shared by the getter that repairs the file and the one that does not, so both
// accept the same values. For example, "1" and "10000" pass, while "0", "10001" and a missing text
// give nothing.
std::optional<std::uint32_t> ValidHighSpeedRepeatMs(const std::optional<std::string>& text) {
  const auto value = text ? NumberFormat::ParseUInt32(*text) : std::nullopt;
  if (value && *value >= 1 && *value <= MAX_HIGH_SPEED_REPEAT_MS) {
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t AppConfig::GetMaxHighSpeedRepeatMs() {
  if (const auto value = ValidHighSpeedRepeatMs(ReadSetting(MAX_HIGH_SPEED_REPEAT_TIME))) {
    return *value;
  }
  // The stored limit itself passes the range test, so the repair happens once unless the write
  // fails.
  WriteSetting(MAX_HIGH_SPEED_REPEAT_TIME, std::to_string(MAX_HIGH_SPEED_REPEAT_MS));
  return MAX_HIGH_SPEED_REPEAT_MS;
}

// Works on a const store: an entry out of range stays in the file as it is.
std::uint32_t AppConfig::ReadMaxHighSpeedRepeatMs() const {
  return ValidHighSpeedRepeatMs(ReadSetting(MAX_HIGH_SPEED_REPEAT_TIME))
      .value_or(MAX_HIGH_SPEED_REPEAT_MS);
}

std::optional<std::string> AppConfig::ReadSoftwareVersion() const {
  try {
    return ReadSetting(SOFTWARE_VERSION);
  } catch (...) {
    return std::nullopt;
  }
}

void AppConfig::WriteSoftwareVersion(std::string_view version) {
  try {
    WriteSetting(SOFTWARE_VERSION, version);
  } catch (...) {
    // Unrecorded, the upgrade simply runs again at the next start.
  }
}

// The one Boolean here that falls back to true, so a damaged entry turns the options on rather
// than off.
bool AppConfig::GetUiShowSpeedModeOptions() {
  return ReadBooleanWithFallback(UI_SHOW_SPEED_MODE_OPTIONS, "True");
}

bool AppConfig::IsShowRowDurationMultipliersAllowed() {
  return ReadBooleanWithFallback(UI_SHOW_ROW_DURATION_MULTIPLIERS, "False");
}

bool AppConfig::IsRowDurationMultipliersChecked() {
  return ReadBooleanWithFallback(SHOW_ROW_DURATION_MULTIPLIERS_CHECKED, "False");
}

// The capitalised spelling works because IsRowDurationMultipliersChecked reads through
// ParseBoolean instead of comparing with "false".
void AppConfig::SetRowDurationMultipliersChecked(bool checked) {
  WriteSetting(SHOW_ROW_DURATION_MULTIPLIERS_CHECKED, checked ? "True" : "False");
}

int AppConfig::GetInstrumentPort(std::uint32_t& port) const {
  const auto text = ReadSetting(INSTRUMENT_PORT);
  if (!text) {
    port = DEFAULT_INSTRUMENT_PORT;
    return APP_CFG_ERROR_NOT_FOUND;
  }
  const auto value = NumberFormat::ParseUInt32(*text);
  // 0 and 65535 pass, 65536 is INVALID. The test comes before the assignment, so on INVALID port
  // still holds what the caller put there; check the result before using it.
  if (!value || *value > MAX_TCP_PORT) {
    return APP_CFG_ERROR_INVALID;
  }
  port = *value;
  return APP_CFG_ERROR_NONE;
}

bool AppConfig::GetInstrumentPortEnabled() const {
  const auto text = ReadSetting(INSTRUMENT_PORT_ENABLED);
  // Text that does not convert cannot open the port, and it is left in the file for the owner to
  // correct.
  return text && NumberFormat::ParseBoolean(*text).value_or(false);
}

std::string AppConfig::GetRemoteAllowedPeers() const {
  // A missing key and an entry without a value give the same empty text, so the caller cannot tell
  // them apart.
  return ReadSetting(REMOTE_ALLOWED_PEERS).value_or("");
}

std::string AppConfig::GetRemoteBindAddress() const {
  // Only a missing key gets the default. An entry with an empty value comes back empty and is left
  // to the parser to judge.
  return ReadSetting(REMOTE_BIND_ADDRESS).value_or(std::string(DEFAULT_REMOTE_BIND_ADDRESS));
}

// Stopping has to be asked for with text that converts to true; otherwise the answer is false and
// the file is not changed.
bool AppConfig::GetRemoteStopOnDisconnect() const {
  const auto text = ReadSetting(REMOTE_STOP_ON_DISCONNECT);
  return text && NumberFormat::ParseBoolean(*text).value_or(false);
}
