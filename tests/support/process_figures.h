#pragma once

// The process's own figures from /proc (Linux): what a leak or a soak test compares before and
// after.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

// Threads, open file descriptors and resident memory of this process.
struct ProcessFigures {
  int threads = 0;
  int fds = 0;
  long rssKb = 0;

  // The figures now.
  static ProcessFigures Now() {
    ProcessFigures figures;
    figures.threads = static_cast<int>(Names("/proc/self/task").size());
    figures.fds = static_cast<int>(Names("/proc/self/fd").size());
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) {
        figures.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
      }
    }
    return figures;
  }

  // The entries of a /proc folder (tasks or descriptors); an entry that vanishes while it is
  // listed is skipped.
  static std::set<std::string> Names(const char* folder) {
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      names.insert(it->path().filename().string());
    }
    return names;
  }

  // "name (tid)" of every thread, for a failure's description.
  static std::string ThreadNames() {
    std::string out;
    for (const std::string& tid : Names("/proc/self/task")) {
      std::ifstream comm("/proc/self/task/" + tid + "/comm");
      std::string name;
      std::getline(comm, name);
      out += name + " (" + tid + ") ";
    }
    return out;
  }
};
