// korventctl master-password [-o FILE]: writes the master password file of the protected
// settings functions from a password read on standard input.
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "command_registry.h"
#include "config/access_check.h"
#include "logging/program_paths.h"
#include "pattern/file_io.h"

#if defined(__unix__)
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Reads one password line, hashes it and puts the hash with a line feed into a file that is
// written atomically. RunMasterPassword settles the arguments first, then has ReadPasswordLine
// fetch the line while an EchoOff object keeps a terminal from showing it. The length checks come
// before hashing, so a refused password leaves the output file as it was. Usage, input and write
// failures all return 2.
constexpr std::string_view USAGE =
    "usage: korventctl master-password [-o FILE]\n"
    "\n"
    "Reads one password line from standard input and writes its salted Argon2id hash\n"
    "(libsodium string format, 2 passes over 64 MiB) to the master password file.\n"
    "The plain password is stored nowhere. An empty password is refused.\n"
    "\n"
    "  -o, --output FILE   the file to write (replaced atomically); by default\n"
    "                      KORVENT.master in this program's folder, beside KORVENT\n";

// Longest password line accepted; anything longer is a mistake (a file piped in by accident).
constexpr std::size_t MAX_PASSWORD_LENGTH = 1024;

#if defined(__unix__)
// Turns terminal echo off while it lives, when standard input is a terminal.
class EchoOff {
 public:
  EchoOff() {
    if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // saved_ stays unmodified for the destructor. active_ turns true only if the terminal
      // accepted the change, so with a pipe or a failed call nothing is restored from zeroed
      // settings.
      active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_) {
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
  }
  // A copy would restore the terminal a second time, possibly while the original still needs echo
  // off.
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool Active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};
#else
class EchoOff {
 public:
  bool Active() const { return false; }
};
#endif

// The first line of in without its line end; nothing when the input is empty.
std::optional<std::string> ReadPasswordLine(CommandIo& io) {
  std::optional<EchoOff> echoOff;
  // Only the process's own standard input is handled as a terminal; with another stream in io.in
  // the terminal is left alone.
  if (&io.in == &std::cin) {
    echoOff.emplace();
    if (echoOff->Active()) {
      io.err << "Master password: " << std::flush;
    }
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(io.in, line));
  // The Enter key was not echoed either, so the cursor still stands on the prompt's line.
  if (echoOff && echoOff->Active()) {
    io.err << '\n';
  }
  // At the end of input getline fails only if it extracted nothing: "abc" without a line end still
  // counts, a lone line feed gives an empty string, and no input at all gives nullopt.
  if (!got && line.empty()) {
    return std::nullopt;
  }
  // Input with CRLF line ends leaves the carriage return, which would otherwise become part of the
  // hashed password.
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

int RunMasterPassword(const std::vector<std::string>& args, CommandIo& io) {
  if (WantsHelp(args)) {
    io.out << USAGE;
    return 0;
  }
  std::filesystem::path output = MasterPasswordFilePath(getExeDirectory());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" || args[i] == "--output") {
      if (i + 1 >= args.size()) {
        io.err << "korventctl master-password: " << args[i] << " needs a file name\n\n" << USAGE;
        return 2;
      }
      output = args[++i];
    } else {
      io.err << "korventctl master-password: unexpected argument '" << args[i] << "'\n\n" << USAGE;
      return 2;
    }
  }
  const std::optional<std::string> password = ReadPasswordLine(io);
  if (!password || password->empty()) {
    io.err << "korventctl master-password: the password is empty; nothing written\n";
    return 2;
  }
  if (password->size() > MAX_PASSWORD_LENGTH) {
    io.err << "korventctl master-password: the password is longer than " << MAX_PASSWORD_LENGTH
           << " characters; nothing written\n";
    return 2;
  }
  try {
    WriteFileAtomically(output, HashMasterPassword(*password) + "\n");
  } catch (const std::filesystem::filesystem_error& e) {
    // filesystem_error derives from runtime_error, so its handler must stand first; after the
    // other one it would never be reached.
    io.err << "korventctl master-password: " << e.code().message() << ": " << e.path1().string()
           << '\n';
    return 2;
  } catch (const std::runtime_error& e) {
    io.err << "korventctl master-password: " << e.what() << '\n';
    return 2;
  }
  io.out << "wrote " << output.string() << '\n';
  return 0;
}

const CommandRegistration REGISTRATION{
    {"master-password", "Write the master password file (Argon2id hash) from standard input",
     &RunMasterPassword}};

}  // namespace
