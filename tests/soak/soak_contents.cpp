/*
 * Turns a content value, A or B, into the data the crash soak saves and expects. Saving settings
 * and producing their expected bytes each build a fresh SettingsOf, so both start from equal
 * state. The configuration goes through the caller's store and varies only by pod number, 101 or
 * 202.
 */
#include "soak/soak_contents.h"

#include "config/app_config.h"
#include "config/config_result.h"
#include "generator/pulse_generator.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"

namespace {

// Fixed separators: the writer and the test must produce the same bytes whatever the locale.
const NumberFormat FORMAT;
constexpr double MAX_BURST_SECONDS = 10.0;

// A pattern and generator section that differ between the contents in several places.
struct SettingsOf {
  explicit SettingsOf(SoakContent c)
      : pattern(PulsePattern::CreateDefault(8)), generator(nullptr, MAX_BURST_SECONDS) {
    generator.SetInternalRepeatFreq(SoakTriggerFrequency(c));
    generator.SetTriggerDelayUs(c == SoakContent::A ? 1.5 : 250.25);
    // Without this pulse the contents still differ, by trigger frequency and delay.
    if (Pulse* pulse = pattern.GetPulse(1, 1)) {
      pulse->time_ = c == SoakContent::A ? 10.0 : 2000.0;
    }
  }
  // The returned function captures this object's address, so it must not be called after the
  // object is gone.
  GeneratorSettingsWriter Writer() const {
    return [this](pugi::xml_node node) { generator.WriteSettings(node, FORMAT); };
  }
  PulsePattern pattern;
  PulseGenerator generator;
};

}  // namespace

SoakContent Other(SoakContent c) {
  return c == SoakContent::A ? SoakContent::B : SoakContent::A;
}

std::uint32_t SoakPodNumber(SoakContent c) {
  return c == SoakContent::A ? 101 : 202;
}

double SoakTriggerFrequency(SoakContent c) {
  return c == SoakContent::A ? 100.0 : 2500.0;
}

bool SaveSoakConfig(AppConfig& config, SoakContent c) {
  return config.SetPodNumber(SoakPodNumber(c)) == APP_CFG_ERROR_NONE;
}

void SaveSoakSettings(const std::filesystem::path& path, SoakContent c) {
  const SettingsOf settings(c);
  SettingsFile::Save(path, settings.pattern, settings.Writer(), FORMAT);
}

// Must pass the same arguments as SaveSoakSettings, or the soak recognises neither content.
std::string SoakSettingsBytes(SoakContent c) {
  const SettingsOf settings(c);
  return SettingsFile::ToText(settings.pattern, settings.Writer(), FORMAT);
}
