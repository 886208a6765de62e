#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

class AppConfig;
class OperatorPrompts;
class QLineEdit;

// Asks for the control unit's number at start-up when the configuration has none. OK closes
// the dialog in every case; only an accepted entry changes anything.
class PodNumberForm final : public QDialog {
  Q_OBJECT

 public:
  // The last pod number accepted by the dialog in this process; 0 at program start. Start-up
  // reads it after the dialog closes.
  static std::uint32_t podNumber_;

  explicit PodNumberForm(AppConfig& config, QWidget* parent = nullptr);

  // OK's handler: an entry that passes IsPositiveNumber and is a whole number in the unsigned
  // 32-bit range goes to podNumber_ and the configuration's pod_number; a rejected entry clears
  // the box; one that passes the check but does not convert (1.5) is ignored.
  void buttonOK_Click();

  // Shows the dialog modally through prompts (unattended: Cancel). The accepted pod number, or
  // nothing when the dialog was cancelled or no entry was accepted.
  static std::optional<std::uint32_t> Ask(QWidget* parent, AppConfig& config,
                                          OperatorPrompts& prompts);

  // The text box (tests).
  QLineEdit* NumberBox() const { return textBoxPodNumber_; }

 private:
  AppConfig& config_;
  QLineEdit* textBoxPodNumber_;
  bool accepted_ = false;  // this dialog accepted an entry
};
