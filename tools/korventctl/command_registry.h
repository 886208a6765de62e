#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// Streams a subcommand reads and writes; the program passes the standard streams, tests pass
// string streams.
struct CommandIo {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// A subcommand: args are the words after its name; returns the process exit code.
using CommandFunction = int (*)(const std::vector<std::string>& args, CommandIo& io);

struct CommandInfo {
  std::string_view name;
  std::string_view summary;  // one line for the overall help
  CommandFunction run;
};

// Adds a subcommand at static-initialisation time:
//   const CommandRegistration REGISTRATION{{"show", "Show a settings file", &RunShow}};
class CommandRegistration {
 public:
  explicit CommandRegistration(CommandInfo info);
};

// Runs `korventctl args...` (args without the program name) and returns the exit code.
int RunKorventctl(const std::vector<std::string>& args, CommandIo& io);

// True when args ask for help ("-h" or "--help" anywhere).
bool WantsHelp(const std::vector<std::string>& args);
