// korventctl check: a dry run of Set for a settings file against the installation's limits.
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "command_registry.h"
#include "controlunit/pod.h"
#include "generator/pulse_generator.h"
#include "installation.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "pattern/violation_catalogue.h"
#include "remote/remote_codes.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view USAGE =
    "usage: korventctl check FILE.ksf [--config FILE.kcfg]\n"
    "\n"
    "Loads a settings file (or an old pattern file) with the installation's channel limits and\n"
    "runs the preparation of a run without a control unit: the pattern rules, the safety\n"
    "limits and the signal buffer, exactly as Set would.\n"
    "\n"
    "  --config FILE   the configuration whose channel table applies (default: KORVENT.kcfg\n"
    "                  beside korventctl, when there is one)\n"
    "\n"
    "Prints 'result: OK' or 'result: CODE channel=N limit=X' with the operator's message, the\n"
    "code a remote client would get, and for an accepted run its run mode, frequency, count,\n"
    "cooling time and the 340-byte buffer.\n"
    "Exit code 0 for an accepted run, 1 for a refused one, 2 when the file cannot be loaded.\n";

// EXIT_NOT_LOADED also answers unusable arguments and an installation file that cannot be read, so
// 1 is left for a run that was really prepared and refused.
constexpr int EXIT_ACCEPTED = 0;
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_NOT_LOADED = 2;

// The name is printed beside the number, so a mode outside the five cases still shows its value
// next to "unknown".
const char* RunModeName(std::uint8_t mode) {
  switch (mode) {
    case USBTrigger_ModeIntRepeat:
      return "USBTrigger_ModeIntRepeat";
    case USBTrigger_ModeIntInfinite:
      return "USBTrigger_ModeIntInfinite";
    case USBTrigger_ModeExtRepeat:
      return "USBTrigger_ModeExtRepeat";
    case USBTrigger_ModeExtInfinite:
      return "USBTrigger_ModeExtInfinite";
    case USBTrigger_ModeExtIntSettings:
      return "USBTrigger_ModeExtIntSettings";
    default:
      return "unknown";
  }
}

// Message texts use "\r\n" and "\n" as line breaks; continuation lines are indented.
void PrintMessage(const OperatorMessage& message, std::ostream& out) {
  out << "title: " << message.title << "\nmessage: ";
  for (std::size_t i = 0; i < message.text.size(); ++i) {
    const char ch = message.text[i];
    // Drops a carriage return only when a line feed follows: "a\r\nb" prints a, one line break,
    // two spaces and b. A lone carriage return goes through unchanged.
    if (ch == '\r' && i + 1 < message.text.size() && message.text[i + 1] == '\n') {
      continue;
    }
    out << ch;
    if (ch == '\n') {
      out << "  ";
    }
  }
  out << '\n';
}

// What Set does with the loaded pattern: the result and message lines, the code a remote
// client gets, and for an accepted run the lines that describe it.
struct Outcome {
  int exitCode = EXIT_ACCEPTED;
  std::uint8_t remoteCode = REMOTE_ERROR_NONE;
  // Whole lines with their line breaks, which RunCheck prints as they stand: result before the
  // remote-code line, details after it.
  std::string result;
  // Stays empty for a refused run, so nothing follows the remote code.
  std::string details;
};

// A returned buffer means an accepted run, and either constraint exception means a refused one;
// other exceptions pass on to the caller. The details are read back from the finished buffer
// rather than from the pattern, so they show what was encoded.
Outcome Prepare(PulseGenerator& generator, const PulsePattern& pattern,
                const Installation& installation, const NumberFormat& format) {
  std::ostringstream result;
  try {
    const SignalBuffer buffer = generator.BuildSignalBuffer(pattern);
    std::ostringstream details;
    details << "run-mode: " << int{buffer[signal_buffer::RUN_MODE_OFFSET]} << " ("
            << RunModeName(buffer[signal_buffer::RUN_MODE_OFFSET]) << ")\n"
            << "frequency: "
            << signal_buffer::ReadU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET) << '\n'
            << "count: " << signal_buffer::ReadU32(buffer, signal_buffer::COUNT_OFFSET) << '\n'
            << "cooling: " << int{buffer[signal_buffer::COOLING_TIME_OFFSET]} << '\n'
            << "buffer: " << Pod::AsHexString(buffer, buffer.size()) << '\n';
    return {EXIT_ACCEPTED, REMOTE_ERROR_NONE, "result: OK\n", details.str()};
  } catch (const ChannelConstraintException& violation) {
    result << "result: " << DryRunResult(violation) << '\n';
    PrintMessage(ChannelConstraintMessage(
                     violation, installation.ChannelName(violation.ChannelIndex()), format),
                 result);
    return {EXIT_REFUSED, RemoteCodeForConstraint(violation.Error()), result.str(), {}};
  } catch (const BufferConstraintException& violation) {
    // Unlike a channel violation, this message is built from the exception alone, without a
    // channel name or number format.
    result << "result: " << DryRunResult(violation) << '\n';
    PrintMessage(BufferConstraintMessage(violation), result);
    return {EXIT_REFUSED, RemoteCodeForConstraint(violation.Error()), result.str(), {}};
  }
}

// APP_CFG_ERROR_INVALID becomes the file-format code and every other value the file-not-found
// code. There is no answer for success, so the last step of RunCheck tests for APP_CFG_ERROR_NONE
// before it calls this.
std::uint8_t RemoteLoadCode(int loadResult) {
  return loadResult == APP_CFG_ERROR_INVALID ? REMOTE_ERROR_FILE_FORMAT
                                             : REMOTE_ERROR_FILE_NOT_FOUND;
}

// The file is loaded twice. The local load supplies the pattern and decides whether there is a dry
// run at all; the remote load only affects the remote code. Errors in the arguments or the
// installation file end the command before either load.
int RunCheck(const std::vector<std::string>& args, CommandIo& io) {
  if (WantsHelp(args)) {
    io.out << USAGE;
    return 0;
  }
  fs::path file;
  std::optional<fs::path> config;
  if (const auto error = ParseFileAndConfig(args, file, config)) {
    io.err << "korventctl check: " << *error << "\n\n" << USAGE;
    return EXIT_NOT_LOADED;
  }
  InstallationFile installation;
  if (const auto error = ReadInstallationFile(config, installation, "check", io.err)) {
    io.err << "korventctl check: " << *error << '\n';
    return EXIT_NOT_LOADED;
  }
  const NumberFormat format = NumberFormat::Current();
  // Made after the installation file has been read, because it takes the high-speed limit from
  // there.
  PulseGenerator generator(nullptr, installation.MaxHighSpeedSeconds());
  // Both loads fill the same generator through this callback, so what the second one leaves is
  // what Prepare works with.
  const auto readGenerator = [&](pugi::xml_node node, std::string* failure) {
    return generator.ReadSettings(node, format, failure);
  };
  // The remote form first: the local load below leaves the generator as Open would.
  const SettingsFileLoad remote = SettingsFile::RemoteLoad(file, readGenerator, format);
  const SettingsFileLoad load = SettingsFile::Load(file, readGenerator, format);
  // Only the local result is tested here: a file that just the remote form refuses still goes on
  // to the dry run.
  if (load.result != APP_CFG_ERROR_NONE) {
    io.err << "korventctl check: " << file.string() << ": "
           << (load.result == APP_CFG_ERROR_NOT_FOUND ? "cannot be opened"
                                                      : "not a valid settings file")
           << ": " << load.failure << '\n';
    // Widened to int because a stream prints an 8-bit value as a character, not as a number.
    io.out << "remote-code: " << int{RemoteLoadCode(remote.result)} << '\n';
    return EXIT_NOT_LOADED;
  }
  // The power boxes hold what the file gives to what they can show before Set sends it.
  HoldLaserVoltages(installation);
  // The pattern can be dereferenced here because a failed local load has already returned.
  const Outcome outcome = Prepare(generator, *load.pattern, installation, format);
  // A file only the remote form refuses is answered with that refusal.
  const std::uint8_t remoteCode =
      remote.result == APP_CFG_ERROR_NONE ? outcome.remoteCode : RemoteLoadCode(remote.result);
  // The exit code follows the local dry run alone. A file accepted locally but invalid in the
  // remote form prints "result: OK", then the file-format code, then the details, and exits with
  // 0.
  io.out << outcome.result << "remote-code: " << int{remoteCode} << '\n' << outcome.details;
  return outcome.exitCode;
}

// Nothing else here uses this object; it exists for its construction at program start, which ties
// the command's name and summary to RunCheck.
const CommandRegistration REGISTRATION{
    {"check", "Dry-run Set for a settings file against the installation's limits", &RunCheck}};

}  // namespace
