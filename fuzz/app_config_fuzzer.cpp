// The configuration file: arbitrary bytes as the scrambled file (or, for input that is UTF-8,
// its scrambled form, so that the dictionary's markup reaches the XML reader), then every key
// read and typed accessor the program uses, then a write that must change exactly one value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "config/obfuscated_text.h"
#include "config/settings_lookup.h"
#include "fuzz_support.h"
#include "pattern/constants.h"
#include "pattern/file_io.h"

namespace {

constexpr std::array<std::string_view, 15> KEYS = {
    AppConfig::POD_NUMBER,
    AppConfig::PORT_NUMBER,
    AppConfig::REMOTE_MANAGEMENT_ALLOWED,
    AppConfig::DEFAULT_PATTERN_FILE,
    AppConfig::USER_LOG_FILE,
    AppConfig::COOLING_TIME,
    AppConfig::SHOW_MESSAGES,
    AppConfig::SHOW_TIMING_DIAGRAM,
    AppConfig::RE_RUN_AFTER_COOLING,
    AppConfig::RE_RUN_AFTER_COOLING_BOX_CHECKED,
    AppConfig::MAX_HIGH_SPEED_REPEAT_TIME,
    AppConfig::SOFTWARE_VERSION,
    AppConfig::UI_SHOW_SPEED_MODE_OPTIONS,
    AppConfig::UI_SHOW_ROW_DURATION_MULTIPLIERS,
    AppConfig::SHOW_ROW_DURATION_MULTIPLIERS_CHECKED,
};

// Keys of the per-channel records and laser power outputs, as the store names them.
std::vector<std::string> AllKeys() {
  std::vector<std::string> keys(KEYS.begin(), KEYS.end());
  for (std::uint32_t c = 1; c <= NUM_CHANNELS; ++c) {
    for (const char* suffix : {"name", "enabled", "show_pulses", "dc", "hs_dc", "hs_absolute_dc",
                               "hs_total_tm", "tc", "tm", "cool_time_eq_dc"}) {
      keys.push_back("chn" + std::to_string(c) + "_" + suffix);
    }
  }
  for (std::uint32_t v = 1; v <= NUM_LASERS; ++v) {
    for (const char* suffix : {"enabled", "min", "max"}) {
      keys.push_back("voltage" + std::to_string(v) + "_" + suffix);
    }
  }
  keys.push_back("fuzz_key");
  return keys;
}

std::string FileBytes(const AppConfig& config) {
  return ReadFileUpTo(config.GetConfigFilePath(), MAX_CONFIG_FILE_BYTES).value_or("");
}

// Reads everything the program reads, through the accessors that never write.
void ReadAll(const AppConfig& config) {
  std::uint32_t pod = 0;
  const int podResult = config.GetPodNumber(pod);
  FUZZ_CHECK(podResult >= APP_CFG_ERROR_NONE && podResult <= APP_CFG_ERROR_INVALID, "pod result");
  (void)config.GetDefaultFilePath();
  (void)config.GetUserLogFilePath();
  (void)config.GetCoolingTimeSeconds();
  (void)config.GetShowMessages();
  (void)config.GetShowTimingDiagram();
  (void)config.ReadSoftwareVersion();
  std::vector<ChannelConfig> records;
  if (config.GetChannelConfigCollection(records) != APP_CFG_ERROR_NONE) {
    FUZZ_CHECK(records.empty(), "a failed channel read leaves no records");
  }
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    (void)config.isLaserChannelOrvelLaser(c);
  }
  for (std::uint32_t output = 0; output < NUM_LASERS; ++output) {
    (void)config.GetVoltageEnabled(output);
    const double low = config.GetVoltageLimit(output, false);
    const double high = config.GetVoltageLimit(output, true);
    FUZZ_CHECK(low >= 1.0 && high >= 1.0 && high <= 100.0, "voltage limits out of bounds");
  }
  (void)config.GetChannelMinVoltages();
}

// Writes value to key: on success exactly that key reads value afterwards and every other key
// reads as before; on failure the file is as it was.
// Every key's value, from one parse of the file.
std::vector<std::optional<std::string>> ReadKeys(const AppConfig& config,
                                                 const std::vector<std::string>& keys) {
  const auto document = config.LoadConfigDocument();
  std::vector<std::optional<std::string>> values;
  for (const auto& key : keys) {
    values.push_back(document ? LookUpSetting(*document, key) : std::nullopt);
  }
  return values;
}

void CheckWrite(AppConfig& config, const std::string& key, const std::string& value) {
  static const std::vector<std::string> keys = AllKeys();
  const auto before = ReadKeys(config, keys);
  const std::string bytesBefore = FileBytes(config);
  if (!config.WriteSetting(key, value)) {
    FUZZ_CHECK(FileBytes(config) == bytesBefore, "a failed write changed the file");
    return;
  }
  const auto after = ReadKeys(config, keys);
  FUZZ_CHECK(config.ReadSetting(key) == value, "the written key reads another value");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto& now = after[i];
    if (keys[i] == key) {
      FUZZ_CHECK(now == value, "the written key reads '" + now.value_or("<none>") +
                                   "' instead of '" + value + "'");
    } else {
      FUZZ_CHECK(now == before[i], "writing " + key + " changed " + keys[i]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder scratch;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string file(input);
  try {
    file = ScrambleText(input);
  } catch (const std::invalid_argument&) {
    // Not UTF-8: the bytes themselves are the file.
  }

  // The regional format of the laser power limits: "." or "," as decimal point.
  const NumberFormat regional = size % 2 == 0 ? NumberFormat('.', ',') : NumberFormat(',', '.');
  {
    AppConfig config(scratch.Write("KORVENT.kcfg", file), regional);
    ReadAll(config);

    // The accessors that write a default back, and the version upgrade.
    std::uint32_t port = 0;
    (void)config.GetPortNumber(port);
    (void)config.GetRemoteAllowed();
    (void)config.GetRerunAfterCooling();
    (void)config.GetRerunAfterCoolingBoxChecked();
    const std::uint32_t burst = config.GetMaxHighSpeedRepeatMs();
    FUZZ_CHECK(burst >= 1 && burst <= 10000, "burst limit out of bounds");
    (void)config.GetUiShowSpeedModeOptions();
    (void)config.IsShowRowDurationMultipliersAllowed();
    (void)config.IsRowDurationMultipliersChecked();
    (void)config.CheckSoftwareVersionChange("5.1.6");
    ReadAll(config);

    // Values with markup characters and non-ASCII text, into an existing or a new entry.
    CheckWrite(config, std::string(AppConfig::DEFAULT_PATTERN_FILE),
               "C:\\Pulse & <Co>\\\"d\xC3\xA9j\xC3\xA0\" 'vu'\t.ksf");
    CheckWrite(config, "fuzz_key", "a]]>b&amp;");
    CheckWrite(config, std::string(AppConfig::POD_NUMBER), "");
  }
  return 0;
}
