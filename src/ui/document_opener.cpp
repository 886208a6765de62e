#include "ui/document_opener.h"

#include <QDesktopServices>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "ui/operator_prompts.h"
#include "ui/qt_text.h"

namespace {

// Why the file cannot be opened, as the operating system words it; empty when it can be read.
QString UnreachableReason(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) {
    return QString::fromLocal8Bit(ec.message());
  }
  if (!std::filesystem::is_regular_file(status)) {
    return QString::fromLocal8Bit(std::make_error_code(std::filesystem::is_directory(status)
                                                           ? std::errc::is_a_directory
                                                           : std::errc::invalid_argument)
                                      .message());
  }
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    return QString::fromLocal8Bit(std::make_error_code(std::errc::permission_denied).message());
  }
  return {};
}

}  // namespace

QString ManualFailureText(const QString& path, const QString& reason) {
  return QStringLiteral("Could not open manual '") + path +
         QStringLiteral("'\r\n\r\nReason:\r\n\r\n") + reason;
}

bool showDocumentUsingSystemProcessStart(const std::string& name, const std::string& programDir,
                                         OperatorPrompts& prompts, QWidget* owner) {
  const std::string fullPath = programDir + name;
  // Qt's request gives no reason when it fails, so a file that cannot be reached is found out
  // first; that is the usual failure, and its reason is the system's own message.
  QString reason = UnreachableReason(std::filesystem::path(fullPath));
  if (reason.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(fullPath)))) {
    return true;
  }
  if (reason.isEmpty()) {
    reason = QStringLiteral(
        "No application is registered for this type of document, or it "
        "could not be started.");
  }
  prompts.ShowBox(owner, OperatorPrompts::BoxKind::Warning, QString(),
                  ManualFailureText(ToQString(fullPath), reason));
  return false;
}

bool OpenWebAddress(const QString& address, OperatorPrompts& prompts, QWidget* owner) {
  const QUrl url(address);
  if (url.isValid() && QDesktopServices::openUrl(url)) {
    return true;
  }
  prompts.ShowBox(owner, OperatorPrompts::BoxKind::Warning, QString(),
                  QStringLiteral("No web browser could be started for %1.").arg(address));
  return false;
}
