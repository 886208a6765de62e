// korventctl show: what a settings file (or an old pattern file) holds, read as the program
// reads it with the installation's channel table.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command_registry.h"
#include "config/app_config.h"
#include "generator/pulse_generator.h"
#include "installation.h"
#include "pattern/decimal.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsage =
    "usage: korventctl show FILE.ksf [--config FILE.kcfg]\n"
    "\n"
    "Loads a settings file (or an old pattern file) as KORVENT does and prints the generator\n"
    "settings and, for each enabled channel, its pulses, period T, up-time U, the maximum\n"
    "repeat frequency the editor shows, and the limiting channel.\n"
    "\n"
    "  --config FILE   the configuration whose channel table applies (default: KORVENT.kcfg\n"
    "                  beside korventctl, when there is one)\n"
    "\n"
    "Numbers are read and written in the current locale's format, as KORVENT does.\n"
    "Exit code 0 when the file loads, 2 otherwise.\n";

constexpr std::size_t kFrequencyTextWidth = 14;  // characters of the editor's frequency label

std::string PadRight(std::string text, std::size_t width) {
  text.append(text.size() < width ? width - text.size() : 1, ' ');
  return text;
}

std::string PadLeft(const std::string& text, std::size_t width) {
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

const char* SpeedModeText(SpeedMode mode) {
  return mode == SpeedModeHigh ? "high speed" : "normal";
}

const char* ExtTriggerTypeText(ExtTriggerType type) {
  switch (type) {
    case ExtTriggerTypeRisingEdge:
      return "rising edge";
    case ExtTriggerTypeFallingEdge:
      return "falling edge";
    default:
      return "none";
  }
}

const char* ExtTriggerModeText(ExtTriggerMode mode) {
  switch (mode) {
    case ExtTriggerModeInfinite:
      return "infinite";
    case ExtTriggerModeInternalSettings:
      return "internal settings";
    default:
      return "repeat";
  }
}

void PrintGenerator(const PulseGenerator& generator, const NumberFormat& format,
                    std::ostream& out) {
  std::string runOnce;
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    if (generator.GetRunOnceFlags()[c]) {
      runOnce += (runOnce.empty() ? "" : ", ") + std::to_string(c + 1);
    }
  }
  out << "generator:\n"
      << "  speed mode: " << SpeedModeText(generator.GetSpeedMode()) << '\n'
      << "  trigger: "
      << (generator.GetTriggerMode() == TriggerModeInternal ? "internal" : "external")
      << ", external trigger type " << ExtTriggerTypeText(generator.GetExtTriggerType()) << '\n'
      << "  internal: "
      << (generator.GetIntTriggerMode() == IntTriggerModeInfinite ? "infinite" : "repeat")
      << ", frequency " << format.FormatDecimal(generator.GetInternalRepeatFrequency())
      << " Hz, stop after " << generator.GetInternalRepeatStopAfter() << '\n'
      << "  external: " << ExtTriggerModeText(generator.GetExtTriggerMode()) << ", stop after "
      << generator.GetExtContStopAfter() << ", trigger delay "
      << format.FormatDecimal(generator.GetTriggerDelayUs()) << " us\n"
      << "  high speed: frequency " << format.FormatDecimal(generator.GetFrequencyHighSpeed())
      << " Hz (fixed frequency " << (generator.GetFrequencyHighSpeedEnabled() ? "on" : "off")
      << "), repeat for " << format.FormatDecimal(generator.GetRepeatForHighSpeedSeconds())
      << " s\n"
      << "  run once: " << (runOnce.empty() ? "none" : "channels " + runOnce) << '\n';
}

// The greatest repeat frequency as the pattern editor shows it: 10^6 / the duty-cycle period,
// whole hertz above 1 Hz (halves to even), else 6 decimals, cut to the label's 14 characters;
// "Inf" for a period that is not positive.
std::string EditorFrequencyText(double dcTimeUs, const NumberFormat& format) {
  if (!(dcTimeUs > 0.0)) {
    return "Inf";
  }
  const double frequency = 1000000.0 / dcTimeUs;
  const double shown = RoundHalfEven(frequency, frequency > 1.0 ? 0 : 6);
  const auto decimal = Decimal::FromDouble(shown);
  std::string text = decimal ? decimal->ToString() : "Inf";
  for (char& ch : text) {
    if (ch == '.') {
      ch = format.DecimalPoint();
    }
  }
  return text.substr(0, kFrequencyTextWidth);
}

void PrintChannels(const PulsePattern& pattern, const Installation& installation,
                   SpeedMode speedMode, const NumberFormat& format, std::ostream& out) {
  for (std::uint32_t c = 0; c < pattern.GetChannelCount(); ++c) {
    if (c < NUM_CHANNELS && !PulsePattern::GetChannelEnabled(c)) {
      continue;
    }
    out << "channel " << c + 1;
    if (c < installation.channels.size()) {
      out << " \"" << installation.ChannelName(c) << '"';
    }
    out << ": T " << format.FormatDecimal(pattern.GetChannelTimeInMicroSeconds(c)) << " us, U "
        << format.FormatDecimal(pattern.GetChannelUpTimeInMicroSeconds(c)) << " us, F max "
        << EditorFrequencyText(pattern.GetChannelDCTimeInMicroSeconds(c, speedMode), format)
        << " Hz\n";
    out << "  row  state  time (us)  multiplier\n";
    for (std::uint32_t i = 0; i < pattern.GetPulseCount(c); ++i) {
      const Pulse* pulse = pattern.GetPulse(c, i);
      out << PadLeft(std::to_string(i + 1), 5) << "  " << PadRight(std::to_string(pulse->state_), 7)
          << PadRight(format.FormatDecimal(pulse->time_), 11) << pulse->multiplier_ << '\n';
    }
  }
  if (pattern.GetChannelCount() > 0) {
    out << "limiting channel: " << pattern.GetLimitingDCChannel(speedMode) + 1 << '\n';
  }
}

struct Options {
  fs::path file;
  std::optional<fs::path> config;
};

int RunShow(const std::vector<std::string>& args, CommandIo& io) {
  if (WantsHelp(args)) {
    io.out << kUsage;
    return 0;
  }
  Options options;
  if (const auto error = ParseFileAndConfig(args, options.file, options.config)) {
    io.err << "korventctl show: " << *error << "\n\n" << kUsage;
    return 2;
  }
  Installation installation;
  if (const auto error = ReadInstallation(options.config, installation, "show", io.err)) {
    io.err << "korventctl show: " << *error << '\n';
    return 2;
  }
  const NumberFormat format = NumberFormat::Current();
  PulseGenerator generator(nullptr, installation.maxHighSpeedSeconds);
  const SettingsFileLoad load = SettingsFile::Load(
      options.file,
      [&](pugi::xml_node node, std::string* failure) {
        return generator.ReadSettings(node, format, failure);
      },
      format);
  if (load.result != APP_CFG_ERROR_NONE) {
    io.err << "korventctl show: " << options.file.string() << ": "
           << (load.result == APP_CFG_ERROR_NOT_FOUND ? "cannot be opened"
                                                      : "not a valid settings file")
           << ": " << load.failure << '\n';
    return 2;
  }
  io.out << "file: " << options.file.string()
         << (load.oldFormat ? " (old pattern file: no generator settings, no laser power)"
                            : " (settings file)")
         << '\n'
         << "configuration: "
         << (installation.configFile ? installation.configFile->string()
                                     : "none (every channel enabled, no limits)")
         << '\n';
  PrintGenerator(generator, format, io.out);
  if (!load.oldFormat && !load.generatorSettingsRead) {
    io.out << "  (the generator section could not be read, the defaults apply: " << load.failure
           << ")\n";
  }
  if (!load.oldFormat) {
    io.out << "laser power:";
    for (std::uint32_t i = 0; i < NUM_LASERS; ++i) {
      io.out << ' ' << PulsePattern::GetVoltage(i);
    }
    io.out << '\n';
  }
  PrintChannels(*load.pattern, installation, generator.GetSpeedMode(), format, io.out);
  return 0;
}

const CommandRegistration kRegistration{
    {"show", "Show what a settings file holds, as KORVENT reads it", &RunShow}};

}  // namespace
