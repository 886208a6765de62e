#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logger.h"

// Keeps every line it is given, in order; safe to use from several threads. Used by tests and
// by command-line tools that print what the core logged.
class CapturingLogger : public ILogger {
 public:
  void Append(std::string_view msg) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(msg);
  }

  void Append(std::string_view label, std::string_view msg) override {
    Append(FormatLabelled(label, msg));
  }

  // A copy of the lines logged so far.
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};
