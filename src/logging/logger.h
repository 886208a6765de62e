#pragma once

#include <string>
#include <string_view>

// What a message-window line is about; the window shows each kind or not, the message log file
// keeps every line.
enum class MessageKind {
  Operator,  // what the window did or says about the operator's actions and its files
  Workflow,  // the run: states, Set, Start, Stop, cooling, the link's recovery
  Remote,    // the remote ports: clients, their requests and answers
  Trace,     // the link's frames and polls, many a second
};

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
