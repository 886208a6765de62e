// korventctl config encode|decode: plain configuration XML <-> the scrambled .kcfg file;
// korventctl config get|set|upgrade: one key of an installed configuration, and the version
// upgrade that KORVENT runs at start-up.
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>

#include "command_registry.h"
#include "config/app_config.h"
#include "config/obfuscated_text.h"
#include "config/settings_lookup.h"
#include "logging/program_paths.h"
#include "pattern/constants.h"
#include "pattern/file_io.h"

namespace {

constexpr std::string_view USAGE =
    "usage: korventctl config encode|decode [-i FILE] [-o FILE]\n"
    "       korventctl config get KEY [--config FILE]\n"
    "       korventctl config set KEY VALUE [--config FILE]\n"
    "       korventctl config upgrade [--config FILE]\n"
    "\n"
    "  encode   plain configuration XML (UTF-8) -> scrambled configuration file\n"
    "  decode   scrambled configuration file -> plain XML (UTF-8)\n"
    "  get      print the value of KEY (exit 1 when the key is missing)\n"
    "  set      store VALUE under KEY (added at the end of appSettings when new)\n"
    "  upgrade  the configuration update KORVENT makes when a new version first starts\n"
    "\n"
    "  -i, --input FILE    read FILE instead of standard input\n"
    "  -o, --output FILE   write FILE (replaced atomically) instead of standard output\n"
    "  --config FILE       the configuration to read or change; by default KORVENT.kcfg\n"
    "                      beside this program (in a package, a link to\n"
    "                      /etc/korvent/KORVENT.kcfg, which only root may change)\n";

// Once ParseOptions has accepted a line, the action is known, words holds exactly as many entries
// as that action takes, and config is never set together with input or output. The actions rely on
// this and index words without checking.
struct Options {
  std::string action;
  std::optional<std::filesystem::path> input;
  std::optional<std::filesystem::path> output;
  std::optional<std::filesystem::path> config;
  std::vector<std::string> words;  // KEY [VALUE] of get and set
};

// False for an empty action too, so ParseOptions refuses a plain word that comes before the
// action.
bool IsKeyAction(const std::string& action) {
  return action == "get" || action == "set" || action == "upgrade";
}

// How many words after the action it takes.
std::size_t WordsOf(const std::string& action) {
  // The 0 covers upgrade as well as encode and decode, so a further word after any of these is
  // refused as unexpected.
  return action == "get" ? 1 : action == "set" ? 2 : 0;
}

// Parses the words after "config"; an error text when they are not usable.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options) {
  // The order of the branches matters. File options are recognised first, wherever they stand, so
  // "-i" or "--config" cannot serve as a KEY or VALUE. An action name counts as the action only
  // while none is set: "set get 5" gives the action set with the words "get" and "5".
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-i" || arg == "--input" || arg == "-o" || arg == "--output") {
      if (i + 1 >= args.size()) {
        return arg + " needs a file name";
      }
      auto& target = (arg == "-i" || arg == "--input") ? options.input : options.output;
      // Takes the next argument as it is, even one that begins with a dash, and steps over it;
      // when an option is repeated, the last file name wins.
      target = args[++i];
    } else if (arg == "--config") {
      if (i + 1 >= args.size()) {
        return arg + " needs a file name";
      }
      options.config = args[++i];
    } else if (options.action.empty() && (arg == "encode" || arg == "decode" || IsKeyAction(arg))) {
      options.action = arg;
    } else if (IsKeyAction(options.action) && options.words.size() < WordsOf(options.action)) {
      options.words.push_back(arg);
    } else {
      return "unexpected argument '" + arg + "'";
    }
  }
  if (options.action.empty()) {
    return "say encode, decode, get, set or upgrade";
  }
  // Surplus words were refused in the loop, so only too few can be left. Upgrade needs none and
  // cannot get here, which leaves get and set for the message.
  if (options.words.size() < WordsOf(options.action)) {
    return options.action == "get" ? "get needs a KEY" : "set needs a KEY and a VALUE";
  }
  const bool keyAction = IsKeyAction(options.action);
  // Refused rather than ignored: otherwise "set KEY VALUE -o FILE" would change the default
  // configuration while the user expects FILE to be written.
  if (keyAction && (options.input || options.output)) {
    return options.action + " takes --config, not -i or -o";
  }
  if (!keyAction && options.config) {
    return options.action + " takes -i and -o, not --config";
  }
  return std::nullopt;
}

// At most limit bytes of the input; nothing when there are more.
std::optional<std::string> ReadInput(const Options& options, std::istream& in, std::size_t limit) {
  if (options.input) {
    return ReadFileUpTo(*options.input, limit);
  }
  std::string bytes;
  char chunk[65536];
  // The last read usually comes up short and fails, yet gcount() still tells how many bytes
  // arrived, and they must be kept. An input of 70000 bytes comes as 65536 and then 4464; the next
  // read brings 0 and ends the loop.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    // Tested after each chunk, so an endless input is given up at most one chunk past the limit.
    // Exactly limit bytes still pass.
    if (bytes.size() > limit) {
      return std::nullopt;
    }
  }
  return bytes;
}

void WriteOutput(const Options& options, std::ostream& out, const std::string& bytes) {
  if (options.output) {
    WriteFileAtomically(*options.output, bytes);
  } else {
    // Written by length, so a zero byte among the scrambled bytes would not cut the output short.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
  }
}

// A parse error of the configuration text, or nothing when it is a usable document.
std::optional<std::string> CheckDocument(const std::string& text, bool needSettings) {
  // Parsed only to be judged and dropped on return. load_buffer works on a copy, so the caller's
  // text stays as it was.
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), CONFIG_PARSE_FLAGS, pugi::encoding_utf8);
  if (!parsed) {
    // The offset counts from the start of the text passed in, which for encode is the text after a
    // byte order mark has been removed.
    return "not well-formed XML (at byte " + std::to_string(parsed.offset) + ": " +
           parsed.description() + ")";
  }
  if (needSettings && !FindAppSettings(document)) {
    return "no appSettings element";
  }
  return std::nullopt;
}

// Output comes last, after the bounded read, the document check, the scrambling and the second
// size check, so a refused text leaves an existing output file untouched.
int Encode(const Options& options, CommandIo& io) {
  // No text longer than the file limit can scramble into a file the program reads.
  auto text = ReadInput(options, io.in, MAX_CONFIG_FILE_BYTES);
  if (!text) {
    io.err << "korventctl config encode: the text is too large for a configuration file\n";
    return 2;
  }
  constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
  // Removed before the check, so the mark is neither parsed nor scrambled along with the text.
  if (text->starts_with(UTF8_BOM)) {
    text->erase(0, UTF8_BOM.size());
  }
  if (const auto problem = CheckDocument(*text, true)) {
    io.err << "korventctl config encode: the text is not a configuration: " << *problem << '\n';
    return 2;
  }
  std::string scrambled;
  try {
    // Handled here because RunConfig catches only filesystem errors and would let this exception
    // through.
    scrambled = ScrambleText(*text);
  } catch (const std::invalid_argument& e) {
    io.err << "korventctl config encode: " << e.what() << '\n';
    return 2;
  }
  // A text within the limit on input may exceed it once scrambled, so the result is measured as
  // well.
  if (scrambled.size() > MAX_CONFIG_FILE_BYTES) {
    io.err << "korventctl config encode: the text is too large for a configuration file\n";
    return 2;
  }
  WriteOutput(options, io.out, scrambled);
  return 0;
}

// The check that makes Encode refuse a text only causes a warning here, and the exit code stays 0.
// The warning goes to the error stream, so decoded text on standard output is not mixed with it.
int Decode(const Options& options, CommandIo& io) {
  const auto bytes = ReadInput(options, io.in, MAX_CONFIG_FILE_BYTES);
  if (!bytes) {
    io.err << "korventctl config decode: the file is larger than " << MAX_CONFIG_FILE_BYTES
           << " bytes; the program reads no settings from it\n";
    return 2;
  }
  const std::string text = UnscrambleText(*bytes);
  WriteOutput(options, io.out, text);
  // The text is given out anyway: a broken configuration is what one decodes to repair it.
  if (const auto problem = CheckDocument(text, true)) {
    io.err << "korventctl config decode: warning: " << *problem
           << "; the program reads no settings from this file\n";
  }
  return 0;
}

std::filesystem::path ConfigFileOf(const Options& options) {
  return options.config ? *options.config
                        : std::filesystem::path(getExeDirectory()) / "KORVENT.kcfg";
}

// get, set and upgrade work through the store KORVENT itself uses, so a key is read and
// written exactly as the program does (the rest of the file keeps every byte).
int RunKeyAction(const Options& options, CommandIo& io) {
  AppConfig config(ConfigFileOf(options));
  const std::string where = config.GetConfigFilePath().string();
  if (!config.LoadConfigDocument()) {
    io.err << "korventctl config " << options.action << ": " << where
           << " is not a usable configuration (not well-formed or too large)\n";
    return 2;
  }
  // A missing key returns 1 and an unusable configuration 2, so a script can tell the two apart.
  if (options.action == "get") {
    const auto value = config.ReadSetting(options.words[0]);
    if (!value) {
      io.err << "korventctl config get: no key '" << options.words[0] << "' in " << where << '\n';
      return 1;
    }
    io.out << *value << '\n';
    return 0;
  }
  // Asked only after get has returned, so a configuration that may not be changed can still be
  // read; set and upgrade stop here before they try to write.
  if (const auto reason = config.ReadOnlyReason()) {
    io.err << "korventctl config " << options.action << ": cannot change " << where << ": "
           << *reason << '\n';
    return 2;
  }
  if (options.action == "set") {
    if (!config.WriteSetting(options.words[0], options.words[1])) {
      io.err << "korventctl config set: " << where << " could not be rewritten\n";
      return 2;
    }
    return 0;
  }
  // Both outcomes exit with 0, so finding nothing to upgrade is not an error.
  const bool changed = config.CheckSoftwareVersionChange(SOFTWARE_VERSION_STR);
  io.out << (changed ? "upgraded to version " : "already at version ") << SOFTWARE_VERSION_STR
         << '\n';
  return 0;
}

int RunConfig(const std::vector<std::string>& args, CommandIo& io) {
  if (WantsHelp(args)) {
    io.out << USAGE;
    return 0;
  }
  Options options;
  if (const auto error = ParseOptions(args, options)) {
    io.err << "korventctl config: " << *error << "\n\n" << USAGE;
    return 2;
  }
  // The try block spans all five actions, so a filesystem error while reading or writing becomes
  // one message with the action and the path, and exit code 2.
  try {
    if (IsKeyAction(options.action)) {
      return RunKeyAction(options, io);
    }
    // ParseOptions lets only known actions through, so what is neither a key action nor encode
    // must be decode.
    return options.action == "encode" ? Encode(options, io) : Decode(options, io);
  } catch (const std::filesystem::filesystem_error& e) {
    io.err << "korventctl config " << options.action << ": " << e.code().message() << ": "
           << e.path1().string() << '\n';
    return 2;
  }
}

// Constructed at program start, which is how RunConfig gets tied to the word "config"; nothing
// here calls it directly.
const CommandRegistration REGISTRATION{
    {"config", "Encode, decode, read or change the configuration file", &RunConfig}};

}  // namespace
