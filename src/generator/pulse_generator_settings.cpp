// The generator section of settings files: Speed, then Trigger with Internal and External.
#include <algorithm>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "generator/pulse_generator.h"
#include "pattern/number_format.h"
#include "pattern/text_lines.h"

namespace {

// Greatest number of comma-separated RunOnce items that ReadSettings looks at, blank items
// included. A longer list is passed over as a whole instead of being cut, and the load still goes
// on.
constexpr std::size_t MAX_RUN_ONCE_ITEMS = 8;
// Attribute conversions of one element; the first failure is described in failure.
class AttributeReader {
 public:
  // Keeps references to the format and the failure text, so both must outlive the reader.
  // ReadSettings hands each of its readers the same text, which its fail step then passes on.
  AttributeReader(pugi::xml_node element, const NumberFormat& format, std::string& failure)
      : element_(element), format_(format), failure_(failure) {}

  // A missing attribute reads as the empty text.
  std::string_view Text(const char* name) const { return element_.attribute(name).value(); }

  // The general number format writes very small or large values with an exponent ("1E-05",
  // the shortest burst), so one is accepted.
  std::optional<double> Decimal(const char* name) const {
    auto value = format_.ParseNumber(Text(name));
    if (!value) {
      Fail(name, "a decimal number");
    }
    return value;
  }

  std::optional<std::uint32_t> Unsigned(const char* name) const {
    auto value = NumberFormat::ParseUInt32(Text(name));
    if (!value) {
      Fail(name, "an unsigned whole number");
    }
    return value;
  }

  // True or False in any case; missing or empty is false.
  std::optional<bool> Flag(const char* name) const {
    // Tested before parsing because a missing attribute also reads as empty, and here that means
    // false instead of a failure.
    if (Text(name).empty()) {
      return false;
    }
    auto value = NumberFormat::ParseBoolean(Text(name));
    if (!value) {
      Fail(name, "True or False");
    }
    return value;
  }

  // Tells a missing attribute from an unreadable one. Frequency="abc" on Speed gives: attribute
  // Frequency of <Speed> is not a decimal number: 'abc'. At most 40 bytes of the value are quoted,
  // which keeps the message short.
  void Fail(const char* name, const char* expected) const {
    const pugi::xml_attribute attribute = element_.attribute(name);
    failure_ = "attribute " + std::string(name) + " of <" + element_.name() + "> " +
               (attribute ? "is not " + std::string(expected) + ": '" +
                                std::string(attribute.value()).substr(0, 40) + "'"
                          : std::string("is missing"));
  }

 private:
  pugi::xml_node element_;
  const NumberFormat& format_;
  std::string& failure_;
};

// Gives the first match in document order, or a null node, which tests as false, when there is
// none. A null parentName accepts the element under any parent.
pugi::xml_node FindElement(pugi::xml_node root, const char* name, const char* parentName) {
  // find_node walks the tree without recursion, so deep nesting cannot exhaust the stack.
  return root.find_node([name, parentName](const pugi::xml_node& node) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0 &&
           (parentName == nullptr || std::strcmp(node.parent().name(), parentName) == 0);
  });
}

// The names in these four functions are the file's vocabulary. ReadSettings compares against the
// same spellings, case included, so a name changed here must change there too.
const char* SpeedModeName(SpeedMode mode) {
  return mode == SpeedModeHigh ? "High" : "Normal";
}

const char* IntTriggerModeName(IntTriggerMode mode) {
  return mode == IntTriggerModeInfinite ? "Infinite" : "Repeat";
}

// A value outside the two cases is written as Repeat, so the attribute always holds a name that
// ReadSettings knows.
const char* ExtTriggerModeName(ExtTriggerMode mode) {
  switch (mode) {
    case ExtTriggerModeInfinite:
      return "Infinite";
    case ExtTriggerModeInternalSettings:
      return "InternalSettings";
    default:
      return "Repeat";
  }
}

const char* ExtTriggerTypeName(ExtTriggerType type) {
  switch (type) {
    case ExtTriggerTypeRisingEdge:
      return "RisingEdge";
    case ExtTriggerTypeFallingEdge:
      return "FallingEdge";
    default:
      return "None";
  }
}

// Appends without looking for an attribute of the same name, so each name may be set just once per
// element.
void SetAttribute(pugi::xml_node element, const char* name, const std::string& value) {
  element.append_attribute(name).set_value(value.c_str());
}

}  // namespace

void PulseGenerator::WriteSettings(pugi::xml_node parentNode, const NumberFormat& format) const {
  std::string runOnce;
  // Lists the indexes of the set flags: flags 1 and 3 give "1,3", and no flags give an empty text.
  // The comma is left out while the list is still empty.
  for (std::uint32_t c = 0; c < runOnceFlags_.size(); ++c) {
    if (runOnceFlags_[c]) {
      runOnce += (runOnce.empty() ? "" : ",") + std::to_string(c);
    }
  }
  pugi::xml_node speed = parentNode.append_child("Speed");
  SetAttribute(speed, "Mode", SpeedModeName(speedMode_));
  SetAttribute(speed, "Frequency", format.FormatDecimal(freqHighSpeed_));
  SetAttribute(speed, "FrequencyEnabled", frequencyHighSpeedEnabled_ ? "True" : "False");
  SetAttribute(speed, "RepeatFor", format.FormatDecimal(repeatForHighSpeedSeconds_));
  SetAttribute(speed, "RunOnce", runOnce);

  pugi::xml_node trigger = parentNode.append_child("Trigger");
  pugi::xml_node internal = trigger.append_child("Internal");
  SetAttribute(internal, "Mode", IntTriggerModeName(intTriggerMode_));
  // A whole number, as the unit is run with it; the setter keeps it within 1 .. 1 000 000.
  SetAttribute(internal, "Frequency", std::to_string(static_cast<std::int64_t>(intRepeatFreq_)));
  SetAttribute(internal, "StopAfter", std::to_string(intRepeatStopAfter_));
  pugi::xml_node external = trigger.append_child("External");
  SetAttribute(external, "TriggerType", ExtTriggerTypeName(extTriggerType_));
  SetAttribute(external, "Mode", ExtTriggerModeName(extTriggerMode_));
  SetAttribute(external, "StopAfter", std::to_string(extContStopAfter_));
  SetAttribute(external, "TriggerDelay", format.FormatDecimal(triggerDelayUs_));
}

// Starts from the defaults and applies the sections one by one. A section that is absent is
// skipped without failing. The first required attribute that cannot be read ends the load with
// false. The failure text may be null and is left untouched on success.
bool PulseGenerator::ReadSettings(pugi::xml_node node, const NumberFormat& format,
                                  std::string* failure) {
  RestoreDefaultSettings();
  std::string why;
  // Restores the defaults a second time because attributes read before the bad one have already
  // been applied; without this a refused file would leave half of its settings in force. The
  // reason must be in why before this is called.
  auto fail = [&] {
    RestoreDefaultSettings();
    if (failure != nullptr) {
      *failure = why;
    }
    return false;
  };
  if (!node) {
    why = "no SignalGeneratorControl element";
    return fail();
  }
  // The searches below cover the whole document and not just the children of node, so node itself
  // only shows that the control element exists.
  const pugi::xml_node root = node.root();

  if (const pugi::xml_node speed = FindElement(root, "Speed", nullptr)) {
    const AttributeReader read(speed, format, why);
    // Only the exact text "High" selects high speed; a missing Mode or another spelling means
    // normal speed.
    SetSpeedModeAndUpdateTriggerModes(read.Text("Mode") == "High" ? SpeedModeHigh
                                                                  : SpeedModeNormal);
    const auto frequency = read.Decimal("Frequency");
    if (!frequency) {
      return fail();
    }
    SetFrequencyHighSpeed(*frequency);
    const auto enabled = read.Flag("FrequencyEnabled");
    if (!enabled) {
      return fail();
    }
    frequencyHighSpeedEnabled_ = *enabled;
    const auto repeatFor = read.Decimal("RepeatFor");
    if (!repeatFor) {
      return fail();
    }
    // Held to the installation's greatest burst, as the setter and the window's box do: the
    // unit must never get a longer burst than the window shows.
    SetRepeatForHighSpeedSeconds(*repeatFor);
    const std::vector<std::string_view> items = SplitAt(read.Text("RunOnce"), ',');
    // Blank items count towards the limit, since the list is measured before they are skipped.
    if (items.size() <= MAX_RUN_ONCE_ITEMS) {
      for (std::string_view item : items) {
        // Lets an empty list, or a gap as in "1,,3", pass without a failure.
        if (NumberFormat::Trim(item).empty()) {
          continue;
        }
        const auto channel = NumberFormat::ParseUInt32(item);
        if (!channel) {
          read.Fail("RunOnce", "a list of channel numbers");
          return fail();
        }
        // A number outside this range is dropped without failing the load, whereas text that is no
        // number fails it. The upper test also keeps the index below NUM_CHANNELS.
        if (*channel >= 1 && *channel < NUM_CHANNELS) {
          runOnceFlags_[*channel] = true;
        }
      }
    }
  }

  if (const pugi::xml_node internal = FindElement(root, "Internal", "Trigger")) {
    const AttributeReader read(internal, format, why);
    // Any text but "Infinite" falls back to Repeat, a missing Mode included.
    SetIntTriggerMode(read.Text("Mode") == "Infinite" ? IntTriggerModeInfinite
                                                      : IntTriggerModeRepeat);
    // Read as a whole number to match WriteSettings, which cuts off the fraction: a frequency of
    // 2.7 is written as 2.
    const auto frequency = read.Unsigned("Frequency");
    if (!frequency) {
      return fail();
    }
    SetInternalRepeatFreq(*frequency);
    // Required even when the mode is Infinite and the count plays no part; WriteSettings writes it
    // for both modes.
    const auto stopAfter = read.Unsigned("StopAfter");
    if (!stopAfter) {
      return fail();
    }
    // Held to the count box's range (a count of 0 would show as 1 and run as 0).
    intRepeatStopAfter_ = std::clamp(*stopAfter, MIN_STOP_AFTER, MAX_STOP_AFTER);
  }

  if (const pugi::xml_node external = FindElement(root, "External", "Trigger")) {
    const AttributeReader read(external, format, why);
    const std::string_view type = read.Text("TriggerType");
    // An unknown or missing TriggerType matches no branch, so the type already in force stays. The
    // Mode below is treated the same way, unlike the internal Mode, which has a fallback.
    if (type == "None") {
      SetExtTriggerType(ExtTriggerTypeNone);
    } else if (type == "RisingEdge") {
      SetExtTriggerType(ExtTriggerTypeRisingEdge);
    } else if (type == "FallingEdge") {
      SetExtTriggerType(ExtTriggerTypeFallingEdge);
    }
    const std::string_view mode = read.Text("Mode");
    if (mode == "Infinite") {
      extTriggerMode_ = ExtTriggerModeInfinite;
    } else if (mode == "Repeat") {
      extTriggerMode_ = ExtTriggerModeRepeat;
    } else if (mode == "InternalSettings") {
      extTriggerMode_ = ExtTriggerModeInternalSettings;
    }
    // The numbers, in contrast to the names above, must be present and readable, or the whole load
    // is undone.
    const auto stopAfter = read.Unsigned("StopAfter");
    if (!stopAfter) {
      return fail();
    }
    extContStopAfter_ = std::clamp(*stopAfter, MIN_STOP_AFTER, MAX_STOP_AFTER);
    const auto delay = read.Decimal("TriggerDelay");
    if (!delay) {
      return fail();
    }
    // Held to the delay box's range, so that what the window shows is what Set sends.
    triggerDelayUs_ = std::clamp(*delay, 0.0, MAX_TRIGGER_DELAY_US);
  }
  return true;
}
