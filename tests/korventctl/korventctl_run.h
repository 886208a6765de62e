#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "command_registry.h"

// What one in-process run of korventctl gave.
struct KorventctlRun {
  int code;
  std::string out;
  std::string err;
};

// Runs korventctl with args, input as standard input.
inline KorventctlRun RunKorventctlWith(const std::vector<std::string>& args,
                                       const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  CommandIo io{in, out, err};
  const int code = RunKorventctl(args, io);
  return {code, out.str(), err.str()};
}
