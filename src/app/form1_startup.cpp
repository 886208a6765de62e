// Form1: start-up, first showing and closing.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>

#include "app/form1.h"
#include "config/app_config.h"
#include "config/channel_config.h"
#include "config/config_result.h"
#include "config/dialogs/pod_number_form.h"
#include "config/installation.h"
#include "config/laser_power.h"
#include "controlunit/d2xx_backend.h"
#include "controlunit/dialogs/ftdi_select_dialog.h"
#include "controlunit/dialogs/usb_re_connect_form.h"
#include "controlunit/ftdi_exception.h"
#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "generator/pulse_generator.h"
#include "logging/program_paths.h"
#include "ui/channel_panel.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"
#include "ui/wait_cursor.h"

namespace fs = std::filesystem;

// Builds the main window at start-up, fills it when first shown and takes it down on closing. The
// constructor runs RunStartup, which reads the configuration, creates the session, opens the link,
// makes the generator and channel panels, and takes over the unit's set-up or a default pattern;
// ReportInitializationError fills the gaps when a step throws. Form1_Shown later copies the
// settings into the controls and only then calls Begin on the session. Closing goes through
// closeEvent, which may wait for a run to stop, and onClosing, which sets closing_, shuts the
// session down and closes the link.
Form1::Form1(Form1Services services)
    : services_(std::move(services)), config_(services_.config), prompts_(services_.prompts) {
  // Handlers that test this flag return at once, so signals from widgets still being built do not
  // reach a generator that does not exist yet.
  formsEventsDisabled_ = true;
  RunStartup();
}

// Calls onClosing for a window that is destroyed without a close event; after a normal close the
// closing_ flag makes this second call skip the shutdown.
Form1::~Form1() {
  onClosing();
  // Destroyed before the window's members so that no thread of the session calls back into a
  // half-destroyed window.
  session_.reset();
}

void Form1::PushLaserPowerRanges() {
  std::array<LaserPowerRange, 4> ranges;
  for (std::uint32_t slot = 0; slot < ranges.size(); ++slot) {
    ranges[slot] = ReadLaserPowerRange(config_, slot);
  }
  session_->SetLaserPowerRanges(ranges);
}

// Translates the configuration into the session's options. The remote settings are read only when
// remote management is allowed; otherwise they keep the defaults of Options, apart from the port.
GenerationSession::Options Form1::SessionOptions(double maxHighSpeedSeconds) {
  GenerationSession::Options options{services_.usb,
                                     services_.clock,
                                     &podLogger_,
                                     &generatorLogger_,
                                     [this](std::function<void()> work) {
                                       // Work handed over by the session is queued to the window's
                                       // event loop, even when posted from the window's own
                                       // thread. Qt discards queued calls whose receiver has been
                                       // destroyed.
                                       QMetaObject::invokeMethod(this, std::move(work),
                                                                 Qt::QueuedConnection);
                                     },
                                     maxHighSpeedSeconds};
  // Zero and negative times become 0 before the unsigned conversion; a plain cast would turn -5
  // into 4294967291 seconds. ValidateCoolingTime tells the operator about such a value.
  const std::int32_t cooling = config_.GetCoolingTimeSeconds();
  options.coolingTimeSeconds = cooling > 0 ? static_cast<std::uint32_t>(cooling) : 0;
  options.remoteAllowed = config_.GetRemoteAllowed();
  options.remotePort = AppConfig::DEFAULT_PORT;
  if (options.remoteAllowed) {
    config_.GetPortNumber(options.remotePort);
    config_.GetInstrumentPort(options.instrumentPort);
    options.instrumentPortEnabled = config_.GetInstrumentPortEnabled();
    options.allowedPeers = config_.GetRemoteAllowedPeers();
    options.bindAddress = config_.GetRemoteBindAddress();
    options.stopOnDisconnect = config_.GetRemoteStopOnDisconnect();
  }
  return options;
}

void Form1::ShowWarning(const std::string& title, const std::string& text) {
  prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning, ToQString(title), ToQString(text));
}

// The order of the steps matters: the pod number is needed to open the link, the session precedes
// the uses of Link(), the generator takes the link's address, and the panels must exist before the
// channel configuration names and hides them. An exception from a step ends the sequence and
// leaves the rest to ReportInitializationError.
void Form1::RunStartup() {
  // Returning here leaves session_ and signalGenerator_ null, which is why the closing code tests
  // session_ before using it.
  if (CheckSingleInstance()) {
    return;
  }
  try {
    view_ = BuildMainWindowView(*this);
    xDpiScale_ = quessDpiScaleX();
    yDpiScale_ = quessDpiScaleY();
    statusNormalFont_ = view_.toolStripStatusMessage->font();
    coolingFont_ = QFont(QStringLiteral("Segoe UI"));
    coolingFont_.setPointSizeF(9.0);
    coolingFont_.setBold(true);
    ConnectMenus();
    ConnectEditorAndPanels();

    if (!config_.GetUiShowSpeedModeOptions()) {
      view_.groupBoxSpeed->setVisible(false);
    }
    RepointDefaultPatternFile();
    remoteMgnAllowed_ = false;
    port_ = AppConfig::DEFAULT_PORT;
    ReadPodNumber();
    // Read once, without writing back, the same way korventctl check reads it.
    const Installation installation = ReadInstallation(config_);
    view_.numericUpDownHighSpeedRepeatForTime->setMaximum(
        static_cast<int>(installation.maxHighSpeedRepeatMs));

    // The message window exists from here on; it is shown while "Show Messages" is on, so the
    // start-up's own lines are kept.
    DebugForm::GetInstance();
    if (config_.GetShowMessages()) {
      DebugForm::Show();
    }
    if (!services_.usbBackendDescription.empty()) {
      DebugForm::AppendText(services_.usbBackendDescription);
    }
    session_ = std::make_unique<GenerationSession>(
        SessionOptions(installation.MaxHighSpeedSeconds()), *this, *this);
    PushLaserPowerRanges();
    ConnectControlUnit();

    signalGenerator_ = std::make_unique<PulseGenerator>(&Link(), installation.MaxHighSpeedSeconds(),
                                                        &generatorLogger_);
    ValidateCoolingTime();

    // Counts an unsigned index down: the test compares before the decrement, so the body sees
    // NUM_CHANNELS_UI - 1 first and 0 last, and the loop ends without using a wrapped index.
    // Because channel 0 comes last, an empty channelPanels_[0] means that the set is incomplete.
    for (std::uint32_t c = NUM_CHANNELS_UI; c-- > 0;) {
      createPulsePanel(c);
      PulsePattern::SetChannelShowPulses(c, 2);
    }
    ApplyChannelConfiguration(installation);

    AdoptControlUnitState();

    // Reached without a pattern when the link is closed, the unit had nothing to adopt or reading
    // it failed.
    if (!pulsePatternSet_) {
      signalGenerator_->RestoreDefaultSettings();
      ReapplyConfiguredCoolingTime();  // the reset drops the installation's time
      MakePattern(PulsePattern::CreateDefault(8));
    }
    pulsePattern_.Validate();

    currentFile_.reset();
    currentDir_ = services_.programDir;
    // The dialogs open where this user last opened or saved a file.
    if (const auto folder =
            userFiles_ ? userFiles_->Read(UserSwitches::DIALOG_FOLDER) : std::nullopt) {
      // The error_code overload keeps a removed or unreachable folder from throwing; the dialogs
      // then open in the program's folder.
      std::error_code ec;
      if (!folder->empty() && fs::is_directory(fs::path(*folder), ec)) {
        currentDir_ = *folder;
      }
    }
    formsEventsDisabled_ = false;
    defaultLogFile_ = validateLogFilePath(std::string("log.txt"), services_.programDir);
    userLogFile_ = config_.GetUserLogFilePath();
    PlaceDefaultUserLog();
    checkAndUpdateOrvelLaserPresence();
  } catch (const std::exception& error) {
    ReportInitializationError(&error);
  } catch (...) {
    ReportInitializationError(nullptr);
  }
}

// Returns true when start-up must stop. An empty anotherInstanceRunning function counts as no
// other instance, since calling an empty std::function would throw.
bool Form1::CheckSingleInstance() {
  if (!services_.anotherInstanceRunning || !services_.anotherInstanceRunning()) {
    return false;
  }
  prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning,
                   QStringLiteral("Error while checking system!"),
                   QStringLiteral("Another instance already running!"));
  exitRequested_ = true;
  return true;
}

// Finishes a start-up that broke off. Each part is tested before it is made, so whatever the
// failed run already created is kept. A null error stands for an exception that is not a
// std::exception.
void Form1::ReportInitializationError(const std::exception* error) {
  formsEventsDisabled_ = false;
  const std::string text = error != nullptr ? error->what() : "Unknown error";
  // No stack traces in C++: the type and text of the error say where it came from.
  DebugForm::AppendText(std::string("Initialization Error: ") +
                        (error != nullptr ? typeid(*error).name() : "unknown") + ": " + text);
  ShowWarning("Initialization Error", text);
  // A null group box shows that the view was never built, for instance because the exception came
  // from BuildMainWindowView itself.
  if (view_.groupBoxGenControls == nullptr) {
    view_ = BuildMainWindowView(*this);
    ConnectMenus();
    ConnectEditorAndPanels();
  }
  // The window still opens: whatever the failed step did not create is made with defaults.
  // The stand-in checks against the installation's high-speed limit, never a wider one (read
  // as the start-up reads it, without writing back).
  const std::uint32_t limitMs = config_.ReadMaxHighSpeedRepeatMs();
  // The session comes before the generator here too, as in RunStartup. The limit is read in
  // milliseconds and passed in seconds: 1500 gives 1.5.
  if (!session_) {
    session_ = std::make_unique<GenerationSession>(SessionOptions(limitMs / 1000.0), *this, *this);
  }
  if (!signalGenerator_) {
    view_.numericUpDownHighSpeedRepeatForTime->setMaximum(static_cast<int>(limitMs));
    signalGenerator_ =
        std::make_unique<PulseGenerator>(&Link(), limitMs / 1000.0, &generatorLogger_);
  }
  // Testing panel 0 is enough, because RunStartup creates it last; the inner test then skips the
  // higher channels that already have a panel.
  if (channelPanels_[0] == nullptr) {
    for (std::uint32_t c = NUM_CHANNELS_UI; c-- > 0;) {
      if (channelPanels_[c] == nullptr) {
        createPulsePanel(c);
      }
    }
  }
  if (!pulsePatternSet_) {
    MakePattern(PulsePattern::CreateDefault(8));
  }
}

// Points the stored default pattern at the copy in the program's folder, but only when the stored
// file is gone and either the software version changed or the path looks like an earlier install
// folder. A missing file the operator chose elsewhere is left alone while the version is the same.
void Form1::RepointDefaultPatternFile() {
  config_.GetRerunAfterCooling();
  config_.GetMaxHighSpeedRepeatMs();
  const bool versionChanged = config_.CheckSoftwareVersionChange(SOFTWARE_VERSION_STR, &podLogger_);
  // A read-only installation is normal: one line says so, and who may change it.
  if (const std::string notice = config_.ReadOnlyNotice(SOFTWARE_VERSION_STR); !notice.empty()) {
    podLogger_.Append(notice);
  }
  const auto stored = config_.GetDefaultFilePath();
  if (!stored || stored->empty()) {
    return;
  }
  // With an error_code, exists returns false instead of throwing, so a path that cannot be checked
  // is treated as missing.
  std::error_code ec;
  if (fs::exists(fs::path(*stored), ec)) {
    return;
  }
  const bool oldInstallFolder = stored->find("\\KORVENT Control ") != std::string::npos &&
                                stored->find("default.ksf") != std::string::npos;
  if (!versionChanged && !oldInstallFolder) {
    return;
  }
  // The name is appended directly, so programDir has to end with a path separator.
  const std::string candidate = services_.programDir + "default.ksf";
  if (fs::exists(fs::path(candidate), ec)) {
    config_.SetDefaultFilePath(candidate);
  }
}

// The number counts only when the configuration reports no error; otherwise the operator is asked
// for it.
void Form1::ReadPodNumber() {
  std::uint32_t number = 0;
  if (config_.GetPodNumber(number) == APP_CFG_ERROR_NONE) {
    podNumber_ = number;
    return;
  }
  podNumber_ = PodNumberForm::Ask(this, config_, prompts_).value_or(0);  // 0: cancelled
}

// Tries to open the control unit until it succeeds, the operator stops retrying or an error other
// than an FTDI one occurs. Start-up goes on in each case; AdoptControlUnitState later checks
// whether the device is open.
void Form1::ConnectControlUnit() {
  bool usbDialogShown = false;
  for (;;) {
    WaitCursor waitCursor;
    try {
      const auto devices = Link().getFtdiDeviceDescs();
      if (!devices || devices->empty()) {
        // Thrown to the handler below, so that an empty device list leads to the same reconnect
        // question as a device that fails to open.
        throw FTDIException(2);  // FT_DEVICE_NOT_FOUND
      }
      // The first device is the fallback: a selection outside the list, such as -1, leaves it in
      // place.
      FTDIDevInfo device = devices->front();
      if (devices->size() > 1) {
        // The wait cursor is taken away while a dialog needs the operator and set again for the
        // slow opening that follows.
        waitCursor.Restore();
        const std::int32_t selected = FtdiSelectDialog::Ask(this, devices, prompts_);
        if (selected >= 0 && static_cast<std::size_t>(selected) < devices->size()) {
          device = (*devices)[static_cast<std::size_t>(selected)];
        }
        waitCursor.Set();
      }
      Link().InitializeMx(podNumber_, &device);
      // The serial number names the device shortly; the status bar has little room.
      unitPort_ = device.getSerialNumber().value_or(device.getDescription().value_or(""));
      unitPortDescription_ = device.ToString();
      // Starting at -1 makes an id that was not filled in count as no match; the test for id >= 0
      // comes before the unsigned comparison, where -1 would read as 4294967295.
      std::int32_t id = -1;
      Link().GetPodIdMx(id);
      session_->SetUnitId(id, id >= 0 && static_cast<std::uint32_t>(id) == podNumber_);
      break;
    } catch (const FTDIException&) {
      waitCursor.Restore();
      usbDialogShown = true;
      // Why the device could not be opened (rights, another program holding it), where known.
      if (const std::string detail = D2xxLastFailureDetail(services_.usb); !detail.empty()) {
        DebugForm::AppendText(detail);
      }
      if (UsbReConnectForm::Ask(this, prompts_) != UsbReConnectForm::Choice::Retry) {
        break;
      }
      // Closes what the failed attempt may have left open before the next round calls InitializeMx
      // again.
      Link().UninitializeMx();
    } catch (const std::exception& error) {
      waitCursor.Restore();
      ShowWarning("Pod init Error", error.what());
      break;
    }
  }
  if (!usbDialogShown && !session_->Status().unitIdMatches) {
    ShowWarning("Error while initializing KORVENT Control Unit.",
                "Control Unit cannot be found with the id number: " + std::to_string(podNumber_));
  }
}

// Puts the configured cooling time into the generator, so the generator must exist. Zero or less
// is reported and replaced by DEFAULT_SAFE_COOLING_TIME: the generator never gets such a value
// from here.
void Form1::ValidateCoolingTime() {
  std::int32_t seconds = config_.GetCoolingTimeSeconds();
  if (seconds <= 0) {
    prompts_.ShowBox(
        this, OperatorPrompts::BoxKind::Error, QStringLiteral("KORVENT Control"),
        QStringLiteral("Error: Invalid laser cooling time default value %1s in the configuration "
                       "file! Using value %2s as default!")
            .arg(seconds)
            .arg(static_cast<int>(DEFAULT_SAFE_COOLING_TIME)));
    seconds = static_cast<std::int32_t>(DEFAULT_SAFE_COOLING_TIME);
  }
  signalGenerator_->SetSettingCoolingTimeInSeconds(static_cast<std::uint32_t>(seconds));
}

void Form1::ApplyChannelConfiguration(const Installation& installation) {
  if (!installation.channelsRead) {
    ShowWarning(
        "Tm, Tc and Dc times might not be set correctly, please check the format of the "
        "initialization file.",
        "Encountered an error while reading initialization file");
    return;
  }
  ApplyChannelConfigCollection(installation.channels);
  for (std::uint32_t c = 0; c < NUM_CHANNELS_UI; ++c) {
    const ChannelConfig* record = installation.Channel(c);
    // A channel without a record is logged and skipped, so its panel keeps its name and
    // visibility.
    if (record == nullptr) {
      DebugForm::AppendText("Channel " + std::to_string(c + 1) +
                            " has no record in the configuration; it keeps its default settings");
      continue;
    }
    ChannelPanel* panel = channelPanels_[c];
    panel->NameLabel()->setText(ToQString(installation.ChannelName(c)));
    panel->NameForAccessibility();
    panel->NameLabel()->adjustSize();
    panel->setVisible(record->enabled);
    panel->setEnabled(record->enabled);
  }
  // ChannelNames reads the labels, so the session can be told only after the loop has set them.
  session_->SetChannelNames(ChannelNames());
}

// Takes over the set-up the session reads from the unit. An empty result changes nothing here and
// leaves RunStartup to create the default pattern. Both outcomes end in
// handleOnlyNormalModeAvailableInUi, since the adopted settings may be in high speed mode.
void Form1::AdoptControlUnitState() {
  if (!Link().isDeviceOpen()) {
    handleOnlyNormalModeAvailableInUi(false, ApplicationStateChange);
    return;
  }
  try {
    if (const std::optional<SessionSetUp> adopted = session_->AdoptUnitAtStartup()) {
      *signalGenerator_ = *adopted->generator;
      MakePattern(adopted->pattern);
    }
    handleOnlyNormalModeAvailableInUi(true, session_->State());
  } catch (const FTDIException& error) {
    // Passing false makes the call return before its steps that program and read the unit, the
    // link having just failed.
    handleOnlyNormalModeAvailableInUi(false, session_->State());
    ShowWarning("USB Error", error.Message());
  }
}

// Leaves high speed mode when the window hides the speed options, because the operator would have
// no control to do so. During a run or without a link only the generator's mode changes; otherwise
// a small default pattern is programmed, read back and handed to the session.
void Form1::handleOnlyNormalModeAvailableInUi(bool withLink, ApplicationState state) {
  if (config_.GetUiShowSpeedModeOptions() || signalGenerator_->GetSpeedMode() != SpeedModeHigh) {
    return;
  }
  if (state == ApplicationStateRun || !withLink) {
    signalGenerator_->SetSpeedModeAndUpdateTriggerModes(SpeedModeNormal);
    return;
  }
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  bool anyCamera = false;
  // Steps over the even channel indices (0, 2, 4 and so on) and gives each enabled one a time of
  // 1.0 in row 1. If none is enabled there is nothing to program and only the mode is changed.
  for (std::uint32_t c = 0; c < NUM_CHANNELS_UI; c += 2) {
    if (PulsePattern::GetChannelEnabled(c)) {
      pattern.SetPulseTime(c, 1, 1.0);
      anyCamera = true;
    }
  }
  if (!anyCamera) {
    signalGenerator_->SetSpeedModeAndUpdateTriggerModes(SpeedModeNormal);
    return;
  }
  signalGenerator_->RestoreDefaultSettings();
  ReapplyConfiguredCoolingTime();  // the reset drops the installation's time
  {
    WaitCursor waitCursor;
    signalGenerator_->PrepareGeneration(pattern);
  }
  bool readSuccess = false;
  const auto buffer = Link().ReadSettingsMx(readSuccess);
  if (readSuccess && buffer) {
    MakePattern(signalGenerator_->ImportPulsePattern(*buffer));
  }
  session_->UseSetUp(pulsePattern_, *signalGenerator_);
}

// A channel counts as present only when the configuration marks it and it is enabled, so this runs
// after the channel configuration has been applied.
void Form1::checkAndUpdateOrvelLaserPresence() {
  for (std::uint32_t c = 0; c < NUM_CHANNELS_UI; ++c) {
    orvelLaserPresentByChannel_[c] =
        config_.isLaserChannelOrvelLaser(c) && PulsePattern::GetChannelEnabled(c);
  }
}

void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt sends a show event each time the window is shown again; the flag, set before the call, lets
  // Form1_Shown run only once.
  if (!shown_) {
    shown_ = true;
    Form1_Shown();
  }
}

void Form1::Form1_Shown() {
  try {
    remoteMgnAllowed_ = config_.GetRemoteAllowed();
    if (remoteMgnAllowed_) {
      config_.GetPortNumber(port_);
    }
    view_.checkBoxRemoteMode->setVisible(remoteMgnAllowed_);
    view_.checkBoxRemoteMode->setEnabled(remoteMgnAllowed_);

    view_.menuItemShowMessages->setChecked(config_.GetShowMessages());
    const bool multipliersAllowed = config_.IsShowRowDurationMultipliersAllowed();
    view_.menuItemShowMultipliers->setVisible(multipliersAllowed);
    view_.menuItemShowMultipliers->setEnabled(multipliersAllowed);
    if (multipliersAllowed) {
      view_.menuItemShowMultipliers->setChecked(config_.IsRowDurationMultipliersChecked());
    }
    const bool autoStart = config_.GetRerunAfterCooling();
    view_.menuItemAutoStartAfterCooling->setVisible(autoStart);
    view_.menuItemAutoStartAfterCooling->setEnabled(autoStart);
    view_.menuItemAutoStartAfterCooling->setChecked(config_.GetRerunAfterCoolingBoxChecked());
    // isVisibleTo reports whether the box itself was hidden, regardless of whether the window is
    // on screen yet.
    if (!view_.checkBoxRemoteMode->isVisibleTo(this)) {
      view_.groupBoxGenControls->setFixedHeight(GEN_CONTROLS_MIN_HEIGHT);
    }

    ApplyTimingDiagramVisibility(config_.GetShowTimingDiagram());

    ShowTheSameRowsInEveryChannel();

    formsEventsDisabled_ = true;
    UpdateGenerationControls();
    SyncAndUpdateTrigSyncSettingPanel();
    initVoltageControls();
    SwitchPulsePattern(pulsePattern_);
    UpdateAllChannelTimesAndFrequencies();
    session_->SetAutoRestartOffered(autoStart);
    // The snapshot is taken before updateButtons draws from it. The remote mode handler compares
    // the box with this snapshot, so a tick that merely follows it sends no request.
    shownStatus_ = session_->Status();
    updateButtons();
    formsEventsDisabled_ = false;

    doVoltageControlsLayout();
    session_->Begin();
    AdjustFormSize();
    update();
    SwitchRemoteModeFromEnvironment();  // KORVENT_REMOTE_MODE=on ticks the box
  } catch (const std::exception& error) {
    formsEventsDisabled_ = false;
    DebugForm::AppendText(std::string("Form1_Shown failed: ") + error.what());
  }
}

void Form1::closeEvent(QCloseEvent* event) {
  if (!AskToStopBeforeClosing()) {
    event->ignore();
    return;
  }
  onClosing();
  event->accept();
}

// Returns true when the window may close now. There is no question without a session, outside a
// run, or once closing has been decided.
bool Form1::AskToStopBeforeClosing() {
  if (closing_ || closingWithoutQuestion_ || !session_ ||
      session_->State() != ApplicationStateRun) {
    return true;
  }
  // Asked in remote mode too: closing must never leave a run behind that nobody chose to leave.
  QMessageBox box(QMessageBox::Question, QStringLiteral("KORVENT Control"),
                  ToQString(CLOSING_QUESTION),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  // Cancel is the default button, so pressing Enter by accident neither stops the run nor closes
  // the window.
  box.setDefaultButton(QMessageBox::Cancel);
  const int answer = prompts_.ExecDialog(box, QMessageBox::No, ToQString(CLOSING_QUESTION));
  if (answer == QMessageBox::Yes) {
    // The window closes once the session reports the stop confirmed (StateChanged); an
    // unconfirmed stop keeps it open and says why.
    closeAfterStop_ = true;
    view_.toolStripStatusMessage->setText(QStringLiteral("Stopping before closing..."));
    session_->RequestStop();
    return false;
  }
  if (answer == QMessageBox::No) {
    DebugForm::AppendText(CLOSING_UNIT_GOES_ON);
    return true;
  }
  return false;  // Cancel, or the box closed otherwise
}

void Form1::CloseForTerminationSignal() {
  if (session_ && session_->State() == ApplicationStateRun) {
    DebugForm::AppendText(CLOSING_UNIT_GOES_ON);
  }
  // Must be set before close(), because closeEvent runs inside that call and would otherwise ask.
  closingWithoutQuestion_ = true;  // nobody may be there to answer
  close();
}

void Form1::onClosing() {
  DebugForm::Hide();
  if (closing_) {
    return;
  }
  // Set before the shutdown, so that session callbacks such as LinkLost or AskReconnect that still
  // arrive return without touching the window.
  closing_ = true;
  if (session_) {
    // Stops taking requests, stops the remote server, abandons every question waiting for this
    // thread and joins the session's threads; then the link is closed (the unit goes on).
    session_->Shutdown();
    Link().UninitializeMx();
  }
}

void Form1::menuItemFileExit_Click() {
  // Goes through closeEvent, so the menu item asks the same question about a run as the window's
  // close button.
  close();
}
