/*
 * Lets the operator edit two file paths and reach two password-protected dialogs by keyboard. The
 * constructor fills the boxes and installs an event filter on the dialog and its controls; the
 * paths reach the configuration only when OK is pressed. Key presses run through eventFilter to
 * SettingsForm_KeyDown, which asks for the password, opens the chosen dialog and reports errors.
 * After a protected dialog closes with OK, the boxes are read again from the configuration, so
 * they show what is stored there now.
 */
#include "config/dialogs/settings_form.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

#include "config/access_check.h"
#include "config/app_config.h"
#include "config/dialogs/config_editor_form.h"
#include "config/entry_checks.h"
#include "controlunit/dialogs/pod_id_dialog.h"
#include "controlunit/pod.h"
#include "logging/program_paths.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"

namespace {

// Masks password characters with "*" whatever the platform's style would use.
class AsteriskPasswordStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Qt expects the mask character as an integer character code, so the char converts directly to
    // the result.
    if (hint == SH_LineEdit_PasswordCharacter) {
      return '*';
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// The window needs its final size before this call, because half of that size is subtracted. With
// an available area of 1920x1080 at the origin, the 268x90 password prompt goes to (959 - 133, 539
// - 44) = (826, 495).
void CentreOnScreen(QWidget& window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return;
  }
  // Moving the window before it is shown also keeps Qt from centring it on its parent.
  window.move(screen->availableGeometry().center() - window.rect().center());
}

QLabel* MakeLabel(const QString& text, QRect geometry, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QString ConfiguredOrEmpty(const std::optional<std::string>& path) {
  return ToQString(path.value_or(""));
}

}  // namespace

SettingsForm::SettingsForm(const std::optional<std::string>& ptnFile,
                           const std::optional<std::string>& logFile, Pod& pod, AppConfig& config,
                           OperatorPrompts& prompts, QWidget* parent)
    : QDialog(parent),
      pod_(pod),
      config_(config),
      prompts_(prompts),
      masterFolder_(getExeDirectory()),
      textBoxPtnFileLocation_(new QLineEdit(this)),
      textBoxLogFileLocation_(new QLineEdit(this)),
      buttonOK_(new QPushButton(QStringLiteral("&OK"), this)) {
  setWindowTitle(QStringLiteral("KORVENT Settings"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(536, 234);

  MakeLabel(QStringLiteral("Specify default file location. For example: "
                           "'C:\\Work\\default.ksf\"."),
            QRect(16, 16, 464, 32), this);
  MakeLabel(QStringLiteral("Default file location:"), QRect(16, 48, 152, 23), this);
  textBoxPtnFileLocation_->setGeometry(168, 48, 272, 20);
  auto* browsePtn = new QPushButton(QStringLiteral("&Browse..."), this);
  browsePtn->setGeometry(443, 48, 88, 24);

  MakeLabel(QStringLiteral("Specify user log file location. For example: "
                           "'C:\\Work\\KORVENT_LOG.txt\"."),
            QRect(16, 96, 464, 32), this);
  MakeLabel(QStringLiteral("User log file location:"), QRect(16, 128, 152, 23), this);
  textBoxLogFileLocation_->setGeometry(168, 128, 272, 20);
  auto* browseLog = new QPushButton(QStringLiteral("&Browse..."), this);
  browseLog->setGeometry(440, 128, 88, 24);

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  separator->setGeometry(0, 184, 552, 8);

  buttonOK_->setGeometry(376, 200, 75, 23);
  buttonOK_->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setGeometry(456, 200, 75, 23);

  if (ptnFile) {
    textBoxPtnFileLocation_->setText(ToQString(*ptnFile));
  }
  if (logFile) {
    textBoxLogFileLocation_->setText(ToQString(*logFile));
  }

  connect(browsePtn, &QPushButton::clicked, this, &SettingsForm::buttonBrowsePtnFile_Click);
  connect(browseLog, &QPushButton::clicked, this, &SettingsForm::buttonBrowseLogFile_Click);
  connect(buttonOK_, &QPushButton::clicked, this, &SettingsForm::buttonOK_Click);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Key preview: the dialog sees every key press before the control that has the focus.
  installEventFilter(this);
  // The search covers nested children but only those that exist now, so this loop has to follow
  // the creation of the controls. A control added later would get its key presses without the
  // shortcut check.
  for (QWidget* child : findChildren<QWidget*>()) {
    child->installEventFilter(this);
  }
  textBoxPtnFileLocation_->setFocus();
}

int SettingsForm::Run(QWidget* owner, const std::optional<std::string>& ptnFile,
                      const std::optional<std::string>& logFile, Pod& pod, AppConfig& config,
                      OperatorPrompts& prompts) {
  SettingsForm dialog(ptnFile, logFile, pod, config, prompts, owner);
  return prompts.ExecDialog(
      dialog, QDialog::Rejected,
      QStringLiteral("Default file location: %1; User log file location: %2")
          .arg(dialog.textBoxPtnFileLocation_->text(), dialog.textBoxLogFileLocation_->text()));
}

bool SettingsForm::IsPositiveNumber(std::string_view text) {
  // The leading :: selects the free function; without it the method would call itself without end.
  return ::IsPositiveNumber(text);
}

// "Text files (*.txt)|*.txt|All files (*.*)|*.*" splits into four parts, read as two pairs, and
// gives "Text files (*.txt)" and "All files (*)".
QStringList SettingsForm::ToQtNameFilters(std::string_view filter) {
  const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
  QStringList filters;
  // Parts are taken in pairs, and the bound i + 1 drops a last name that has no pattern. An empty
  // filter splits into one empty part and so gives an empty list.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i].trimmed();
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == QLatin1String("*.*")) {
        pattern = QStringLiteral("*");
      }
    }
    // Qt reads the patterns from the last parentheses of a filter; the display name's own
    // "(*.*)" would hide files without an extension.
    const qsizetype open = name.lastIndexOf(QLatin1Char('('));
    // In "All files (*.*)" the parenthesis is at position 10, so the name is cut to "All files".
    // Requiring a position above 0 keeps a name that starts with its only parenthesis from
    // becoming empty.
    if (open > 0 && name.endsWith(QLatin1Char(')'))) {
      name = name.left(open).trimmed();
    }
    filters << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

std::optional<QString> SettingsForm::BrowseFile(bool save, std::string_view filter,
                                                const QString& current) {
  QFileDialog dialog(this);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Opening requires a file that exists, while saving also accepts a new name, so a log file can
  // be chosen before it has been created.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The program appends to the log file; choosing an existing one replaces nothing.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, save);
  const QStringList filters = ToQtNameFilters(filter);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.value(0));
  if (!current.isEmpty()) {
    // The box holds the path with the platform's separators, and Qt works with forward slashes. A
    // folder that no longer exists is passed over and the dialog keeps its own starting folder.
    const QFileInfo info(QDir::fromNativeSeparators(current));
    if (info.dir().exists()) {
      dialog.setDirectory(info.dir());
    }
  }
  const QString workingFolder = QDir::currentPath();
  const int result = prompts_.ExecDialog(dialog, QDialog::Rejected, dialog.windowTitle());
  QDir::setCurrent(workingFolder);  // whatever the dialog did, the working folder stays
  if (result != QDialog::Accepted) {
    return std::nullopt;
  }
  // On an empty list value(0) returns an empty string instead of reading out of range, and the
  // next test turns that into "nothing chosen".
  const QString chosen = dialog.selectedFiles().value(0);
  if (chosen.isEmpty()) {
    return std::nullopt;
  }
  return QDir::toNativeSeparators(chosen);
}

void SettingsForm::buttonBrowsePtnFile_Click() {
  if (auto chosen = BrowseFile(false, PATTERN_FILE_FILTER, textBoxPtnFileLocation_->text())) {
    textBoxPtnFileLocation_->setText(*chosen);
  }
}

void SettingsForm::buttonBrowseLogFile_Click() {
  if (auto chosen = BrowseFile(true, LOG_FILE_FILTER, textBoxLogFileLocation_->text())) {
    textBoxLogFileLocation_->setText(*chosen);
  }
}

void SettingsForm::buttonOK_Click() {
  try {
    const QString ptnFile = textBoxPtnFileLocation_->text();
    // Clearing this box does not clear the setting: the default file path already in the
    // configuration stays.
    if (!ptnFile.isEmpty()) {
      config_.SetDefaultFilePath(ToStdString(ptnFile));
    }
    // Also when empty: the empty text switches the user log off.
    config_.SetUserLogFilePath(ToStdString(textBoxLogFileLocation_->text()));
  } catch (const std::filesystem::filesystem_error& e) {
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Error, windowTitle(),
                     QStringLiteral("The settings could not be stored:\n%1")
                         .arg(QString::fromLocal8Bit(e.what())));
    return;
  }
  accept();
}

std::unique_ptr<QDialog> SettingsForm::CreatePwdDialog(const QIcon& icon) {
  // The dialog has no parent, so the returned pointer is its only owner; the controls and the
  // style are its children and go with it.
  auto dialog = std::make_unique<QDialog>();
  dialog->setObjectName(QStringLiteral("PasswdForm"));
  dialog->setWindowTitle(QStringLiteral("Password Required"));
  dialog->setWindowIcon(icon);
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);

  auto* box = new QLineEdit(dialog.get());
  // AskPassword finds the box by this name, so the two strings must stay the same.
  box->setObjectName(QStringLiteral("textBoxPasswd"));
  auto* style = new AsteriskPasswordStyle;
  // QWidget::setStyle does not take ownership, so the dialog is made the parent to free the style.
  style->setParent(dialog.get());
  box->setStyle(style);
  box->setEchoMode(QLineEdit::Password);
  constexpr int BOX_WIDTH = 248;
  constexpr int BOX_HEIGHT = 20;
  constexpr int BUTTON_WIDTH = 75;
  constexpr int BUTTON_HEIGHT = 23;
  box->setGeometry(10, 4, BOX_WIDTH, BOX_HEIGHT);

  auto* ok = new QPushButton(QStringLiteral("OK"), dialog.get());
  ok->setObjectName(QStringLiteral("buttonOK"));
  // This lines the buttons up with the box's right edge: 248 + 10 - 75 = 183, and 183 + 75 = 258.
  // OK starts at y = 28 and Cancel at y = 55, ending at 78 within the height of 90.
  const int buttonX = BOX_WIDTH + 10 - BUTTON_WIDTH;
  const int okY = 4 + BOX_HEIGHT + 4;
  ok->setGeometry(buttonX, okY, BUTTON_WIDTH, BUTTON_HEIGHT);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog.get());
  cancel->setObjectName(QStringLiteral("buttonCancel"));
  cancel->setGeometry(buttonX, okY + BUTTON_HEIGHT + 4, BUTTON_WIDTH, BUTTON_HEIGHT);
  QObject::connect(ok, &QPushButton::clicked, dialog.get(), &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog.get(), &QDialog::reject);

  dialog->setFixedSize(BOX_WIDTH + 20, BOX_HEIGHT + 2 * BUTTON_HEIGHT + 24);
  box->setFocus();
  CentreOnScreen(*dialog);
  return dialog;
}

std::optional<QString> SettingsForm::AskPassword() {
  const std::unique_ptr<QDialog> dialog = CreatePwdDialog(windowIcon());
  const int result =
      prompts_.ExecDialog(*dialog, QDialog::Rejected, QStringLiteral("Enter the password"));
  if (result != QDialog::Accepted) {
    return std::nullopt;
  }
  // OK on an empty box returns an empty text, which differs from the nothing returned for Cancel:
  // the empty text still goes through CheckAccess.
  return dialog->findChild<QLineEdit*>(QStringLiteral("textBoxPasswd"))->text();
}

bool SettingsForm::PasswordGranted() {
  const std::optional<QString> entered = AskPassword();
  return entered && CheckAccess(config_, ToStdString(*entered), masterFolder_);
}

void SettingsForm::AfterProtectedChange() {
  // The protected dialog may have changed the stored paths, so stale box texts would overwrite
  // them at the next OK. Entries typed but not yet stored are lost here.
  textBoxPtnFileLocation_->setText(ConfiguredOrEmpty(config_.GetDefaultFilePath()));
  textBoxLogFileLocation_->setText(ConfiguredOrEmpty(config_.GetUserLogFilePath()));
  prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning, QStringLiteral("Restart application!"),
                   QStringLiteral("Please restart application for changes to take effect!"));
}

void SettingsForm::OpenConfigEditor() {
  // The editor's constructor raises when the configuration file cannot be opened;
  // SettingsForm_KeyDown catches that and shows the message.
  ConfigEditorForm editor(config_, prompts_, this);
  CentreOnScreen(editor);
  if (prompts_.ExecDialog(editor, QDialog::Rejected,
                          QStringLiteral("Edit the configuration's XML text")) ==
      QDialog::Accepted) {
    AfterProtectedChange();
  }
}

void SettingsForm::OpenPodIdDialog() {
  PodIdDialog dialog(pod_, prompts_, this);
  CentreOnScreen(dialog);
  if (prompts_.ExecDialog(dialog, QDialog::Rejected, QStringLiteral("New Pod ID:")) ==
      QDialog::Accepted) {
    AfterProtectedChange();
  }
}

bool SettingsForm::SettingsForm_KeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // Both modifiers must be held, but further ones do not matter, so Ctrl+Alt+Shift+A also counts.
  // For other keys, false lets the press continue to the control.
  if (!modifiers.testFlag(Qt::ControlModifier) || !modifiers.testFlag(Qt::AltModifier) ||
      (key != Qt::Key_A && key != Qt::Key_S)) {
    return false;
  }
  // Errors raised while opening or storing (configuration file missing or locked, the unit
  // unreachable) are shown here: nothing may escape into the event loop.
  try {
    if (!PasswordGranted()) {
      // The shortcut is still reported as handled, so the key press does not reach the focused
      // control.
      return true;  // rejected or cancelled: silently
    }
    if (key == Qt::Key_A) {
      OpenConfigEditor();
    } else {
      OpenPodIdDialog();
    }
  } catch (const FTDIException& ex) {
    pod_.usbConnectionLostEventExceptionFilter(ex);
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning, QStringLiteral("Critical USB Error"),
                     ToQString(ex.Message()));
  } catch (const std::exception& e) {
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Error, windowTitle(),
                     QString::fromLocal8Bit(e.what()));
  }
  return true;
}

bool SettingsForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (SettingsForm_KeyDown(keyEvent->key(), keyEvent->modifiers())) {
      // Returning true ends the event here; neither the control nor the dialog processes the key
      // again.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
