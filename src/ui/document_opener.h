#pragma once

#include <QString>
#include <string>

class OperatorPrompts;
class QWidget;

// Opening documents and web addresses with the desktop's default application
// (QDesktopServices::openUrl), without waiting for that application.

// Opens programDir + name (programDir ends with a separator) with the default application for
// its type. True when the request was accepted. On failure (the file is missing or unreadable, or
// no application took it) shows "Could not open manual '<path>'\r\n\r\nReason:\r\n\r\n<reason>"
// in an untitled box owned by owner and returns false. The reason is the operating system's
// message for a file that cannot be reached (e.g. "No such file or directory").
bool showDocumentUsingSystemProcessStart(const std::string& name, const std::string& programDir,
                                         OperatorPrompts& prompts, QWidget* owner);

// Opens a web address with the default browser. True when the request was accepted; otherwise
// shows an untitled box saying so and returns false.
bool OpenWebAddress(const QString& address, OperatorPrompts& prompts, QWidget* owner);

// The failure text of a document that could not be opened.
QString ManualFailureText(const QString& path, const QString& reason);
