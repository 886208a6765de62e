#include "config/dialogs/config_editor_form.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>

#include "config/app_config.h"
#include "config/obfuscated_text.h"
#include "config/settings_lookup.h"
#include "pattern/file_io.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"

ConfigEditorForm::ConfigEditorForm(AppConfig& config, OperatorPrompts& prompts, QWidget* parent)
    : QDialog(parent), config_(config), prompts_(prompts), xmlEditorBox_(new QPlainTextEdit(this)) {
  setWindowTitle(QStringLiteral("KORVENT Advanced Configuration"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  setFixedSize(720, 518);

  QFont font(QStringLiteral("Courier New"), 9);
  font.setStyleHint(QFont::Monospace);
  if (!QFontInfo(font).fixedPitch()) {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
  }
  xmlEditorBox_->setFont(font);
  xmlEditorBox_->setGeometry(0, 0, 720, 480);
  xmlEditorBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
  xmlEditorBox_->setTabChangesFocus(false);  // Tab types a tab

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(544, 488, 75, 23);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(632, 488, 75, 23);
  connect(ok, &QPushButton::clicked, this, &ConfigEditorForm::buttonOK_Click);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The text as stored, not a re-serialisation of the parsed document: whitespace outside the
  // root element, quoting and " />" stay as the operator last saw them. Raises when the file
  // cannot be opened; a text that is too long or not well-formed shows an empty box.
  if (const auto bytes = ReadFileUpTo(config_.GetConfigFilePath(), MAX_CONFIG_FILE_BYTES)) {
    QString text = ToQString(UnscrambleText(*bytes));
    if (SyntaxError(text).isEmpty()) {
      // The box keeps line breaks as single characters; the CR of a CR LF pair would otherwise
      // show up as a stray character.
      text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
      xmlEditorBox_->setPlainText(text);
    }
  }
}

QString ConfigEditorForm::SyntaxError(const QString& text) {
  const std::string bytes = ToStdString(text);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(bytes.data(), bytes.size(), CONFIG_PARSE_FLAGS, pugi::encoding_utf8);
  if (parsed) {
    return {};
  }
  // The parser reports a byte offset; the operator needs a line and a column.
  const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(parsed.offset, 0));
  const std::string before = bytes.substr(0, std::min(offset, bytes.size()));
  const auto lineStart = before.rfind('\n');
  const qsizetype line = std::count(before.begin(), before.end(), '\n') + 1;
  const qsizetype column =
      ToQString(lineStart == std::string::npos ? before : before.substr(lineStart + 1)).size() + 1;
  return QStringLiteral("%1. Line %2, position %3.")
      .arg(QString::fromUtf8(parsed.description()))
      .arg(line)
      .arg(column);
}

void ConfigEditorForm::buttonOK_Click() {
  const QString text = xmlEditorBox_->toPlainText();
  const QString problem = SyntaxError(text);
  if (!problem.isEmpty()) {
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning,
                     QStringLiteral("Please correct the problems in the XML syntax."), problem);
    return;
  }
  try {
    config_.WriteObfuscated(ToStdString(text));
  } catch (const std::exception& e) {
    // The edited text stays in the box, so the operator can retry once the file is writable.
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Error,
                     QStringLiteral("KORVENT Advanced Configuration"),
                     QStringLiteral("The configuration could not be stored:\n%1")
                         .arg(QString::fromLocal8Bit(e.what())));
    return;
  }
  accept();
}
