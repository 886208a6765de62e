/*
 * Presents message boxes and modal dialogs to a person, or answers them without one. The Qt
 * variant opens real windows and blocks until they close. The unattended variant turns each prompt
 * into one line, writes it to its stream and, for a dialog, returns the result its caller
 * supplied.
 */
#include "ui/operator_prompts.h"

#include <QDialog>
#include <QMessageBox>
#include <ostream>

#include "ui/qt_text.h"

const char* OperatorPrompts::KindName(BoxKind kind) {
  switch (kind) {
    case BoxKind::Warning:
      return "warning";
    case BoxKind::Error:
      return "error";
    case BoxKind::Information:
      return "information";
    case BoxKind::Question:
      return "question";
  }
  return "warning";
}

namespace {

QMessageBox::Icon IconOf(OperatorPrompts::BoxKind kind) {
  switch (kind) {
    case OperatorPrompts::BoxKind::Warning:
      return QMessageBox::Warning;
    case OperatorPrompts::BoxKind::Error:
      return QMessageBox::Critical;
    case OperatorPrompts::BoxKind::Information:
      return QMessageBox::Information;
    case OperatorPrompts::BoxKind::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::Warning;
}

}  // namespace

void QtOperatorPrompts::ShowBox(QWidget* owner, BoxKind kind, const QString& title,
                                const QString& text) {
  QMessageBox box(IconOf(kind), title, text, QMessageBox::Ok, owner);
  box.exec();
}

int QtOperatorPrompts::ExecDialog(QDialog& dialog, int /*unattendedResult*/,
                                  const QString& /*text*/) {
  return dialog.exec();
}

UnattendedOperatorPrompts::UnattendedOperatorPrompts(std::ostream& out) : out_(out) {}

QString UnattendedOperatorPrompts::PromptLine(const char* kind, const QString& title,
                                              const QString& text) {
  QString flat = text;
  // The pair goes first: if single characters were replaced before it, "a\r\nb" would get two \n
  // marks for one line break.
  flat.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
  flat.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  flat.replace(QLatin1Char('\r'), QLatin1String("\\n"));
  // One arg call fills in all three values, so a %1 inside a title or text stays as it is.
  return QStringLiteral("prompt: %1: %2: %3").arg(QLatin1String(kind), title, flat);
}

void UnattendedOperatorPrompts::Write(const QString& line) {
  out_ << ToStdString(line) << '\n';
  out_.flush();
}

void UnattendedOperatorPrompts::ShowBox(QWidget* /*owner*/, BoxKind kind, const QString& title,
                                        const QString& text) {
  Write(PromptLine(KindName(kind), title, text));
}

int UnattendedOperatorPrompts::ExecDialog(QDialog& dialog, int unattendedResult,
                                          const QString& text) {
  Write(PromptLine("dialog", dialog.windowTitle(), text));
  // The dialog is never run, so its result is set here to make result() agree with the returned
  // value. This emits no accepted or finished signal.
  dialog.setResult(unattendedResult);
  return unattendedResult;
}
