#pragma once

#include <QDialog>

class AppConfig;
class OperatorPrompts;
class QPlainTextEdit;

// The advanced configuration editor: the raw XML text of the whole configuration in one text
// box. OK stores the text as it stands once it is well-formed XML; a syntax error is shown with
// the parser's message and the editor stays open.
class ConfigEditorForm final : public QDialog {
  Q_OBJECT

 public:
  // Shows the configuration's markup, whitespace included; the box is empty when the stored
  // text is not a usable document. Raises std::filesystem::filesystem_error when the
  // configuration file cannot be opened (the editor is then not shown).
  ConfigEditorForm(AppConfig& config, OperatorPrompts& prompts, QWidget* parent = nullptr);

  // OK's handler: a text that is not well-formed shows the parser's message titled "Please
  // correct the problems in the XML syntax." and keeps the editor open; otherwise the text is
  // stored exactly as in the box and the editor closes with OK. A failed write is shown in an
  // error box and the editor stays open with the text.
  void buttonOK_Click();

  // The parser's message for a text that is not well-formed XML, with the line and column of
  // the fault; empty for a well-formed text.
  static QString SyntaxError(const QString& text);

  // The text box (tests).
  QPlainTextEdit* EditorBox() const { return xmlEditorBox_; }

 private:
  AppConfig& config_;
  OperatorPrompts& prompts_;
  QPlainTextEdit* xmlEditorBox_;
};
