#include "logging/window_logger.h"

void WindowLogger::Append(std::string_view msg) {
  if (logWindow_ == nullptr) {
    return;
  }
  try {
    logWindow_->AppendText(msg, kind_);
  } catch (...) {
    // Logging never fails towards its caller: the message is lost.
  }
}

void WindowLogger::Append(std::string_view label, std::string_view msg) {
  if (logWindow_ == nullptr) {
    return;
  }
  try {
    logWindow_->AppendText(FormatLabelled(label, msg), kind_);
  } catch (...) {
    // As above.
  }
}
