#pragma once

#include <string>
#include <string_view>

// Receiver of diagnostic lines. Implementations never throw towards the caller.
class ILogger {
 public:
  virtual ~ILogger() = default;

  // Logs one message.
  virtual void Append(std::string_view msg) = 0;

  // Logs a message under a label, written as "label: message".
  virtual void Append(std::string_view label, std::string_view msg) = 0;

  // The text that Append(label, msg) writes.
  static std::string FormatLabelled(std::string_view label, std::string_view msg) {
    std::string text;
    text.reserve(label.size() + 2 + msg.size());
    text.append(label).append(": ").append(msg);
    return text;
  }
};
