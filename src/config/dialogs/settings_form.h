#pragma once

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class AppConfig;
class OperatorPrompts;
class Pod;
class QLineEdit;
class QPushButton;

// The Settings dialog: the default settings file and the user log file, each with a Browse
// button. OK stores both through the configuration. Two hidden shortcuts, each behind the
// password prompt, open the advanced configuration editor (Ctrl+Alt+A) and the pod-id dialog
// (Ctrl+Alt+S); the dialog sees their key presses before its controls do.
class SettingsForm final : public QDialog {
  Q_OBJECT

 public:
  // File dialog filters in the "name|pattern|name|pattern" form.
  static constexpr std::string_view PATTERN_FILE_FILTER =
      "Pulse pattern files (*.ksf)|*.ksf|All files (*.*)|*.*";
  static constexpr std::string_view LOG_FILE_FILTER =
      "Text files (*.txt)|*.txt|All files (*.*)|*.*";

  // Fills the boxes with ptnFile and logFile, each when present. pod, config and prompts must
  // outlive the dialog.
  SettingsForm(const std::optional<std::string>& ptnFile, const std::optional<std::string>& logFile,
               Pod& pod, AppConfig& config, OperatorPrompts& prompts, QWidget* parent = nullptr);

  // Shows the dialog modally over owner through prompts (unattended: Cancel) and returns its
  // result code.
  static int Run(QWidget* owner, const std::optional<std::string>& ptnFile,
                 const std::optional<std::string>& logFile, Pod& pod, AppConfig& config,
                 OperatorPrompts& prompts);

  // The pod-number entry check (see IsPositiveNumber in config/entry_checks.h).
  static bool IsPositiveNumber(std::string_view text);

  // Qt name filters of a "name|pattern|..." filter: "Text files (*.txt)" and "All files (*)"
  // (the pattern "*.*" means every file, as it does on Windows).
  static QStringList ToQtNameFilters(std::string_view filter);

  // The folder whose master password file the password check reads (the program's folder
  // unless set otherwise, e.g. by tests).
  void SetMasterPasswordFolder(std::filesystem::path folder) { masterFolder_ = std::move(folder); }

  // The password prompt "Password Required" with the given icon: a masked text box, OK and
  // Cancel, fixed size. The entered text is that of the child QLineEdit "textBoxPasswd".
  static std::unique_ptr<QDialog> CreatePwdDialog(const QIcon& icon);

  // Button handlers.
  void buttonBrowsePtnFile_Click();
  void buttonBrowseLogFile_Click();
  // Stores the default file (when its box is not empty) and the log file (always); closes with
  // OK. A configuration file that cannot be opened is reported and the dialog stays open.
  void buttonOK_Click();
  // The hidden shortcuts: key with Ctrl and Alt held. True when the key was one of them.
  bool SettingsForm_KeyDown(int key, Qt::KeyboardModifiers modifiers);

  // The controls (tests).
  QLineEdit* PtnFileBox() const { return textBoxPtnFileLocation_; }
  QLineEdit* LogFileBox() const { return textBoxLogFileLocation_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the password prompt; the text entered when it was confirmed with OK.
  std::optional<QString> AskPassword();
  // The password prompt and CheckAccess: true when access is granted.
  bool PasswordGranted();
  void OpenConfigEditor();
  void OpenPodIdDialog();
  // Refills both boxes from the configuration and tells the operator to restart.
  void AfterProtectedChange();
  // A file dialog run through the prompts; the chosen file, or nothing.
  std::optional<QString> BrowseFile(bool save, std::string_view filter, const QString& current);

  Pod& pod_;
  AppConfig& config_;
  OperatorPrompts& prompts_;
  std::filesystem::path masterFolder_;
  QLineEdit* textBoxPtnFileLocation_;
  QLineEdit* textBoxLogFileLocation_;
  QPushButton* buttonOK_;
};
