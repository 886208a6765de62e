// korventctl unit: service commands to a control unit through the link of the program.
#include "cmd_unit.h"

#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "controlunit/d2xx_backend.h"
#include "controlunit/d2xx_library.h"
#include "controlunit/pod.h"
#include "controlunit/tracing_d2xx.h"
#include "logging/logger.h"
#include "pattern/constants.h"

namespace {

// Runs a list of actions against a control unit and can print its stored signal buffer in readable
// form. RunUnitCommand picks the backend, wraps it in a TracingD2xx and gives that to a Pod, on
// which RunAction performs the actions in order until one fails. RunUnit does the same with a
// default context; another caller can supply its own clock and simulated backend. InitializeMx
// must come before the first action, and UninitializeMx follows the last one run, even if that one
// reported failure.
constexpr const char* USAGE =
    "usage: korventctl unit [--device d2xx|serial|auto|simulated] [--serial SN] [--trace FILE]\n"
    "                       [--verbose] ACTION...\n"
    "\n"
    "Service commands to a control unit. Actions run in the order given:\n"
    "  state      print the unit's state\n"
    "  id         print the unit's id\n"
    "  set-id N   store the id N (0..4294967295) in the unit\n"
    "  config     print the stored 340-byte signal buffer, in hex and decoded\n"
    "  start      start generation (enter active)\n"
    "  stop       stop generation (exit active)\n"
    "\n"
    "  --device   USB backend: d2xx (the FTDI library), serial (the kernel's USB-serial ttys\n"
    "             and KORVENT_SERIAL_PORTS), auto (d2xx when installed, else serial) or\n"
    "             simulated; default: KORVENT_USB, else auto on Linux and d2xx elsewhere\n"
    "  --serial   open the device with this serial number (default: the first device); a\n"
    "             serial port without a USB serial number is named by its path\n"
    "  --trace    append each frame written (W) or read (R) to FILE, in hex\n"
    "  --verbose  print the link's log lines on standard error\n"
    "\n"
    "Exit code 0 when the unit answered every action as expected, 1 otherwise, 2 for a usage\n"
    "error.\n";

struct Options {
  // Has no default here: RunUnitCommand fills it from D2xxBackendNameFromEnvironment before
  // ParseOptions may replace it.
  std::string device;
  std::optional<std::string> serial;
  std::optional<std::string> trace;
  bool verbose = false;
  // The action word and its number, in command-line order. The number matters only for set-id and
  // is 0 for the others.
  std::vector<std::pair<std::string, std::uint32_t>> actions;
};

// Writes each log line of the link to a stream.
class StreamLogger final : public ILogger {
 public:
  explicit StreamLogger(std::ostream& out) : out_(out) {}
  void Append(std::string_view msg) override { out_ << msg << '\n'; }
  void Append(std::string_view label, std::string_view msg) override {
    Append(FormatLabelled(label, msg));
  }

 private:
  std::ostream& out_;
};

std::optional<std::uint32_t> ParseId(const std::string& text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An id must fill the whole text: "12x" stops early, "-1" is no unsigned number, and 4294967296
  // is reported as out of range. Each gives nullopt rather than a wrapped or shortened id.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// Parses the arguments; returns an error text when they are not usable.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "--device" || arg == "--serial" || arg == "--trace";
    if (takesValue && i + 1 >= args.size()) {
      return arg + " needs a value";
    }
    if (arg == "--device") {
      options.device = args[++i];
      if (!IsD2xxBackendName(options.device)) {
        return "unknown device '" + options.device + "'";
      }
    } else if (arg == "--serial") {
      options.serial = args[++i];
    } else if (arg == "--trace") {
      options.trace = args[++i];
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "set-id") {
      if (i + 1 >= args.size() || !ParseId(args[i + 1])) {
        return "set-id needs an id from 0 to 4294967295";
      }
      options.actions.emplace_back(arg, *ParseId(args[++i]));
    } else if (arg == "state" || arg == "id" || arg == "config" || arg == "start" ||
               arg == "stop") {
      options.actions.emplace_back(arg, 0);
    } else {
      return "unknown argument '" + arg + "'";
    }
  }
  if (options.actions.empty()) {
    return "no action given";
  }
  return std::nullopt;
}

// nullptr marks a number without a name; RunAction still prints such a state but counts the action
// as failed.
const char* StateName(std::uint32_t state) {
  switch (state) {
    case State_Response_Idle:
      return "State_Response_Idle";
    case State_Response_Active:
      return "State_Response_Active";
    case State_Response_Pulsing:
      return "State_Response_Pulsing";
    default:
      return nullptr;
  }
}

// Reports an acknowledged command; true for 99.
bool ReportAcknowledge(const std::string& action, std::int32_t result, CommandIo& io) {
  // Only POD_ACK is success. Three known failures get their own text and other codes are printed
  // as numbers, so a refusal always leaves a line on io.err.
  if (result == POD_ACK) {
    io.out << action << ": acknowledged\n";
    return true;
  }
  if (result == POD_NAK_COOLING) {
    io.err << "korventctl unit: " << action << " refused: the laser is cooling down (101)\n";
  } else if (result == POD_NO_REPLY) {
    io.err << "korventctl unit: " << action << ": no valid reply (254)\n";
  } else if (result == POD_WRITE_FAILED) {
    io.err << "korventctl unit: " << action << ": the packet was not written completely (255)\n";
  } else {
    io.err << "korventctl unit: " << action << " refused with code " << result << '\n';
  }
  return false;
}

bool RunAction(Pod& pod, const std::string& action, std::uint32_t argument, CommandIo& io) {
  if (action == "state") {
    const std::uint32_t state = pod.GetPodStateMx();
    // GetPodStateMx signals a missing reply inside the state value itself, so this test must come
    // before the value is taken for a state.
    if (state == static_cast<std::uint32_t>(POD_NO_REPLY)) {
      io.err << "korventctl unit: state: no valid reply (254)\n";
      return false;
    }
    const char* name = StateName(state);
    io.out << "state: " << state << ' ' << (name != nullptr ? name : "(unknown state)") << '\n';
    return name != nullptr;
  }
  if (action == "id") {
    std::int32_t id = -1;
    const std::int32_t result = pod.GetPodIdMx(id);
    if (result != POD_ACK) {
      io.err << "korventctl unit: id: no id reply (result " << result << ")\n";
      return false;
    }
    io.out << "id: " << id << '\n';
    return true;
  }
  if (action == "set-id") {
    return ReportAcknowledge("set-id " + std::to_string(argument), pod.SetPodIdMx(argument), io);
  }
  if (action == "config") {
    const std::optional<SignalBuffer> buffer = pod.ReadSettingsMx();
    if (!buffer) {
      io.err << "korventctl unit: config: no valid 340-byte reply\n";
      return false;
    }
    io.out << DescribeSignalBuffer(*buffer);
    return true;
  }
  if (action == "start") {
    return ReportAcknowledge("start", pod.EnterActiveMx(), io);
  }
  // Reached by every word not tested above. ParseOptions lets only "stop" get this far; a new
  // action added there needs its own branch before this line, or it would stop generation.
  return ReportAcknowledge("stop", pod.ExitActiveMx(), io);
}

int RunUnit(const std::vector<std::string>& args, CommandIo& io) {
  return RunUnitCommand(args, io, UnitCommandContext{});
}

const CommandRegistration REGISTRATION{
    {"unit", "Service commands to a control unit (state, id, config, start, stop)", &RunUnit}};

// Microseconds from nanoseconds, without trailing zeros: 1500 gives "1.5".
std::string Microseconds(std::uint32_t ns) {
  std::string text = std::to_string(ns / 1000);
  if (const std::uint32_t fraction = ns % 1000; fraction != 0) {
    // Adding 1000 keeps the leading zeros: 1050 ns has fraction 50, which becomes "1050", then
    // "050" and, with the trailing zero gone, "05", giving "1.05". The fraction is not 0 here, so
    // find_last_not_of finds a digit.
    std::string digits = std::to_string(fraction + 1000).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

const char* RunModeName(std::uint8_t mode) {
  switch (mode) {
    case USBTrigger_ModeIntRepeat:
      return "internal trigger, repeat";
    case USBTrigger_ModeIntInfinite:
      return "internal trigger, infinite";
    case USBTrigger_ModeExtRepeat:
      return "external trigger, repeat";
    case USBTrigger_ModeExtInfinite:
      return "external trigger, infinite";
    case USBTrigger_ModeExtIntSettings:
      return "external trigger, internal settings";
    default:
      return "unknown";
  }
}

}  // namespace

// Works on the buffer alone, without a unit: first the raw bytes, then the fields at the offsets
// signal_buffer gives. An unknown run mode is still shown with its number, so the decoded part can
// be compared with the dump.
std::string DescribeSignalBuffer(const SignalBuffer& buffer) {
  namespace sb = signal_buffer;
  constexpr std::size_t BYTES_PER_LINE = 20;
  std::ostringstream out;
  out << "stored signal buffer (" << buffer.size() << " bytes):\n";
  // The last line may be shorter, hence the min below. At 340 bytes there are 17 full lines,
  // labelled 000, 020 and so on up to 320.
  for (std::size_t offset = 0; offset < buffer.size(); offset += BYTES_PER_LINE) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "  %03zu  ", offset);
    out << prefix
        << Pod::AsHexString(std::span(buffer).subspan(offset),
                            std::min(BYTES_PER_LINE, buffer.size() - offset))
        << '\n';
  }
  const std::uint8_t mode = buffer[sb::RUN_MODE_OFFSET];
  const std::uint8_t flags = buffer[sb::FLAGS_OFFSET];
  // The unary plus promotes the byte to int; a std::uint8_t would otherwise be written as a
  // character. The same holds for the bytes printed with + below.
  out << "run mode:      " << +mode << " (" << RunModeName(mode) << ")\n";
  out << "voltages:      ";
  for (std::size_t laser = 0; laser < NUM_LASERS; ++laser) {
    out << +buffer[sb::VOLTAGES_OFFSET + laser] << (laser + 1 < NUM_LASERS ? " " : "\n");
  }
  out << "trigger edge:  " << +buffer[sb::TRIGGER_EDGE_OFFSET]
      << (buffer[sb::TRIGGER_EDGE_OFFSET] == 0 ? " (falling)\n" : " (rising)\n");
  out << "frequency:     " << sb::ReadU32(buffer, sb::REPEAT_FREQUENCY_OFFSET) << " Hz\n";
  out << "count:         " << sb::ReadU32(buffer, sb::COUNT_OFFSET) << '\n';
  const std::uint32_t delay = sb::ReadU32(buffer, sb::TRIGGER_DELAY_OFFSET);
  out << "trigger delay: " << delay << " ns (" << Microseconds(delay) << " µs)\n";
  for (std::size_t channel = 0; channel < NUM_CHANNELS; ++channel) {
    // channel counts from 0, so the even indexes, shown as odd numbers, are the cameras and the
    // odd indexes the lasers.
    out << "channel " << channel + 1 << (channel % 2 == 0 ? " (camera) µs:" : " (laser)  µs:");
    for (std::size_t slot = 0; slot < sb::SLOTS_PER_CHANNEL; ++slot) {
      out << ' '
          << Microseconds(
                 sb::ReadU32(buffer, sb::CHANNEL_DATA_OFFSET + sb::SlotOffset(channel, slot)));
    }
    out << '\n';
  }
  out << "cooling time:  " << +buffer[sb::COOLING_TIME_OFFSET] << " s\n";
  char flagText[8];
  std::snprintf(flagText, sizeof flagText, "0x%02X", flags);
  out << "flags:         " << flagText << " (high speed "
      << ((flags & sb::FLAG_HIGH_SPEED) != 0 ? "on" : "off") << ", fixed high-speed frequency "
      << ((flags & sb::FLAG_FIXED_HIGH_SPEED_FREQUENCY) != 0 ? "on" : "off") << ")\n";
  return out.str();
}

int RunUnitCommand(const std::vector<std::string>& args, CommandIo& io,
                   const UnitCommandContext& context) {
  if (WantsHelp(args)) {
    io.out << USAGE;
    return 0;
  }
  Options options;
  options.device = D2xxBackendNameFromEnvironment();
  if (const std::optional<std::string> error = ParseOptions(args, options)) {
    io.err << "korventctl unit: " << *error << "\n\n" << USAGE;
    return 2;
  }
  std::ofstream trace;
  if (options.trace) {
    // Appends, so the traces of several runs gather in one file. It is opened before the backend
    // is made, so a bad path returns 2 before a device is touched.
    trace.open(*options.trace, std::ios::app);
    if (!trace) {
      io.err << "korventctl unit: cannot open the trace file " << *options.trace << '\n';
      return 2;
    }
  }
  Clock& clock = context.clock != nullptr ? *context.clock : Clock::Real();
  // Declared outside the try block so that backend still points to a live object when the
  // FTDIException handler asks it for details.
  std::unique_ptr<D2xx> owned;
  D2xx* backend = context.simulated;
  try {
    // The context's backend is used only when the simulated device is asked for and one was
    // supplied; otherwise a new one is created and owned here. So --device d2xx passes over a
    // supplied simulation.
    if (options.device != D2XX_BACKEND_SIMULATED || backend == nullptr) {
      std::string choice;
      owned = CreateD2xxBackend(options.device, clock, &choice);
      backend = owned.get();
      if (options.verbose) {
        io.err << choice << '\n';
      }
    }
    // Flushed line by line, so that frames already exchanged are in the file if the run breaks
    // off. trace is captured by reference and outlives tracing.
    TracingD2xx tracing(*backend, [&trace](char direction, std::span<const std::uint8_t> bytes) {
      if (trace.is_open()) {
        trace << TracingD2xx::FormatLine(direction, bytes) << '\n' << std::flush;
      }
    });
    StreamLogger logger(io.err);
    // Declared after the logger and the tracing backend it is given, so it is destroyed before
    // them, also when an exception leaves the block.
    Pod pod(nullptr, options.verbose ? &logger : nullptr, tracing, clock);
    const FTDIDevInfo device(0, std::nullopt, options.serial);
    pod.InitializeMx(0, options.serial ? &device : nullptr);
    bool ok = true;
    for (const auto& [action, argument] : options.actions) {
      if (!RunAction(pod, action, argument, io)) {
        // Actions after a failed one are not run: in "set-id 5 start" a refused set-id means no
        // start.
        ok = false;
        break;
      }
    }
    pod.UninitializeMx();
    return ok ? 0 : 1;
  } catch (const FTDIException& ex) {
    io.err << "korventctl unit: USB error " << ex.Message() << " (" << ex.Error() << ")\n";
    // The serial backend knows more than the status: rights and their fix, who holds the port.
    if (const std::string detail = backend != nullptr ? D2xxLastFailureDetail(*backend) : "";
        !detail.empty()) {
      io.err << "korventctl unit: " << detail << '\n';
    }
  } catch (const std::exception& ex) {
    io.err << "korventctl unit: " << ex.what() << '\n';
  }
  // Both handlers end here, so a device that cannot be opened counts as 1; 2 is kept for the
  // arguments and the trace file.
  return 1;
}
