// Form1: the File menu (New, Open, Open Recent, Save, Save As), a settings file given on the
// command line or dropped on the window, the window's steps of loading a settings file for the
// operator and for a remote client, and where the user log is written.

#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <filesystem>

#include "app/form1.h"
#include "config/app_config.h"
#include "config/config_result.h"
#include "generator/pulse_generator.h"
#include "logging/program_paths.h"
#include "pattern/file_io.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"

namespace fs = std::filesystem;

namespace {

// The entries are separated by two semicolons; AskFileName splits at that mark to preselect the
// first one.
const QString SETTINGS_FILTER = QStringLiteral("KORVENT settings files (*.ksf);;All files (*.*)");

// The result ends with a separator, so /data/a.ksf gives /data/ on a system that uses the forward
// slash.
std::string FolderOf(const std::string& file) {
  return fs::path(file).parent_path().string() + std::string(1, fs::path::preferred_separator);
}

}  // namespace

// Connects the run and file commands and builds the recent files menu. The controls in view_ must
// exist by now, and userFiles_ has to be created before the menu is filled, since the list is read
// from it.
void Form1::ConnectWorkflow() {
  connect(view_.buttonSet, &QPushButton::clicked, this, &Form1::buttonSet_Click);
  connect(view_.buttonGenerate, &QPushButton::clicked, this, &Form1::buttonGenerate_Click);
  connect(view_.checkBoxRemoteMode, &QCheckBox::toggled, this,
          &Form1::checkBoxRemoteMode_CheckedChanged);
  connect(view_.menuItemAutoStartAfterCooling, &QAction::triggered, this,
          [this] { RunGuarded([this] { menuItemAutoStartAfterCooling_Click(); }); });
  connect(view_.menuItemFileNew, &QAction::triggered, this, &Form1::menuItemFileNew_Click);
  connect(view_.menuItemFileOpen, &QAction::triggered, this, &Form1::menuItemFileOpen_Click);
  connect(view_.menuItemFileSave, &QAction::triggered, this, &Form1::menuItemFileSave_Click);
  connect(view_.menuItemFileSaveAs, &QAction::triggered, this, &Form1::menuItemFileSaveAs_Click);

  // Open Recent follows Open; its list is the user's own.
  userFiles_ = std::make_unique<UserSwitches>(services_.userFiles);
  menuFileOpenRecent_ = new QMenu(QStringLiteral("Open &Recent"), view_.menuFile);
  menuFileOpenRecent_->setObjectName(QStringLiteral("menuFileOpenRecent"));
  const auto actions = view_.menuFile->actions();
  // If Open is not in the menu, indexOf gives -1 and the submenu goes to position 0. If Open is
  // the last entry, the null passed below makes insertMenu append.
  const auto afterOpen = actions.indexOf(view_.menuItemFileOpen) + 1;
  view_.menuFile->insertMenu(afterOpen < actions.size() ? actions[afterOpen] : nullptr,
                             menuFileOpenRecent_);
  FillRecentFilesMenu();
  setAcceptDrops(true);
}

namespace {

// Refuses a file command outside change mode with the given text; true when refused.
bool RefusedOutsideChangeMode(ApplicationState state, OperatorPrompts& prompts, QWidget* owner,
                              const char* text) {
  // Returning true means the operator has already been told, so callers simply return.
  if (state == ApplicationStateChange) {
    return false;
  }
  prompts.ShowBox(owner, OperatorPrompts::BoxKind::Warning,
                  QStringLiteral("Command Not Available While Generating"),
                  QString::fromLatin1(text));
  return true;
}

constexpr const char* NEW_REFUSED =
    "Cannot create a new file in set/run mode, please switch to change mode first!";
constexpr const char* OPEN_REFUSED =
    "Cannot open another file in set/run mode, please switch to change mode first!";
constexpr const char* WRITE_REFUSED =
    "Cannot write to a file in set/run mode, please switch to change mode first!";

}  // namespace

// Returns generator, voltages and pattern to a fresh start. Forgetting the current file makes the
// next Save ask for a name and not overwrite the file opened before.
void Form1::menuItemFileNew_Click() {
  if (RefusedOutsideChangeMode(session_->State(), prompts_, this, NEW_REFUSED)) {
    return;
  }
  currentFile_.reset();
  signalGenerator_->RestoreDefaultSettings();
  // Must follow the restore, because the generator's defaults do not contain the configured
  // cooling time.
  ReapplyConfiguredCoolingTime();
  UpdateGenerationControls();
  SyncAndUpdateTrigSyncSettingPanel();
  const std::array<double, 4> minimum = config_.GetChannelMinVoltages();
  // The voltages are set before the pattern is switched, since SwitchPulsePattern updates the
  // voltage display at its end.
  PulsePattern::SetLaserVoltages(minimum);
  SwitchPulsePattern(PulsePattern::CreateDefault(NUM_CHANNELS_UI));
  UpdateAllChannelTimesAndFrequencies();
  pulsePattern_.Validate();
  AdjustFormSize();
}

void Form1::menuItemFileOpen_Click() {
  // Checked before the dialog so that the operator does not pick a file in vain; OpenSettingsFile
  // checks again afterwards.
  if (RefusedOutsideChangeMode(session_->State(), prompts_, this, OPEN_REFUSED)) {
    return;
  }
  const std::optional<std::string> name = AskFileName(false);
  if (!name || name->empty()) {
    return;
  }
  OpenSettingsFile(*name);
}

// The common path for Open, Open Recent and a dropped file. Folder, current file and recent list
// change only after the load, so a file reported as missing or invalid leaves Save pointing at the
// earlier one.
void Form1::OpenSettingsFile(const std::string& path) {
  // Works on its own copy of the name. For a recent file the caller's string belongs to a menu
  // entry, and RememberFile removes those entries when it refills the menu.
  const std::optional<std::string> name = path;
  // The poller may have adopted a run started at the unit while the dialog was open.
  if (RefusedOutsideChangeMode(session_->State(), prompts_, this, OPEN_REFUSED)) {
    return;
  }
  const int result = LoadFile(*name);
  if (result == APP_CFG_ERROR_NOT_FOUND || result == APP_CFG_ERROR_INVALID) {
    const std::string check = result == APP_CFG_ERROR_NOT_FOUND
                                  ? "Please, check that the file exists."
                                  : "Please, check that the file is in valid format.";
    ShowWarning("Error while opening settings file.",
                "The specified settings file: " + *name + " cannot be opened. " + check);
    return;
  }
  currentDir_ = FolderOf(*name);
  currentFile_ = *name;
  RememberFile(*name);
}

void Form1::menuItemFileSave_Click() {
  // Runs before anything is written, so that a value still being typed in a box reaches the
  // pattern first.
  commitFocusedEdit();
  if (RefusedOutsideChangeMode(session_->State(), prompts_, this, WRITE_REFUSED)) {
    return;
  }
  if (!currentFile_) {
    menuItemFileSaveAs_Click();
    return;
  }
  SaveFile(*currentFile_);
}

void Form1::menuItemFileSaveAs_Click() {
  commitFocusedEdit();
  if (RefusedOutsideChangeMode(session_->State(), prompts_, this, WRITE_REFUSED)) {
    return;
  }
  const std::optional<std::string> name = AskFileName(true);
  if (!name || name->empty()) {
    return;
  }
  // The name is adopted before writing, so Save targets this file even after a failed attempt.
  // Only a file that was really written joins the recent list.
  currentDir_ = FolderOf(*name);
  currentFile_ = *name;
  if (SaveFile(*name)) {
    RememberFile(*name);
  }
}

// Gives the chosen path, or nothing when the dialog is cancelled or returns no selection.
std::optional<std::string> Form1::AskFileName(bool save) {
  QFileDialog dialog(this, save ? QStringLiteral("Save As") : QStringLiteral("Open"),
                     ToQString(currentDir_), SETTINGS_FILTER);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.selectNameFilter(SETTINGS_FILTER.section(QStringLiteral(";;"), 0, 0));
  if (save) {
    // A name typed without an extension gets this one: run1 becomes run1.ksf.
    dialog.setDefaultSuffix(QStringLiteral("ksf"));
  }
  const int result = prompts_.ExecDialog(
      dialog, QDialog::Rejected,
      save ? QStringLiteral("Save settings file") : QStringLiteral("Open settings file"));
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return ToStdString(dialog.selectedFiles().front());
}

// Reports a failure to the operator itself and returns false, so callers need no message of their
// own. One NumberFormat is taken at the start and used for both the pattern and the generator
// section, which keeps the numbers in the file uniform.
bool Form1::SaveFile(const std::string& path) {
  const NumberFormat format = NumberFormat::Current();
  try {
    SettingsFile::Save(
        fs::path(path), pulsePattern_,
        [this, &format](pugi::xml_node node) { signalGenerator_->WriteSettings(node, format); },
        format);
    return true;
  } catch (const std::exception& error) {
    ShowWarning("Error while saving settings file.",
                "The settings file: " + path + " cannot be written.\r\n" + error.what());
    return false;
  }
}

// Reads a file into generator and editor and returns an APP_CFG code without showing a box; the
// caller decides how to report it.
int Form1::LoadFile(const std::string& path) {
  if (path.empty()) {
    return APP_CFG_ERROR_NOT_FOUND;
  }
  const NumberFormat format = NumberFormat::Current();
  const SettingsFileLoad load = SettingsFile::Load(
      fs::path(path),
      [this, &format](pugi::xml_node node, std::string* failure) {
        return signalGenerator_->ReadSettings(node, format, failure);
      },
      format);
  if (load.result != APP_CFG_ERROR_NONE || !load.pattern) {
    // A load that reports no error but yields no pattern counts as invalid, so success always
    // means that a pattern was shown.
    return load.result == APP_CFG_ERROR_NONE ? APP_CFG_ERROR_INVALID : load.result;
  }
  // Unreadable generator settings do not fail the load: the pattern is still shown and the reason
  // goes to the message window.
  if (!load.oldFormat && !load.generatorSettingsRead && !load.failure.empty()) {
    DebugForm::AppendText("Generator settings of " + path + " not read: " + load.failure);
  }
  ShowLoadedPattern(*load.pattern, false);
  return APP_CFG_ERROR_NONE;
}

int Form1::RemoteLoadFile(const std::string& path) {
  // As a client's LOAD: the session reads the file and makes it its set-up; the window shows it
  // when the session's event arrives.
  const int result = session_->Load(path);
  if (result == APP_CFG_ERROR_NONE) {
    WaitForSession();
  }
  return result;
}

void Form1::ShowLoadedPattern(PulsePattern pattern, bool remote) {
  // Reading the generator section starts from the generator's defaults, which have no
  // installation cooling time.
  ReapplyConfiguredCoolingTime();
  // A remote pattern is moved into the window's own state first, so the next call has to use
  // pulsePattern_; the parameter is no longer usable after the move.
  if (remote) {
    AdoptForeignPattern(std::move(pattern));
    SyncUiWithPulsePatternImpl(pulsePattern_);
    return;
  }
  UpdateGenerationControls();
  SyncAndUpdateTrigSyncSettingPanel();
  // The voltage controls are set up before the switch, because SwitchPulsePattern then updates
  // each of the four voltages.
  initVoltageControls();
  SwitchPulsePattern(pattern);
  UpdateAllChannelTimesAndFrequencies();
}

std::vector<std::string> Form1::RecentFiles() const {
  return userFiles_ ? userFiles_->RecentFiles() : std::vector<std::string>{};
}

// Puts the file into the recent list and stores its folder for later dialogs. Does nothing when
// there is no user file to keep them in.
void Form1::RememberFile(const std::string& path) {
  if (!userFiles_ || userFiles_->File().empty()) {
    return;
  }
  std::error_code ec;
  // An absolute path stays valid when the working directory changes, and normalising turns
  // /data/x/../a.ksf into /data/a.ksf without resolving links. If no absolute form can be found,
  // the path is kept as given.
  const std::string absolute = fs::absolute(fs::path(path), ec).lexically_normal().string();
  userFiles_->AddRecentFile(ec ? path : absolute);
  userFiles_->Write(UserSwitches::DIALOG_FOLDER, FolderOf(ec ? path : absolute));
  FillRecentFilesMenu();
}

// Rebuilds the submenu from the stored list, so it has to be called after each change to that
// list. Clearing also deletes the actions the menu owns, together with their connections.
void Form1::FillRecentFilesMenu() {
  if (menuFileOpenRecent_ == nullptr) {
    return;
  }
  menuFileOpenRecent_->clear();
  const std::vector<std::string> files = RecentFiles();
  int number = 0;
  for (const std::string& file : files) {
    // The number is filled in before the path, so a percent sign inside a file name cannot be
    // taken for a placeholder.
    QAction* item =
        menuFileOpenRecent_->addAction(QStringLiteral("&%1 %2").arg(++number).arg(ToQString(file)));
    // The path is captured by value because the list is local to this function. The state is
    // tested at the click, as it may have changed since the menu was filled.
    connect(item, &QAction::triggered, this, [this, file] {
      if (!RefusedOutsideChangeMode(session_->State(), prompts_, this, OPEN_REFUSED)) {
        OpenSettingsFile(file);
      }
    });
  }
  // An empty list greys the submenu out rather than opening an empty one.
  menuFileOpenRecent_->setEnabled(!files.empty());
}

namespace {

// The one local .ksf file a drag carries, or nothing.
std::optional<std::string> DroppedSettingsFile(const QMimeData* data) {
  // A drag with several files is refused as a whole, since only one set of settings can be
  // current.
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
    return std::nullopt;
  }
  const QUrl url = data->urls().front();
  // The ending is compared without regard to case, so A.KSF is accepted too. Whether the file
  // exists is left to the load, which reports it.
  if (!url.isLocalFile() ||
      !url.toLocalFile().endsWith(QStringLiteral(".ksf"), Qt::CaseInsensitive)) {
    return std::nullopt;
  }
  return ToStdString(url.toLocalFile());
}

}  // namespace

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  // A drag left unaccepted here shows the operator that it cannot be dropped, before any file is
  // read.
  if (DroppedSettingsFile(event->mimeData())) {
    event->acceptProposedAction();
  }
}

void Form1::dropEvent(QDropEvent* event) {
  const auto file = DroppedSettingsFile(event->mimeData());
  if (!file) {
    return;
  }
  // The drop is accepted before loading, so its outcome does not depend on whether the file can be
  // opened.
  event->acceptProposedAction();
  OpenSettingsFile(*file);
}

// An empty path means there is no user state folder; callers have to test for it before using the
// fallback.
fs::path Form1::UserLogFallbackFile() {
  const fs::path folder = UserStateFolder();
  return folder.empty() ? fs::path() : folder / "log.txt";
}

namespace {

// Why an entry could not be appended to path, or nothing when it could (the file is not
// touched).
std::optional<std::string> AppendRefusal(const fs::path& path) {
  std::error_code ec;
  // An error while looking is treated like a missing file, and the check then falls to the folder.
  const bool exists = fs::exists(path, ec);
  try {
    if (exists) {
      CheckReplaceable(path);
    } else {
      CheckReplaceable(path.parent_path() / ".korvent-log-probe");
    }
    return std::nullopt;
  } catch (const fs::filesystem_error& error) {
    return error.code().message();
  }
}

}  // namespace

// Tests the default log once and moves it to the user's state folder if it cannot be written.
// Without a fallback the setting stays as it is, and a failure shows up when an entry is written.
void Form1::PlaceDefaultUserLog() {
  if (!defaultLogFile_ || defaultLogFile_->empty()) {
    return;
  }
  const auto refusal = AppendRefusal(fs::path(*defaultLogFile_));
  const fs::path fallback = UserLogFallbackFile();
  if (!refusal || fallback.empty()) {
    return;
  }
  // The old name is copied before it is overwritten, because the message names both places.
  const std::string beside = *defaultLogFile_;
  defaultLogFile_ = fallback.string();
  DebugForm::AppendText("The default user log " + beside + " cannot be written (" + *refusal +
                        "); runs are logged in " + fallback.string());
}

// Tries the given file, then the fallback. Each attempt returns a failure text or nothing, and the
// texts are joined so that one message explains both failures.
void Form1::WriteUserLogEntry(const std::string& path, const std::string& info,
                              const NumberFormat& format) {
  const fs::path fallback = UserLogFallbackFile();
  const auto append = [&](const fs::path& file) {
    // Only the fallback's folder is created. A missing folder on the given path remains a failure
    // and leads to the fallback.
    if (!fallback.empty() && file == fallback) {
      std::error_code ec;  // the user's state folder may not exist yet
      fs::create_directories(file.parent_path(), ec);
    }
    return pulsePattern_.AppendLog(file, std::string_view(info), format);
  };
  const auto failure = append(fs::path(path));
  if (!failure) {
    return;
  }
  std::string line =
      "User log: the entry of this run cannot be written to " + path + " (" + *failure + ")";
  // When the given file already is the fallback, a second attempt would repeat the same failure,
  // so it is skipped.
  if (!fallback.empty() && fs::path(path) != fallback) {
    const auto second = append(fallback);
    if (!second) {
      DebugForm::AppendText(line + "; it is written to " + fallback.string());
      return;
    }
    line += " nor to " + fallback.string() + " (" + *second + ")";
  }
  DebugForm::AppendText(line + "; this run is not logged");
  if (!shownStatus_.remoteMode) {
    // Queued, so that it follows the button update of the click that started the run.
    QMetaObject::invokeMethod(
        this,
        [this] {
          view_.toolStripStatusMessage->setText(
              QStringLiteral("This run is not logged: the user log cannot be written (see the "
                             "message window)"));
        },
        Qt::QueuedConnection);
  }
}
