/*
 * Keeps the list of subcommands and runs the one named by the first argument. CommandRegistration
 * objects fill the list during static initialisation, so it is complete when main calls
 * RunKorventctl.
 */
#include "command_registry.h"

#include <algorithm>
#include <ostream>

namespace {

std::vector<CommandInfo>& Commands() {
  // Built on first use, so registrations in other source files work in whatever order they are
  // initialised.
  static std::vector<CommandInfo> commands;
  return commands;
}

void PrintUsage(std::ostream& os) {
  os << "usage: korventctl <command> [options]\n\ncommands:\n";
  // Sorts a copy; the list itself stays in registration order.
  auto commands = Commands();
  std::sort(commands.begin(), commands.end(),
            [](const CommandInfo& a, const CommandInfo& b) { return a.name < b.name; });
  for (const CommandInfo& command : commands) {
    // Pads names to ten columns: "unit-sim" gets two spaces, a name of ten or more gets one.
    os << "  " << command.name
       << std::string(command.name.size() < 10 ? 10 - command.name.size() : 1, ' ')
       << command.summary << '\n';
  }
  os << "\nRun 'korventctl <command> --help' for the options of a command.\n";
}

}  // namespace

CommandRegistration::CommandRegistration(CommandInfo info) {
  Commands().push_back(info);
}

bool WantsHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == "-h" || arg == "--help"; });
}

int RunKorventctl(const std::vector<std::string>& args, CommandIo& io) {
  if (args.empty()) {
    PrintUsage(io.err);
    return 2;
  }
  if (args.front() == "-h" || args.front() == "--help" || args.front() == "help") {
    PrintUsage(io.out);
    return 0;
  }
  for (const CommandInfo& command : Commands()) {
    if (command.name == args.front()) {
      return command.run(std::vector<std::string>(args.begin() + 1, args.end()), io);
    }
  }
  io.err << "korventctl: unknown command '" << args.front() << "'\n";
  PrintUsage(io.err);
  return 2;
}
