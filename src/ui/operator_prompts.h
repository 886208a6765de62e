#pragma once

#include <QString>
#include <iosfwd>
#include <memory>

class QDialog;
class QWidget;

// Every message box and modal dialog of the program goes through this interface. The desktop
// program shows real Qt dialogs; unattended runs write each prompt to standard error and answer
// it with its cancel or default choice; tests script the answers.
class OperatorPrompts {
 public:
  // The icon of a message box.
  enum class BoxKind { Warning, Error, Information, Question };

  virtual ~OperatorPrompts() = default;

  // Shows a modal message box with an OK button and returns when it is closed. owner may be
  // nullptr (a box owned by no window).
  virtual void ShowBox(QWidget* owner, BoxKind kind, const QString& title, const QString& text) = 0;

  // Runs a modal dialog and returns its result code (QDialog::exec's). unattendedResult is what
  // an unattended run answers without showing it: the dialog's cancel or default choice. A
  // dialog whose default is to accept prepares that answer itself (e.g. a selected first row)
  // before it is run. text describes the dialog in the unattended line.
  virtual int ExecDialog(QDialog& dialog, int unattendedResult, const QString& text) = 0;

  // The lower-case name of a box kind as the unattended line writes it.
  static const char* KindName(BoxKind kind);
};

// The real dialogs: QMessageBox and QDialog::exec.
class QtOperatorPrompts final : public OperatorPrompts {
 public:
  void ShowBox(QWidget* owner, BoxKind kind, const QString& title, const QString& text) override;
  int ExecDialog(QDialog& dialog, int unattendedResult, const QString& text) override;
};

// No prompt waits for a person: each writes one line "prompt: KIND: TITLE: TEXT" (line breaks
// in the text written as \n) to the given stream and is answered with its default choice.
class UnattendedOperatorPrompts final : public OperatorPrompts {
 public:
  explicit UnattendedOperatorPrompts(std::ostream& out);

  void ShowBox(QWidget* owner, BoxKind kind, const QString& title, const QString& text) override;
  int ExecDialog(QDialog& dialog, int unattendedResult, const QString& text) override;

  // The line written for a prompt.
  static QString PromptLine(const char* kind, const QString& title, const QString& text);

 private:
  void Write(const QString& line);

  std::ostream& out_;
};
