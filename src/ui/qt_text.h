#pragma once

#include <QString>
#include <string>
#include <string_view>

// The one place where the core's UTF-8 strings and Qt's strings meet.

// A QString from UTF-8 text.
inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// UTF-8 text from a QString.
inline std::string ToStdString(const QString& text) {
  return text.toUtf8().toStdString();
}
