/*
 * Runs the command line on the standard streams; an exception that escapes a command becomes exit
 * code 2.
 */
#include <exception>
#include <iostream>

#include "command_registry.h"

int main(int argc, char** argv) {
  CommandIo io{std::cin, std::cout, std::cerr};
  try {
    return RunKorventctl(std::vector<std::string>(argv + 1, argv + argc), io);
  } catch (const std::exception& e) {
    std::cerr << "korventctl: " << e.what() << '\n';
    return 2;
  }
}
