#pragma once

#include <QDialog>

class OperatorPrompts;
class QPushButton;

// Asks what to do when the control unit could not be opened or the link was lost: reconnect, or
// go on without the unit.
class UsbReConnectForm final : public QDialog {
  Q_OBJECT

 public:
  // Result codes of the dialog (QDialog::exec's return value). Closing the window otherwise
  // (close box, Escape) rejects it, which is Cancel.
  static constexpr int RESULT_CANCEL = QDialog::Rejected;
  static constexpr int RESULT_RETRY = 4;   // "Reconnect"
  static constexpr int RESULT_IGNORE = 5;  // "Use without USB connection"

  // The operator's choice as a value.
  enum class Choice { Retry, Ignore, Cancel };

  // The dialog, centred on its owner.
  explicit UsbReConnectForm(QWidget* parent = nullptr);

  // Shows the dialog modally through prompts (unattended: "Use without USB connection") and
  // returns the choice. Callers treat only Retry as a request to try again.
  static Choice Ask(QWidget* parent, OperatorPrompts& prompts);

  // The choice of a result code; unknown codes are Cancel.
  static Choice ChoiceOf(int result);

  // The buttons (tests).
  QPushButton* ReconnectButton() const { return reconnect_; }
  QPushButton* IgnoreButton() const { return ignore_; }

 private:
  QPushButton* reconnect_;
  QPushButton* ignore_;
};
