#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/channel_config.h"
#include "config/config_result.h"
#include "config/user_switches.h"
#include "pattern/number_format.h"

namespace pugi {
class xml_document;
}
class ILogger;

// The installation's configuration: a scrambled XML file with an appSettings element of
// <add key="..." value="..."/> entries.
//
// The store keeps no copy of the values: every read opens, unscrambles and parses the file, and
// every write changes one entry and replaces the whole file atomically (temporary file and
// rename), keeping the rest of the text as it was. A file that cannot be opened raises
// std::filesystem::filesystem_error with the operating system's message, except where an
// accessor says otherwise; a file that is too long, not well-formed or without appSettings
// makes every key read as absent and every write return false.
class AppConfig {
 public:
  // ---- Keys ----
  static constexpr std::string_view POD_NUMBER = "pod_number";
  static constexpr std::string_view PORT_NUMBER = "remote_port_number";
  static constexpr std::string_view REMOTE_MANAGEMENT_ALLOWED = "remote_management_allowed";
  static constexpr std::string_view DEFAULT_PATTERN_FILE = "default_pattern_file";
  static constexpr std::string_view USER_LOG_FILE = "user_log_file";
  static constexpr std::string_view COOLING_TIME = "hs_cooling_time";
  static constexpr std::string_view SHOW_MESSAGES = "show_messages";
  static constexpr std::string_view SHOW_TIMING_DIAGRAM = "show_timing_diagram";
  static constexpr std::string_view RE_RUN_AFTER_COOLING = "re_run_after_cooling";
  static constexpr std::string_view RE_RUN_AFTER_COOLING_BOX_CHECKED =
      "re_run_after_cooling_box_checked";
  static constexpr std::string_view MAX_HIGH_SPEED_REPEAT_TIME = "max_high_speed_repeat_time_ms";
  static constexpr std::string_view SOFTWARE_VERSION = "korvent_control_sw_version";
  static constexpr std::string_view UI_SHOW_SPEED_MODE_OPTIONS = "ui_show_speed_mode_options";
  static constexpr std::string_view UI_SHOW_ROW_DURATION_MULTIPLIERS =
      "ui_show_row_duration_multipliers";
  static constexpr std::string_view SHOW_ROW_DURATION_MULTIPLIERS_CHECKED =
      "show_row_duration_multipliers_checked";
  // Who may connect to the remote-control ports and how (docs/config.md); never written by the
  // program, so that only the configuration's owner decides.
  static constexpr std::string_view INSTRUMENT_PORT = "instrument_port";
  static constexpr std::string_view INSTRUMENT_PORT_ENABLED = "instrument_port_enabled";
  static constexpr std::string_view REMOTE_ALLOWED_PEERS = "remote_allowed_peers";
  static constexpr std::string_view REMOTE_BIND_ADDRESS = "remote_bind_address";
  static constexpr std::string_view REMOTE_STOP_ON_DISCONNECT = "remote_stop_on_disconnect";

  // ---- Constants ----
  // Remote-control port used when none is configured.
  static constexpr std::uint32_t DEFAULT_PORT = 31500;
  // Text instrument port used when none is configured.
  static constexpr std::uint32_t DEFAULT_INSTRUMENT_PORT = 5025;
  // Listening address of the remote-control ports when none is configured: every IPv4 address.
  static constexpr std::string_view DEFAULT_REMOTE_BIND_ADDRESS = "0.0.0.0";
  // hs_dc texts that identify a channel's laser model.
  static constexpr std::string_view LASER_ORVEL_HS_DC_VALUE = "0.001";
  static constexpr std::string_view LASER_ZENTA_HS_DC_VALUE = "0.02";
  // Whether CheckSoftwareVersionChange writes "app_upgrade_log.txt" in the working folder.
  static constexpr bool APP_CONFIG_APP_UPGRADE_LOGGING_ENABLED = false;

  // A store on the given file. regional is the number format of the "regional" values (the
  // laser power limits); by default the environment's.
  explicit AppConfig(std::filesystem::path configFile,
                     NumberFormat regional = NumberFormat::Current());

  // The process-wide store on the program's own configuration file, made on the first call.
  // When that file is read-only for this user, the interface switches are kept per user
  // (UserSwitches::DefaultFile()).
  static AppConfig& GetAppConfig();
  // The program file's path with ".kcfg" appended.
  static std::filesystem::path ProgramConfigFilePath();
  // The file this store reads and writes.
  const std::filesystem::path& GetConfigFilePath() const { return configFile_; }

  // ---- Primitives ----

  // The value of the first <add> element of the document whose key matches (an element without
  // a value reads as the empty text); nothing when there is none or no usable document.
  std::optional<std::string> ReadSetting(std::string_view key) const;
  // Sets the value of the key's element, or appends a new element (and a line break) at the end
  // of appSettings; true when the file was rewritten.
  bool WriteSetting(std::string_view key, std::string_view value);
  // The parsed document with all whitespace and comments, or nullptr when the content is too
  // long or not well-formed.
  std::unique_ptr<pugi::xml_document> LoadConfigDocument() const;
  // Replaces the whole file with the scrambled text. Raises every error.
  void WriteObfuscated(std::string_view text);
  // Why this process cannot rewrite the file (the operating system's reason and the path), or
  // nothing when it can. An installed configuration is normally read-only for operators.
  std::optional<std::string> ReadOnlyReason() const;

  // From now on the interface switches (UserSwitches::IsSwitchKey) are read from the per-user
  // file first, falling back to this file, and are written only there. Every other key stays
  // this file's alone.
  void KeepSwitchesPerUser(std::filesystem::path switchesFile);

  // ---- General keys ----

  // NONE with the number; NOT_FOUND or INVALID leaving podNumber unchanged.
  int GetPodNumber(std::uint32_t& podNumber) const;
  // Writes the number; NONE, or INVALID when the file could not be rewritten.
  int SetPodNumber(std::uint32_t podNumber);
  // NONE with the port; a missing key writes "31500", gives DEFAULT_PORT and NOT_FOUND; a
  // malformed one gives INVALID leaving port unchanged.
  int GetPortNumber(std::uint32_t& port);
  // A missing key writes "false"; missing or malformed: false.
  bool GetRemoteAllowed();
  std::optional<std::string> GetDefaultFilePath() const;
  // Writes the path (an absent path writes nothing); NONE, or INVALID when the file could not
  // be rewritten.
  int SetDefaultFilePath(const std::optional<std::string>& path);
  std::optional<std::string> GetUserLogFilePath() const;
  // As SetDefaultFilePath.
  int SetUserLogFilePath(const std::optional<std::string>& path);
  // The cooling time in seconds; −1 when missing or malformed (values above 2^31 − 1 come back
  // negative).
  std::int32_t GetCoolingTimeSeconds() const;
  // True unless the stored text is exactly "false"; true on any error, a missing file included.
  bool GetShowMessages() const;
  void SetShowMessages(bool show);
  // Whether the main window shows the timing diagram: true unless the stored text is exactly
  // "false"; true on any error. Setting it writes "true" or "false".
  bool GetShowTimingDiagram() const;
  void SetShowTimingDiagram(bool show);
  // Missing or malformed: writes "False", returns false.
  bool GetRerunAfterCooling();
  // Missing: false; malformed: writes "false", returns false.
  bool GetRerunAfterCoolingBoxChecked();
  // Writes "True" or "False"; ignores every error.
  void SetRerunAfterCoolingBoxChecked(bool checked);
  // 1 .. 10000 ms; missing, malformed, 0 or above 10000: writes "10000", returns 10000.
  std::uint32_t GetMaxHighSpeedRepeatMs();
  // The same value without writing: 10000 when the key is missing or out of range.
  std::uint32_t ReadMaxHighSpeedRepeatMs() const;
  // The version that last ran; nothing when missing or on any error.
  std::optional<std::string> ReadSoftwareVersion() const;
  // Ignores every error.
  void WriteSoftwareVersion(std::string_view version);
  // Missing or malformed: writes "True", returns true.
  bool GetUiShowSpeedModeOptions();
  // Missing or malformed: writes "False", returns false.
  bool IsShowRowDurationMultipliersAllowed();
  // Missing or malformed: writes "False", returns false.
  bool IsRowDurationMultipliersChecked();
  // Writes "True" or "False".
  void SetRowDurationMultipliersChecked(bool checked);

  // ---- Remote access (read only: a missing key is never written back) ----

  // NONE with the port (0 .. 65535); NOT_FOUND with DEFAULT_INSTRUMENT_PORT when the key is
  // missing; INVALID leaving port unchanged when it is not a number or above 65535.
  int GetInstrumentPort(std::uint32_t& port) const;
  // Missing or malformed: false (the instrument port stays closed).
  bool GetInstrumentPortEnabled() const;
  // The list as stored (PeerFilter::Parse reads it); missing: empty, any peer.
  std::string GetRemoteAllowedPeers() const;
  // The text as stored (ParseBindAddress reads it); missing: DEFAULT_REMOTE_BIND_ADDRESS.
  std::string GetRemoteBindAddress() const;
  // Missing or malformed: false (a client's lost connection leaves the unit as it is).
  bool GetRemoteStopOnDisconnect() const;

  // ---- Channels ----

  // Fills records with one ChannelConfig per channel that has a name key, in channel order;
  // NONE, or INVALID with an empty list when a value does not convert.
  int GetChannelConfigCollection(std::vector<ChannelConfig>& records) const;
  // Writes the shown-row count of channel channelIndex + 1.
  void SetChannelsNumberOfVisibleRows(std::uint32_t channelIndex, std::uint32_t rows);
  // True when the laser channel (odd index up to 7) has the Orvel hs_dc text; false otherwise
  // and on any error.
  bool isLaserChannelOrvelLaser(std::uint32_t channelIndex) const;

  // ---- Laser power outputs (outputIndex 0 .. 3) ----

  // True only when the enabled key is exactly "true".
  bool GetVoltageEnabled(std::uint32_t outputIndex) const;
  // The output's min (max = false) or max limit, at least 1; the max is at most 100.
  double GetVoltageLimit(std::uint32_t outputIndex, bool max) const;
  // For each output its min limit when it is enabled, else 1.
  std::array<double, 4> GetChannelMinVoltages() const;

  // x rounded half up for positive numbers and truncated toward zero for negative ones
  // (2.5 → 3, 2.49 → 2, −2.5 → −2); saturates at the 32-bit range, NaN gives 0.
  static std::int32_t Round(double x);

  // ---- Version upgrade ----

  // When the stored version differs from current (or none is stored), rewrites the laser
  // channels' cooling duty cycles by their laser model and records current; false when the
  // version did not change.
  bool CheckSoftwareVersionChange(std::string_view current);
  // The same, writing the upgrade's log lines to log (which may be nullptr). A file that exists
  // but is read-only for this process is left alone (true when the version differs, no lines).
  bool CheckSoftwareVersionChange(std::string_view current, ILogger* log);
  // One line for the message window when the file is read-only for this process: who may change
  // it, whether the update for current is missing, where the switches are kept; empty when the
  // file can be rewritten.
  std::string ReadOnlyNotice(std::string_view current) const;

 private:
  static std::string ChannelKey(std::uint32_t channelNumber, std::string_view suffix);
  static std::string VoltageKey(std::uint32_t outputIndex, std::string_view suffix);
  std::optional<std::string> LoadDocumentText() const;
  // Reads a Boolean key; a missing or malformed one writes fallbackText and returns false
  // (true for "True").
  bool ReadBooleanWithFallback(std::string_view key, std::string_view fallbackText);
  int WritePath(std::string_view key, const std::optional<std::string>& path);

  std::filesystem::path configFile_;
  NumberFormat regional_;
  std::optional<UserSwitches> userSwitches_;
  // Serialises the read-change-replace of writes in this process, so two writers do not lose
  // each other's change. Readers need no lock: a rewrite replaces the file in one rename.
  std::mutex writeMutex_;
};
