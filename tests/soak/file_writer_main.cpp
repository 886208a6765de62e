// korvent_file_writer CONFIG SETTINGS: a test-only program for the crash soak. It rewrites the
// configuration and the settings file for ever with the program's own save functions, turn by
// turn and alternating between the contents B and A (the files start as A), and writes one byte
// to standard output after each completed save: 'c' for the configuration, 's' for the settings
// file. The soak kills it at random moments. Ends with 1 and a message when a save fails.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

#include "config/app_config.h"
#include "soak/soak_contents.h"

namespace {

// Reports a completed save; a reader that went away ends the writer.
void Report(char what) {
  if (::write(STDOUT_FILENO, &what, 1) != 1) {
    std::_Exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: korvent_file_writer CONFIG SETTINGS\n";
    return 2;
  }
  AppConfig config{std::filesystem::path(argv[1]), NumberFormat()};
  const std::filesystem::path settings(argv[2]);
  try {
    for (SoakContent content = SoakContent::B;; content = Other(content)) {
      if (!SaveSoakConfig(config, content)) {
        std::cerr << "korvent_file_writer: the configuration was not rewritten\n";
        return 1;
      }
      Report('c');
      SaveSoakSettings(settings, content);
      Report('s');
    }
  } catch (const std::exception& e) {
    std::cerr << "korvent_file_writer: " << e.what() << "\n";
    return 1;
  }
}
