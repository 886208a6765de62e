// Channel records, laser power limits, the Orvel test and Round.
#include <algorithm>
#include <cmath>
#include <limits>
#include <pugixml.hpp>
#include <string>

#include "config/app_config.h"
#include "config/settings_lookup.h"
#include "pattern/constants.h"
#include "pattern/decimal.h"

namespace {

constexpr std::uint32_t MAX_SHOWN_ROWS = 10;
constexpr std::uint32_t DEFAULT_SHOWN_ROWS = 2;
constexpr std::uint32_t FIRST_NEGATIVE_INT32 = 2147483648U;
constexpr double VOLTAGE_FLOOR = 1.0;
constexpr double VOLTAGE_CEILING = 100.0;

// Channel values are always written with "." (and an optional "," grouping).
const NumberFormat& ChannelNumberFormat() {
  static const NumberFormat format('.', ',');
  return format;
}

// Reads one channel's keys from a document and converts them; false when a value does not
// convert.
class ChannelReader {
 public:
  ChannelReader(const pugi::xml_document& document, std::uint32_t channelNumber,
                const UserSwitches* userSwitches)
      : document_(document),
        prefix_("chn" + std::to_string(channelNumber) + "_"),
        userSwitches_(userSwitches) {}

  std::optional<std::string> Text(std::string_view suffix) const {
    return LookUpSetting(document_, prefix_ + std::string(suffix));
  }

  // A missing key leaves field as it is.
  bool Number(std::string_view suffix, double& field) const {
    const auto text = Text(suffix);
    if (!text) {
      return true;
    }
    const auto value = ChannelNumberFormat().ParseNumber(*text);
    if (value) {
      field = *value;
    }
    return value.has_value();
  }

  // Both keys are read only when both are present.
  bool Pair(std::string_view firstSuffix, double& first, std::string_view secondSuffix,
            double& second) const {
    if (!Text(firstSuffix) || !Text(secondSuffix)) {
      return true;
    }
    return Number(firstSuffix, first) && Number(secondSuffix, second);
  }

  bool ShownRows(std::uint32_t& rows) const {
    // The operator's own row count wins; one that does not convert is ignored rather than
    // emptying the collection, which would drop the installation's limits.
    if (userSwitches_ != nullptr) {
      const auto own = userSwitches_->Read(prefix_ + "show_pulses");
      if (const auto value = own ? NumberFormat::ParseUInt32(*own) : std::nullopt) {
        rows =
            *value >= FIRST_NEGATIVE_INT32 ? DEFAULT_SHOWN_ROWS : std::min(*value, MAX_SHOWN_ROWS);
        return true;
      }
    }
    const auto text = Text("show_pulses");
    if (!text) {
      return true;
    }
    const auto value = NumberFormat::ParseUInt32(*text);
    if (!value) {
      return false;
    }
    rows = *value >= FIRST_NEGATIVE_INT32 ? DEFAULT_SHOWN_ROWS : std::min(*value, MAX_SHOWN_ROWS);
    return true;
  }

  bool Read(ChannelConfig& record) const {
    ChannelLimits& limits = record.limits;
    if (!Number("dc", limits.maxDcTime)) {
      return false;
    }
    limits.maxHSDcTime = limits.maxDcTime;
    if (!Number("hs_dc", limits.maxHSDcTime) || !Pair("tc", limits.tcTime, "tm", limits.tmTime)) {
      return false;
    }
    const auto enabled = Text("enabled");
    record.enabled = enabled && NumberFormat::Trim(*enabled) == "true";
    // A missing cooling value reads as 0 rather than -1: the channel tables keep anything
    // below 0 as 0, and the record shows what they will hold.
    limits.coolingTimeEqDc = 0.0;
    if (!ShownRows(record.showPulses) ||
        !Pair("hs_absolute_dc", limits.absoluteDcTime, "hs_total_tm", limits.totalTmTime) ||
        !Number("cool_time_eq_dc", limits.coolingTimeEqDc)) {
      return false;
    }
    if (!(limits.coolingTimeEqDc > 0.0) && !(limits.maxDcTime < 0.0)) {
      limits.coolingTimeEqDc = limits.maxDcTime;
    }
    return true;
  }

 private:
  const pugi::xml_document& document_;
  std::string prefix_;
  const UserSwitches* userSwitches_;
};

}  // namespace

std::string AppConfig::ChannelKey(std::uint32_t channelNumber, std::string_view suffix) {
  return "chn" + std::to_string(channelNumber) + "_" + std::string(suffix);
}

std::string AppConfig::VoltageKey(std::uint32_t outputIndex, std::string_view suffix) {
  return "voltage" + std::to_string(outputIndex + 1) + "_" + std::string(suffix);
}

int AppConfig::GetChannelConfigCollection(std::vector<ChannelConfig>& records) const {
  records.clear();
  // One snapshot of the file for all channels, so the records agree with each other.
  const auto document = LoadConfigDocument();
  if (!document) {
    return APP_CFG_ERROR_NONE;
  }
  for (std::uint32_t n = 1; n <= NUM_CHANNELS; ++n) {
    const ChannelReader reader(*document, n, userSwitches_ ? &*userSwitches_ : nullptr);
    const auto name = reader.Text("name");
    if (!name) {
      continue;
    }
    ChannelConfig record;
    record.channelIndex = n - 1;
    record.Name = *name;
    if (!reader.Read(record)) {
      records.clear();
      return APP_CFG_ERROR_INVALID;
    }
    records.push_back(std::move(record));
  }
  return APP_CFG_ERROR_NONE;
}

void AppConfig::SetChannelsNumberOfVisibleRows(std::uint32_t channelIndex, std::uint32_t rows) {
  WriteSetting(ChannelKey(channelIndex + 1, "show_pulses"), std::to_string(rows));
}

bool AppConfig::isLaserChannelOrvelLaser(std::uint32_t channelIndex) const {
  if (channelIndex % 2 == 0 || channelIndex > 7) {
    return false;
  }
  try {
    const auto text = ReadSetting(ChannelKey(channelIndex + 1, "hs_dc"));
    return text && NumberFormat::Trim(*text) == LASER_ORVEL_HS_DC_VALUE;
  } catch (...) {
    return false;
  }
}

bool AppConfig::GetVoltageEnabled(std::uint32_t outputIndex) const {
  const auto text = ReadSetting(VoltageKey(outputIndex, "enabled"));
  return text && *text == "true";
}

double AppConfig::GetVoltageLimit(std::uint32_t outputIndex, bool max) const {
  const auto text = ReadSetting(VoltageKey(outputIndex, max ? "max" : "min"));
  double value = 0.0;  // a missing key counts as 0
  if (text) {
    const auto parsed = regional_.ParseNumber(*text);
    if (!parsed) {
      return max ? VOLTAGE_CEILING : VOLTAGE_FLOOR;
    }
    value = *parsed;
  }
  if (max && value > VOLTAGE_CEILING) {
    value = VOLTAGE_CEILING;
  }
  return value < VOLTAGE_FLOOR ? VOLTAGE_FLOOR : value;
}

std::array<double, 4> AppConfig::GetChannelMinVoltages() const {
  std::array<double, 4> voltages{};
  for (std::uint32_t i = 0; i < voltages.size(); ++i) {
    voltages[i] = GetVoltageEnabled(i) ? GetVoltageLimit(i, false) : VOLTAGE_FLOOR;
  }
  return voltages;
}

std::int32_t AppConfig::Round(double x) {
  constexpr auto LARGEST = std::numeric_limits<std::int32_t>::max();
  constexpr auto SMALLEST = std::numeric_limits<std::int32_t>::min();
  if (std::isnan(x)) {
    return 0;
  }
  if (x >= static_cast<double>(LARGEST)) {
    return LARGEST;
  }
  if (x <= static_cast<double>(SMALLEST)) {
    return SMALLEST;
  }
  const auto t = static_cast<std::int32_t>(x);  // toward zero
  if (x <= 0.0) {
    return t;  // x − t is never positive here
  }
  // x − t ≥ 0.5, compared in exact decimals: x ≥ t.5
  const auto half = Decimal::Parse(std::to_string(t) + ".5");
  const auto exact = Decimal::FromDouble(x);
  return *exact >= *half ? t + 1 : t;
}
