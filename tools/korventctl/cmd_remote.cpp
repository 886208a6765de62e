// korventctl remote: a client of the remote-control protocol.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command_registry.h"
#include "config/app_config.h"
#include "remote/remote_client.h"
#include "remote/remote_codec.h"
#include "remote/remote_codes.h"
#include "remote/remote_path.h"
#include "workflow/run_state.h"

namespace {

// Turns the command line into a list of encoded requests and plays them over one connection,
// awaiting one reply per request. ParseArgs checks and encodes the whole line before RunRemote
// connects, so a mistake in the last word keeps even the first command from being sent. ReplyLine
// turns each reply into text. A refused command does not stop the ones after it, while a missing
// or unreadable reply does.
constexpr int EXIT_ALL_DONE = 0;
// Also returned when a reply fails to arrive or cannot be read after the connection was made.
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_UNREACHABLE = 2;  // also bad command lines: nothing was sent
constexpr int DEFAULT_TIMEOUT_SECONDS = 30;

constexpr std::string_view USAGE =
    "usage: korventctl remote [--host H] [--port P] [--timeout S] start|stop|status|load PATH "
    "[more commands...]\n"
    "\n"
    "Sends the commands in order on one connection to a KORVENT remote-control server and\n"
    "prints one line per reply: the reply code's name and number.\n"
    "\n"
    "  start        start generation (the settings must be set up)\n"
    "  stop         stop generation\n"
    "  status       print the run's state, the cooling seconds left, the settings revision\n"
    "               and whether the control unit's id matched (waits for nothing)\n"
    "  load PATH    load a settings file on the server's computer and set it up\n"
    "  --host H     server name or address (default 127.0.0.1)\n"
    "  --port P     server port (default 31500)\n"
    "  --timeout S  seconds to wait for the connection and for each reply (default 30)\n"
    "\n"
    "Exit code: 0 when every reply is REMOTE_ERROR_NONE, 1 otherwise, 2 when the server\n"
    "cannot be reached or the command line is wrong.\n";

struct RemoteCommand {
  std::string word;  // as typed, for messages
  std::vector<std::uint8_t> request;
  // Points to the entry FindRemoteRequestCommand returned and is not owned. ReplyLine dereferences
  // it, so a command must not be stored without it.
  const RemoteRequestType* type = nullptr;
};

struct RemoteOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = static_cast<std::uint16_t>(AppConfig::DEFAULT_PORT);
  std::chrono::seconds timeout{DEFAULT_TIMEOUT_SECONDS};
  std::vector<RemoteCommand> commands;
};

// True only when the whole text is a number within min..max. from_chars skips no spaces and takes
// no plus sign, "80x" leaves ptr short of end, and "70000" parses but fails a maximum of 65535.
// value may be changed even when the result is false, so callers use it only after true.
bool ParseNumber(const std::string& text, long min, long max, long& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= min && value <= max;
}

// Fills options from args; returns the error text, empty on success.
std::string ParseArgs(const std::vector<std::string>& args, RemoteOptions& options) {
  // Options and commands may be mixed in any order. The options hold for the whole run, so in
  // "start --timeout 5 status" both commands get 5 seconds. A repeated option keeps its last
  // value.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    long number = 0;
    if (arg == "--host" || arg == "--port" || arg == "--timeout") {
      if (!hasValue) {
        return arg + " needs a value";
      }
      const std::string& value = args[++i];
      if (arg == "--host") {
        options.host = value;
      } else if (arg == "--port") {
        if (!ParseNumber(value, 1, 65535, number)) {
          return "--port must be a number from 1 to 65535, not '" + value + "'";
        }
        options.port = static_cast<std::uint16_t>(number);
      } else {
        if (!ParseNumber(value, 1, 3600, number)) {
          return "--timeout must be a number of seconds from 1 to 3600, not '" + value + "'";
        }
        options.timeout = std::chrono::seconds(number);
      }
    } else if (const RemoteRequestType* type = FindRemoteRequestCommand(arg)) {
      // The table entry, not the word, decides whether an argument follows: a request without a
      // path body takes none.
      if (type->body != RemoteRequestBody::Path) {
        options.commands.push_back({arg, EncodeRemoteRequest(type->type), type});
        continue;
      }
      if (!hasValue) {
        return arg + " needs a PATH";
      }
      const std::string& path = args[++i];
      const Latin1Encoding encoded = Utf8ToLatin1(path);
      if (!encoded.ok) {
        return "cannot send the path '" + path + "': " + encoded.error;
      }
      // The limit applies to the encoded bytes: é takes two bytes in UTF-8 but one in Latin-1, so
      // it counts once.
      if (encoded.bytes.size() > MAX_REMOTE_PATH_LEN) {
        return "the path is longer than the server accepts (" +
               std::to_string(MAX_REMOTE_PATH_LEN) + " characters)";
      }
      options.commands.push_back(
          {arg + " " + path, EncodeRemoteRequest(type->type, encoded.bytes), type});
    } else {
      return "unknown command or option '" + arg + "'";
    }
  }
  if (options.commands.empty()) {
    return "no command given";
  }
  return {};
}

// The reply's line: the code, and for STATUS what its data says, so that scripts can pick the
// fields by name. Empty when the data cannot be read.
std::string ReplyLine(const RemoteCommand& command, const RemoteReplyResult& reply) {
  const std::string code =
      std::string(RemoteCodeName(reply.code)) + " (" + std::to_string(int(reply.code)) + ")";
  if (command.type->type != STATUS) {
    return code;
  }
  // A refusal is shown by its code alone. Its data is not decoded, so it cannot turn into the
  // empty text that means unreadable data.
  if (reply.code != REMOTE_ERROR_NONE) {
    return "STATUS: " + code;
  }
  const std::optional<RemoteStatus> status = DecodeRemoteStatus(reply.data);
  if (!status) {
    return {};
  }
  return "STATUS: " + code + " state=" + std::string(RunStateText(status->state)) +
         " cooling=" + std::to_string(status->coolingSecondsLeft) +
         " revision=" + std::to_string(status->settingsRevision) +
         " unit_id_matches=" + (status->unitIdMatches ? "1" : "0");
}

int RunRemote(const std::vector<std::string>& args, CommandIo& io) {
  if (WantsHelp(args)) {
    io.out << USAGE;
    return EXIT_ALL_DONE;
  }
  RemoteOptions options;
  const std::string wrong = ParseArgs(args, options);
  if (!wrong.empty()) {
    io.err << "korventctl remote: " << wrong << "\n" << USAGE;
    return EXIT_UNREACHABLE;
  }

  RemoteClient client;
  const std::string unreachable = client.Connect(options.host, options.port, options.timeout);
  if (!unreachable.empty()) {
    io.err << "korventctl remote: " << unreachable << '\n';
    return EXIT_UNREACHABLE;
  }
  int exitCode = EXIT_ALL_DONE;
  for (const RemoteCommand& command : options.commands) {
    const std::string sendError = client.Send(command.request, options.timeout);
    // A failed send is given the shape of a failed reply, so that the one check below handles
    // both.
    const RemoteReplyResult reply =
        sendError.empty() ? client.ReadReply(options.timeout)
                          : RemoteReplyResult{RemoteReplyStatus::Failed, 0, sendError, {}};
    if (reply.status != RemoteReplyStatus::Received) {
      io.err << "korventctl remote: no reply to '" << command.word << "': " << reply.error << '\n';
      // Replies are matched to commands by order alone, so after a missing one the remaining
      // commands are not sent.
      return EXIT_REFUSED;
    }
    const std::string line = ReplyLine(command, reply);
    if (line.empty()) {
      io.err << "korventctl remote: the reply to '" << command.word
             << "' carries data this program cannot read\n";
      return EXIT_REFUSED;
    }
    io.out << line << '\n';
    if (reply.code != REMOTE_ERROR_NONE) {
      // Once set, this stays: after a refused start, a successful status still leaves exit code 1.
      exitCode = EXIT_REFUSED;
    }
  }
  return exitCode;
}

const CommandRegistration REGISTRATION{
    {"remote", "Send start/stop/status/load requests to a remote-control server", &RunRemote}};

}  // namespace
