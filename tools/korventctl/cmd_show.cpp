// korventctl show: what a settings file (or an old pattern file) holds, read as the program
// reads it with the installation's channel table.
#include <array>
#include <cctype>
#include <filesystem>
#include <iterator>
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

#ifdef KORVENT_HAVE_PLOT
#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

#include "generator/timing_diagram_model.h"
#include "plot/timing_diagram_export.h"
#endif

namespace fs = std::filesystem;

namespace {

// Loads one settings or pattern file and prints it as text, with an optional timing diagram.
// RunShow takes --plot out of the arguments, leaves the rest to ParseFileAndConfig, reads the
// installation, and only then builds the generator, whose high-speed limit comes from it.
// SettingsFile::Load fills that generator through a callback and yields the pattern; the print
// functions and WritePlot then read both. Channel enabling and laser voltages come from static
// PulsePattern functions, not from the loaded object, so they are shared by the whole process.
constexpr std::string_view USAGE =
    "usage: korventctl show FILE.ksf [--config FILE.kcfg] [--plot OUT.svg|OUT.png]\n"
    "\n"
    "Loads a settings file (or an old pattern file) as KORVENT does and prints the generator\n"
    "settings and, for each enabled channel, its pulses, period T, up-time U, the maximum\n"
    "repeat frequency the editor shows, and the limiting channel.\n"
    "\n"
    "  --config FILE   the configuration whose channel table applies (default: KORVENT.kcfg\n"
    "                  beside korventctl, when there is one)\n"
    "  --plot OUT      also draw the timing diagram the main window shows (one repeat\n"
    "                  period of the enabled channels) into OUT, an SVG or PNG file by its\n"
    "                  extension; needs no display\n"
    "\n"
    "Numbers are read and written in the current locale's format, as KORVENT does.\n"
    "Exit code 0 when the file loads (and the diagram is written), 2 otherwise.\n";

constexpr std::size_t FREQUENCY_TEXT_WIDTH = 14;  // characters of the editor's frequency label

// Leaves at least one space after the text, so that neighbouring columns do not run together:
// width 7 turns "1" into seven characters and "1234567" into eight.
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
  // A value other than the two edges prints as "none", even one outside the enum.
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
  // Flags are indexed from 0 and shown from 1: set flags 0 and 2 give "1, 3".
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
  // Written as a negated comparison so that a NaN period also gives "Inf", since an ordered
  // comparison with NaN is false.
  if (!(dcTimeUs > 0.0)) {
    return "Inf";
  }
  const double frequency = 1000000.0 / dcTimeUs;
  // A period of 300 us gives 3333.33... and shows 3333; 400000 us gives 2.5 and shows 2, the even
  // neighbour; 3000000 us shows 0.333333. Exactly 1 Hz takes the 6-decimal branch.
  const double shown = RoundHalfEven(frequency, frequency > 1.0 ? 0 : 6);
  const auto decimal = Decimal::FromDouble(shown);
  std::string text = decimal ? decimal->ToString() : "Inf";
  for (char& ch : text) {
    if (ch == '.') {
      ch = format.DecimalPoint();
    }
  }
  return text.substr(0, FREQUENCY_TEXT_WIDTH);
}

void PrintChannels(const PulsePattern& pattern, const Installation& installation,
                   SpeedMode speedMode, const NumberFormat& format, std::ostream& out) {
  for (std::uint32_t c = 0; c < pattern.GetChannelCount(); ++c) {
    // A channel at or past NUM_CHANNELS is not looked up in the enabled flags and is printed
    // regardless.
    if (c < NUM_CHANNELS && !PulsePattern::GetChannelEnabled(c)) {
      continue;
    }
    // The name the window shows for the channel (a channel without a record: "C n").
    out << "channel " << c + 1 << " \"" << installation.ChannelName(c) << '"';
    out << ": T " << format.FormatDecimal(pattern.GetChannelTimeInMicroSeconds(c)) << " us, U "
        << format.FormatDecimal(pattern.GetChannelUpTimeInMicroSeconds(c)) << " us, F max "
        << EditorFrequencyText(pattern.GetChannelDCTimeInMicroSeconds(c, speedMode), format)
        << " Hz\n";
    // The widths 5, 2, 7 and 11 used for the rows match this header's columns, so the header text
    // and the paddings must change together.
    out << "  row  state  time (us)  multiplier\n";
    for (std::uint32_t i = 0; i < pattern.GetPulseCount(c); ++i) {
      const Pulse* pulse = pattern.GetPulse(c, i);
      out << PadLeft(std::to_string(i + 1), 5) << "  " << PadRight(std::to_string(pulse->state_), 7)
          << PadRight(format.FormatDecimal(pulse->time_), 11) << pulse->multiplier_ << '\n';
    }
  }
  // Without channels there is no limiting one to ask for. The index returned counts from 0, hence
  // the + 1.
  if (pattern.GetChannelCount() > 0) {
    out << "limiting channel: " << pattern.GetLimitingDCChannel(speedMode) + 1 << '\n';
  }
}

struct Options {
  fs::path file;
  std::optional<fs::path> config;
  std::optional<fs::path> plot;
};

// Takes "--plot OUT" out of args; an error text when it is incomplete, repeated or names
// neither an .svg nor a .png file.
std::optional<std::string> TakePlotOption(std::vector<std::string>& args,
                                          std::optional<fs::path>& plot) {
  for (auto it = args.begin(); it != args.end();) {
    if (*it != "--plot") {
      ++it;
      continue;
    }
    // plot doubles as the sign that the option was already seen, so the caller must pass it in
    // empty.
    if (plot) {
      return "--plot is given twice";
    }
    if (std::next(it) == args.end()) {
      return "--plot needs a file name";
    }
    // The name is copied before erase destroys it, and erase returns the element after the removed
    // pair, so the loop goes on without skipping one. The word after --plot is taken as the name
    // even when it begins with a dash.
    plot = *std::next(it);
    it = args.erase(it, std::next(it, 2));
  }
  if (plot) {
    std::string extension = plot->extension().string();
    for (char& ch : extension) {
      // tolower is undefined for negative values other than EOF, and char may be signed, hence the
      // cast. "OUT.SVG" passes as ".svg".
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (extension != ".svg" && extension != ".png") {
      return "--plot writes an .svg or a .png file, not '" + plot->string() + "'";
    }
  }
  return std::nullopt;
}

#ifdef KORVENT_HAVE_PLOT
// Draws the diagram into the file. Fonts need a QGuiApplication: without one, one is made on
// the offscreen platform for the drawing, so no display is needed.
bool WritePlot(const PulsePattern& pattern, const PulseGenerator& generator,
               const Installation& installation, const fs::path& out) {
  std::vector<std::string> names;
  // Names are gathered for all NUM_CHANNELS channels, enabled or not, so that an index in names is
  // the channel's index.
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    names.push_back(installation.ChannelName(c));
  }
  // Qt keeps argc and argv for the application's lifetime; they outlive it here.
  int argc = 3;
  std::string arg0 = "korventctl", arg1 = "-platform", arg2 = "offscreen";
  std::array<char*, 4> argv{arg0.data(), arg1.data(), arg2.data(), nullptr};
  std::unique_ptr<QGuiApplication> application;
  // An application already running in the process is reused, since Qt allows one at a time. A bare
  // QCoreApplication has no fonts to draw with and cannot be replaced here, so that case fails.
  // One made here goes away when the function returns, after the export is done.
  if (QCoreApplication::instance() == nullptr) {
    application = std::make_unique<QGuiApplication>(argc, argv.data());
  } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    return false;
  }
  const auto model = TimingDiagramModel::Build(pattern, generator, names);
  return ExportTimingDiagram(model, QString::fromStdU16String(out.u16string()),
                             TimingDiagramSize(model));
}
#endif

int RunShow(const std::vector<std::string>& arguments, CommandIo& io) {
  if (WantsHelp(arguments)) {
    io.out << USAGE;
    return 0;
  }
  Options options;
  // A copy, because TakePlotOption removes what it recognizes and ParseFileAndConfig must see only
  // the rest.
  std::vector<std::string> args = arguments;
  std::optional<std::string> usageError = TakePlotOption(args, options.plot);
  if (!usageError) {
    usageError = ParseFileAndConfig(args, options.file, options.config);
  }
  if (usageError) {
    io.err << "korventctl show: " << *usageError << "\n\n" << USAGE;
    return 2;
  }
#ifndef KORVENT_HAVE_PLOT
  // --plot is parsed in every build, so a build without Qt can say why it is refused instead of
  // calling it unknown.
  if (options.plot) {
    io.err << "korventctl show: --plot is not available in this build (built without Qt)\n";
    return 2;
  }
#endif
  InstallationFile installation;
  if (const auto error = ReadInstallationFile(options.config, installation, "show", io.err)) {
    io.err << "korventctl show: " << *error << '\n';
    return 2;
  }
  // One format serves both the load and the output, so numbers are read and printed by the same
  // locale rules.
  const NumberFormat format = NumberFormat::Current();
  PulseGenerator generator(nullptr, installation.MaxHighSpeedSeconds());
  // The generator section is read by the callback while Load runs. An old pattern file has no such
  // section, so generator then keeps the state its constructor gave it.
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
  // A file with an unreadable generator section can still load: the values printed above are then
  // the defaults, and failure holds the reason even though the result is APP_CFG_ERROR_NONE.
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
#ifdef KORVENT_HAVE_PLOT
  if (options.plot) {
    // Runs last: the text is already written when drawing fails, so exit code 2 here can come with
    // a full listing.
    if (!WritePlot(*load.pattern, generator, installation, *options.plot)) {
      io.err << "korventctl show: the timing diagram cannot be written to "
             << options.plot->string() << '\n';
      return 2;
    }
    io.out << "timing diagram: " << options.plot->string() << '\n';
  }
#endif
  return 0;
}

const CommandRegistration REGISTRATION{
    {"show", "Show what a settings file holds, as KORVENT reads it", &RunShow}};

}  // namespace
