// korventctl unit-sim: the simulated control unit served on a pseudo-terminal, for KORVENT and
// korventctl to reach through the serial backend.
#include <array>
#include <charconv>
#include <csignal>
#include <fstream>
#include <optional>
#include <ostream>

#include "command_registry.h"
#include "controlunit/d2xx_backend.h"
#include "controlunit/serial/pty_unit_server.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "controlunit/tracing_d2xx.h"

namespace {

// Printed to the output stream with exit code 0 when help is asked for, and to the error stream
// after the message when an argument is wrong.
constexpr const char* USAGE =
    "usage: korventctl unit-sim [--pod-id N] [--link PATH] [--trace FILE]\n"
    "\n"
    "Serves the simulated control unit on a pseudo-terminal until SIGTERM or SIGINT (Ctrl-C).\n"
    "Prints \"pty PATH\" when the terminal is ready; point the serial backend at it with\n"
    "KORVENT_SERIAL_PORTS=PATH (KORVENT_USB=serial, or korventctl unit --device serial).\n"
    "SIGUSR1 unplugs the unit (the terminal hangs up, \"unplugged\" is printed), SIGUSR2\n"
    "plugs it back in on a new terminal.\n"
    "\n"
    "  --pod-id  the unit's id (default: KORVENT_SIM_POD_ID, else 1)\n"
    "  --link    keep PATH a symlink to the current terminal; removed at exit and while\n"
    "            unplugged\n"
    "  --trace   append each frame to FILE: W towards the unit, R its replies, in hex\n"
    "\n"
    "The unit also reads KORVENT_SIM_TRIGGER_DELAY_MS. Exit code 0 after a signal to stop, 1\n"
    "when the terminal cannot be served, 2 for a usage error.\n";

#ifndef _WIN32

// Set by OnSignal and read by the callback given to Serve. A flag keeps no count, so two SIGUSR1
// before the next check make one unplug.
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t unplugRequested = 0;
volatile std::sig_atomic_t replugRequested = 0;

// Just stores a flag, because very little else may be done inside a signal handler; the work
// happens later, when the server asks for the next request. SIGTERM and SIGINT both reach the last
// branch.
extern "C" void OnSignal(int signal) {
  if (signal == SIGUSR1) {
    unplugRequested = 1;
  } else if (signal == SIGUSR2) {
    replugRequested = 1;
  } else {
    stopRequested = 1;
  }
}

// Installs the handlers for the life of the object; restores the previous ones after.
class SignalHandlers {
 public:
  SignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal ends the server's wait at once
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
      // Saves the old action under the same index as its signal, which is how the destructor finds
      // it again.
      sigaction(SIGNALS[i], &action, &previous_[i]);
    }
  }
  ~SignalHandlers() {
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
      sigaction(SIGNALS[i], &previous_[i], nullptr);
    }
  }
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  static constexpr std::array<int, 4> SIGNALS = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2};
  // Must be as long as SIGNALS, since both are walked with one index.
  std::array<struct sigaction, 4> previous_{};
};

struct Options {
  std::optional<std::uint32_t> podId;
  std::optional<std::string> link;
  std::optional<std::string> trace;
};

// Returns an error text, or nullopt when every word was used. The word after an option is its
// value even if it starts with dashes, and a repeated option keeps its last value.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg != "--pod-id" && arg != "--link" && arg != "--trace") {
      return "unknown argument '" + arg + "'";
    }
    if (i + 1 >= args.size()) {
      return arg + " needs a value";
    }
    const std::string& value = args[++i];
    if (arg == "--pod-id") {
      std::uint32_t id = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
      // The whole value must be digits: "12x" stops before the x, "-1" does not parse as unsigned,
      // and 4294967296 is reported as out of range.
      if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
        return "--pod-id needs an id from 0 to 4294967295";
      }
      options.podId = id;
    } else if (arg == "--link") {
      options.link = value;
    } else {
      options.trace = value;
    }
  }
  return std::nullopt;
}

int RunUnitSim(const std::vector<std::string>& args, CommandIo& io) {
  if (WantsHelp(args)) {
    io.out << USAGE;
    return 0;
  }
  Options options;
  if (const std::optional<std::string> error = ParseOptions(args, options)) {
    io.err << "korventctl unit-sim: " << *error << "\n\n" << USAGE;
    return 2;
  }
  std::ofstream trace;
  if (options.trace) {
    // Append mode keeps the frames of earlier runs.
    trace.open(*options.trace, std::ios::app);
    if (!trace) {
      io.err << "korventctl unit-sim: cannot open the trace file " << *options.trace << '\n';
      return 2;
    }
  }
  try {
    std::unique_ptr<D2xx> backend = CreateD2xxBackend(D2XX_BACKEND_SIMULATED, Clock::Real());
    // A reference cast throws std::bad_cast on another backend type, which the catch below turns
    // into exit code 1. The reference is valid as long as backend lives.
    auto& unit = dynamic_cast<SimulatedD2xx&>(*backend);
    if (options.podId) {
      unit.WithUnit(0, [&](SimulatedUnit& simulated) { simulated.SetPodId(*options.podId); });
    }
    // Cleared before the handlers go in; clearing them afterwards could drop a stop signal that
    // had just arrived.
    stopRequested = 0;
    unplugRequested = 0;
    replugRequested = 0;
    // Declared before the server so that it is destroyed after it: a second Ctrl-C while the
    // server is torn down still only sets a flag.
    SignalHandlers handlers;
    // The callbacks hold references to io and trace, which both outlive the server. Events end
    // with std::endl so that a program reading through a pipe gets the "pty PATH" line at once.
    PtyUnitServer server(
        unit, options.link ? std::optional<std::filesystem::path>(*options.link) : std::nullopt,
        [&io](const std::string& event) { io.out << event << std::endl; },
        [&trace](char direction, std::span<const std::uint8_t> bytes) {
          if (trace.is_open()) {
            trace << TracingD2xx::FormatLine(direction, bytes) << '\n' << std::flush;
          }
        });
    // Reports one request per call, stop first. With SIGUSR1 and SIGUSR2 both pending, in
    // whichever order they came, one call returns Unplug and the next Replug.
    server.Serve([] {
      if (stopRequested != 0) {
        return PtyUnitServer::Request::Stop;
      }
      if (unplugRequested != 0) {
        // Cleared before returning, so that one signal is not reported again on the next call.
        unplugRequested = 0;
        return PtyUnitServer::Request::Unplug;
      }
      if (replugRequested != 0) {
        replugRequested = 0;
        return PtyUnitServer::Request::Replug;
      }
      return PtyUnitServer::Request::None;
    });
    return 0;
  } catch (const std::exception& ex) {
    io.err << "korventctl unit-sim: " << ex.what() << '\n';
    return 1;
  }
}

#else

// Same signature as the version above, so the registration below serves both; options other than
// help are not looked at.
int RunUnitSim(const std::vector<std::string>& args, CommandIo& io) {
  if (WantsHelp(args)) {
    io.out << USAGE;
    return 0;
  }
  io.err << "korventctl unit-sim: pseudo-terminals are not available on Windows\n";
  return 1;
}

#endif

const CommandRegistration REGISTRATION{
    {"unit-sim", "Serve the simulated control unit on a pseudo-terminal", &RunUnitSim}};

}  // namespace
