#pragma once

#include <string_view>

#include "logging/logger.h"

// The message window as a logger sees it: something that appends a line of text. The Qt message
// window implements it; keeping it abstract lets the core log without a window toolkit.
class IMessageWindow {
 public:
  virtual ~IMessageWindow() = default;

  // Appends one message of a kind; never throws.
  virtual void AppendText(std::string_view text, MessageKind kind) = 0;
};

// A logger that forwards to the message window it was created with (which may be absent).
class WindowLogger : public ILogger {
 public:
  // logWindow may be nullptr: the logger then drops every message. Every line is of kind.
  explicit WindowLogger(IMessageWindow* logWindow, MessageKind kind = MessageKind::Workflow)
      : logWindow_(logWindow), kind_(kind) {}

  // Appends msg to the window.
  void Append(std::string_view msg) override;
  // Appends "label: msg" to the window.
  void Append(std::string_view label, std::string_view msg) override;

 private:
  IMessageWindow* logWindow_;
  MessageKind kind_;
};
