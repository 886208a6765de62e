// Form1: the generation workflow (Set/Change, Run/Stop, end of a run, control locking, the
// cooling wait and its automatic restart).
//
// Locking rules of this file (see docs/workflow.md): the UI thread never shows a box or runs
// an event loop while it holds monitor_, and no background thread ever waits for the UI thread
// while it holds monitor_. The worker's end is handed to the UI thread instead of taking
// monitor_ on the worker thread.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <cmath>
#include <utility>

#include "app/form1.h"
#include "config/app_config.h"
#include "config/dialogs/settings_form.h"
#include "controlunit/clock.h"
#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "generator/pulse_generator.h"
#include "logging/program_paths.h"
#include "pattern/number_format.h"
#include "pattern/violation_catalogue.h"
#include "remote/remote_codes.h"
#include "threading/hand_over.h"
#include "ui/channel_panel.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"
#include "ui/wait_cursor.h"
#include "workflow/workflow_buttons.h"

namespace {

const QString buttonSetText_ = QStringLiteral("Set");
const QString buttonChangeText_ = QStringLiteral("Change");
const QString buttonStartText_ = QStringLiteral("Start");
const QString buttonStopText_ = QStringLiteral("Stop");
const QColor buttonStartFgColor_ = Qt::black;
const QColor buttonStartBgColor_ = QColor(0x90, 0xEE, 0x90);  // light green
const QColor buttonStopFgColor_ = Qt::white;
const QColor buttonStopBgColor_ = Qt::red;

// Wait between Set's acknowledgement and the next command to the unit.
constexpr int SET_SETTLE_MS = 1000;
// Slice of the cooling wait's and the poller's sleeps, so closing ends them quickly.
constexpr int SLEEP_SLICE_MS = 50;

void SetColours(QPushButton* button, const QColor& fg, const QColor& bg) {
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background-color: %2; }").arg(fg.name(), bg.name()));
}

std::string PodStateResponseLine(std::int32_t result) {
  return "Error: Pod returned state response: " + std::to_string(result);
}

}  // namespace

void Form1::PostToUi(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void Form1::SleepWhile(int milliseconds, const std::function<bool()>& keepGoing) {
  for (int slept = 0; slept < milliseconds && keepGoing(); slept += SLEEP_SLICE_MS) {
    services_.clock.SleepMs(std::min(SLEEP_SLICE_MS, milliseconds - slept));
  }
}

// ---- The application state ----

void Form1::SetState(ApplicationState state, std::string_view reason) {
  std::lock_guard monitor(monitor_);
  workflow_.Set(state, reason);
}

bool Form1::ClickMatchesShownState(std::string_view button) {
  if (workflow_.ClickMatchesShown(button)) {
    return true;
  }
  updateButtons();
  return false;
}

// ---- Buttons and control locking ----

namespace {

const QString& LabelText(WorkflowButtons::Label label) {
  switch (label) {
    case WorkflowButtons::Label::Set:
      return buttonSetText_;
    case WorkflowButtons::Label::Change:
      return buttonChangeText_;
    case WorkflowButtons::Label::Stop:
      return buttonStopText_;
    default:
      return buttonStartText_;
  }
}

}  // namespace

void Form1::updateButtons() {
  const WorkflowButtons shown = workflow_.Display(remoteModeEnabled_, remoteMgnAllowed_);
  if (shown.setLabel != WorkflowButtons::Label::Unchanged) {
    view_.buttonSet->setText(LabelText(shown.setLabel));
  }
  view_.buttonSet->setEnabled(shown.setEnabled);
  view_.buttonGenerate->setText(LabelText(shown.generateLabel));
  switch (shown.generateColours) {
    case WorkflowButtons::Colours::Start:
      SetColours(view_.buttonGenerate, buttonStartFgColor_, buttonStartBgColor_);
      break;
    case WorkflowButtons::Colours::Stop:
      SetColours(view_.buttonGenerate, buttonStopFgColor_, buttonStopBgColor_);
      break;
    case WorkflowButtons::Colours::AsSetButton:
      view_.buttonGenerate->setStyleSheet(view_.buttonSet->styleSheet());
      break;
  }
  view_.buttonGenerate->setEnabled(shown.generateEnabled);
  if (shown.remoteBox != WorkflowButtons::Enabling::Unchanged) {
    view_.checkBoxRemoteMode->setEnabled(shown.remoteBox == WorkflowButtons::Enabling::Enabled);
  }
  if (shown.status) {
    view_.toolStripStatusMessage->setText(ToQString(*shown.status));
  }
}

void Form1::DisableControlsForGeneration() {
  if (QThread::currentThread() != thread()) {
    PostToUi([this] { DisableControlsForGeneration(); });
    return;
  }
  for (QWidget* control :
       {static_cast<QWidget*>(view_.groupBoxTrigSync), static_cast<QWidget*>(view_.groupBoxSpeed),
        view_.panelPulsePattern, static_cast<QWidget*>(view_.groupBoxVoltages)}) {
    control->setEnabled(false);
  }
  for (QAction* item :
       {view_.menuItemIntSyncNoTrig, view_.menuItemIntSyncExtTrig, view_.menuItemExtSync,
        view_.menuItemSetNumberOfRows, view_.menuItemShowMultipliers}) {
    item->setEnabled(false);
  }
}

void Form1::EnableControlsAfterGeneration() {
  if (remoteModeEnabled_) {
    return;
  }
  for (QWidget* control : {static_cast<QWidget*>(view_.groupBoxTrigSync),
                           static_cast<QWidget*>(view_.groupBoxSpeed), view_.panelPulsePattern}) {
    control->setEnabled(true);
  }
  view_.groupBoxVoltages->setEnabled(view_.groupBoxVoltages->isVisibleTo(this));
  for (QAction* item : {view_.menuItemIntSyncNoTrig, view_.menuItemIntSyncExtTrig,
                        view_.menuItemExtSync, view_.menuItemSetNumberOfRows}) {
    item->setEnabled(true);
  }
  view_.menuItemShowMultipliers->setEnabled(view_.menuItemShowMultipliers->isVisible());
  view_.checkBoxRemoteMode->setEnabled(remoteMgnAllowed_);
}

// ---- Failures ----

void Form1::HandleUsbError(const FTDIException& ex) {
  const bool lost = pod_->usbConnectionLostEventExceptionFilter(ex);
  QApplication::restoreOverrideCursor();
  if (remoteModeEnabled_) {
    DebugForm::AppendText("USB Error: " + ex.Message());
    return;
  }
  if (lost) {
    podUsbConnectionLostEvent(ex);
  } else {
    ShowWarning("USB Error", ex.Message());
  }
}

void Form1::ReportChannelConstraint(const ChannelConstraintException& violation) {
  const std::uint32_t channel = violation.ChannelIndex();
  remoteState_ = RemoteCodeForConstraint(violation.Error());
  std::string name;
  if (ChannelPanel* panel = GetChannelPanel(channel)) {
    name = ToStdString(panel->NameLabel()->text());
  }
  const OperatorMessage message =
      ChannelConstraintMessage(violation, name, NumberFormat::Current());
  switch (HighlightForConstraint(violation.Error())) {
    case ViolationHighlight::ROWS_WITH_LIMIT:
      highlightPulseControlsWithValue(channel, violation.Limit());
      break;
    case ViolationHighlight::MIDDLE_ZERO_ROWS:
      highlightMiddleZeroPulseControls(channel);
      break;
    case ViolationHighlight::FIRST_HIGH_ROW:
      highlightPulseControl(channel, 1);
      break;
    case ViolationHighlight::EVERY_ROW:
      highlightPulseControls(channel, PulseHighlightColour());
      break;
  }
  if (!remoteModeEnabled_) {
    QApplication::restoreOverrideCursor();
    ShowWarning(message.title, message.text);
  } else {
    DebugForm::AppendText(message.title + " " + message.text);
  }
  restorePulseControlBackgrounds(channel);
}

void Form1::ReportBufferConstraint(const BufferConstraintException& violation) {
  remoteState_ = RemoteCodeForConstraint(violation.Error());
  const OperatorMessage message = BufferConstraintMessage(violation);
  if (!remoteModeEnabled_) {
    QApplication::restoreOverrideCursor();
    ShowWarning(message.title, message.text);
  } else {
    DebugForm::AppendText(message.title + " " + message.text);
  }
}

// ---- Set / Change ----

bool Form1::RefusedOutside(ApplicationState expected, std::string_view what) {
  if (workflow_.Current() == expected) {
    return false;
  }
  // The poller adopted a run (or a run ended) after the command was chosen: nothing goes to
  // a unit that generates.
  DebugForm::AppendText(std::string(what) + " refused: the program is in " +
                        WorkflowState::Name(workflow_.Current()));
  remoteState_ =
      workflow_.Current() == ApplicationStateRun ? REMOTE_ERROR_GENERATING : REMOTE_ERROR_STATE;
  return true;
}

bool Form1::DoSet() {
  // Held from the check to the state change, so the poller cannot adopt a run in between; the
  // epoch SetState advances makes an overlapping poll drop what it read. Released before any box.
  std::unique_lock monitor(monitor_);
  if (RefusedOutside(ApplicationStateChange, "Set")) {
    return false;
  }
  std::optional<FTDIException> usbError;
  std::optional<ChannelConstraintException> channelViolation;
  std::optional<BufferConstraintException> bufferViolation;
  try {
    const std::int32_t reply = signalGenerator_->PrepareGeneration(pulsePattern_);
    if (reply == POD_ACK) {
      ++setSerial_;
      SetState(ApplicationStateSet, "Set: the control unit took the signal");
      remoteState_ = REMOTE_ERROR_NONE;
      monitor.unlock();
      services_.clock.SleepMs(SET_SETTLE_MS);
      return true;
    }
    DebugForm::AppendText(PodStateResponseLine(reply));
    remoteState_ = REMOTE_ERROR_USB;
  } catch (const FTDIException& ex) {
    usbError = ex;
  } catch (const ChannelConstraintException& violation) {
    channelViolation = violation;
  } catch (const BufferConstraintException& violation) {
    bufferViolation = violation;
  }
  monitor.unlock();
  if (usbError) {
    remoteState_ = REMOTE_ERROR_USB;
    HandleUsbError(*usbError);
  } else if (channelViolation) {
    ReportChannelConstraint(*channelViolation);
  } else if (bufferViolation) {
    ReportBufferConstraint(*bufferViolation);
  }
  return false;
}

void Form1::DoChange() {
  std::unique_lock monitor(monitor_);
  if (RefusedOutside(ApplicationStateSet, "Change")) {
    return;
  }
  std::optional<FTDIException> usbError;
  try {
    const std::int32_t reply = pod_->ExitActiveMx();
    if (reply != POD_ACK) {
      DebugForm::AppendText(PodStateResponseLine(reply));
      remoteState_ = REMOTE_ERROR_USB;
    }
  } catch (const FTDIException& ex) {
    remoteState_ = REMOTE_ERROR_USB;
    usbError = ex;
  }
  SetState(ApplicationStateChange, "Change");
  monitor.unlock();
  if (usbError) {
    HandleUsbError(*usbError);
  }
}

void Form1::buttonSet_Click() {
  commitFocusedEdit();
  if (RefusedWithoutUnit("Set") || !ClickMatchesShownState("Set/Change")) {
    return;
  }
  remoteState_ = REMOTE_ERROR_NONE;
  {
    WaitCursor waitCursor;
    if (workflow_.Current() == ApplicationStateSet) {
      DoChange();
      EnableControlsAfterGeneration();
    } else if (DoSet()) {
      DisableControlsForGeneration();
    }
  }
  updateButtons();
}

std::int32_t Form1::RemoteChangeState(ApplicationState requested) {
  remoteState_ = REMOTE_ERROR_NONE;
  WaitCursor waitCursor;
  const std::optional<RemoteLoadTicket> load = std::exchange(remoteLoad_, std::nullopt);
  const bool clientFileReplaced = load && (load->skipped || load->pattern != patternSerial_);
  if (requested == ApplicationStateSet &&
      (clientFileReplaced || workflow_.Current() == ApplicationStateRun)) {
    // The unit ran after the server accepted the client's LOAD (started at the unit and
    // adopted by the poller): the window shows the unit's pattern, not the client's file, and
    // "no error" would tell the client its file runs.
    remoteState_ = REMOTE_ERROR_GENERATING;
  } else if (requested == ApplicationStateChange && workflow_.Current() == ApplicationStateSet) {
    DoChange();
  } else if (requested == ApplicationStateSet && workflow_.Current() == ApplicationStateChange) {
    DoSet();
  }
  // The buttons show the state to whoever watches the window, as after a remote START/STOP.
  updateButtons();
  return remoteState_;
}

// ---- Run / Stop ----

bool Form1::WaitForUnitToStop() {
  const Clock::TimePoint deadline =
      services_.clock.Now() + std::chrono::milliseconds(STOP_POLL_BOUND_MS);
  bool exitSent = false;
  bool exitAcknowledged = false;
  bool unknownSeen = false;
  for (;;) {
    const std::uint32_t unitState = pod_->GetPodStateMx();
    const bool unknown = IsUnknownUnitState(unitState);
    // Only a real answer other than 12/13 says the unit stopped; a lost, short or corrupt
    // reply (254/255) says nothing, so the unit is asked again within the bound.
    if (!unknown && !IsGeneratingState(unitState)) {
      return true;
    }
    if (unknown) {
      if (!unknownSeen) {
        DebugForm::AppendText("Stop: no valid answer to the state query; asking again");
      }
      unknownSeen = true;
    } else {
      exitAcknowledged = false;  // an acknowledgement that the unit's state contradicts
    }
    // Without a worker nobody else sends Exit Active: the operator asked to stop, so do it.
    if (!exitSent && !pod_->isWorkerAlive()) {
      exitSent = true;
      exitAcknowledged = pod_->ExitActiveMx() == POD_ACK;
      continue;
    }
    if (services_.clock.Now() >= deadline) {
      return exitAcknowledged;
    }
    // The link lock is free during the pause, so the worker's own queries and its Exit Active
    // get through.
    services_.clock.SleepMs(STOP_POLL_PAUSE_MS);
  }
}

std::int32_t Form1::WaitForStartPhase() {
  const Clock::TimePoint deadline =
      services_.clock.Now() + std::chrono::milliseconds(START_ANSWER_BOUND_MS);
  for (;;) {
    if (const std::optional<std::int32_t> result = pod_->StartPhaseResult()) {
      return *result;
    }
    if (services_.clock.Now() >= deadline) {
      return POD_NO_REPLY;
    }
    services_.clock.SleepMs(STOP_POLL_PAUSE_MS);
  }
}

void Form1::LogStartedRun() {
  const NumberFormat format = NumberFormat::Current();
  const std::string info = signalGenerator_->GetStateInformationString(format);
  if (userLogFile_ && userLogFile_->empty()) {
    return;  // an empty user log path: no user log
  }
  std::optional<std::string> path = validateLogFilePath(userLogFile_, services_.programDir);
  if (!path || path->empty()) {
    path = defaultLogFile_;
  }
  if (path && !path->empty()) {
    WriteUserLogEntry(*path, info, format);
  }
}

void Form1::buttonGenerate_Click() {
  // A unit that generates can always be stopped, whatever the id check said at start-up.
  const bool stopping = workflow_.Current() == ApplicationStateRun;
  if (!stopping && RefusedWithoutUnit("Start")) {
    return;
  }
  {
    std::lock_guard click(monitorGenerateClick_);
    if (generateClickEventsDisabled_) {
      return;
    }
    generateClickEventsDisabled_ = true;
  }
  std::unique_lock monitor(monitor_);
  if (!ClickMatchesShownState("Run/Stop")) {
    std::lock_guard click(monitorGenerateClick_);
    generateClickEventsDisabled_ = false;
    return;
  }
  view_.buttonGenerate->setEnabled(false);

  if (workflow_.Current() == ApplicationStateRun) {
    const StopOutcome outcome = StopRunLocked();
    if (!outcome.stopped) {
      // Stop stays offered: a repeated Stop asks the unit again and sends Exit Active.
      std::lock_guard click(monitorGenerateClick_);
      generateClickEventsDisabled_ = false;
    }
    monitor.unlock();
    updateButtons();
    if (outcome.usbError) {
      HandleUsbError(*outcome.usbError);
      return;
    }
    if (!outcome.stopped) {
      const std::string text =
          "The control unit still reports that it is generating, or does "
          "not answer, " +
          std::to_string(STOP_POLL_BOUND_MS / 1000) +
          " s after Stop. Check the control unit; press Stop again, or "
          "the program shows the unit's state when the poller learns it.";
      DebugForm::AppendText("Stop: " + text);
      if (!remoteModeEnabled_) {
        ShowWarning("Stop", text);
      }
      return;
    }
    if (!outcome.workerWasAlive) {
      ReportRunEndWithoutWorker();
    }
    return;
  }

  if (coolingDown_) {
    monitor.unlock();
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning, QStringLiteral("Cooling down!"),
                     QStringLiteral("Laser is cooling down! Wait a moment!"));
    view_.buttonGenerate->setEnabled(true);
    std::lock_guard click(monitorGenerateClick_);
    generateClickEventsDisabled_ = false;
    return;
  }

  std::optional<FTDIException> usbError;
  if (workflow_.Current() == ApplicationStateSet) {
    doNotRestartAfterCooling_ = false;
    usbError = StartRunLocked();
    LogStartedRun();
  }
  updateButtons();
  {
    std::lock_guard click(monitorGenerateClick_);
    generateClickEventsDisabled_ = false;
  }
  monitor.unlock();
  if (usbError) {
    HandleUsbError(*usbError);
  }
}

Form1::StopOutcome Form1::StopRunLocked() {
  doNotRestartAfterCooling_ = true;  // a stop is never followed by the automatic restart
  StopOutcome outcome;
  outcome.workerWasAlive = pod_->isWorkerAlive();
  try {
    pod_->Stop();
    outcome.stopped = WaitForUnitToStop();
  } catch (const FTDIException& ex) {
    outcome.stopped = false;
    outcome.usbError = ex;
  }
  // Set mode only once the unit said it stopped: until then the run state stays, with a status
  // text saying that the state is unknown, and Stop can be pressed again.
  if (outcome.stopped) {
    workflow_.SetPending(PendingStop::AwaitingEnd);
    SetState(ApplicationStateSet, "Stop: the control unit stopped");
  } else {
    workflow_.SetPending(PendingStop::Unconfirmed);
    SetState(ApplicationStateRun, "Stop: not confirmed by the control unit");
  }
  return outcome;
}

std::optional<std::int32_t> Form1::ConfirmUnitLocked(bool generating) {
  try {
    if (!generating) {
      // A unit started at the unit and not adopted yet is stopped, as the client asked.
      if (WaitForUnitToStop()) {
        return std::nullopt;
      }
    } else if (IsGeneratingState(pod_->GetPodStateMx())) {
      return std::nullopt;
    }
  } catch (const FTDIException& ex) {
    pod_->usbConnectionLostEventExceptionFilter(ex);
  }
  DebugForm::AppendText(generating ? "START: the control unit does not report generating"
                                   : "STOP: the control unit has not confirmed that it is idle");
  return REMOTE_ERROR_USB;
}

void Form1::ReportRunEndWithoutWorker() {
  PostToUi([this, serial = runSerial_.load()] { podControl_DoneImpl(POD_ACK, serial); });
}

std::optional<FTDIException> Form1::StartRunLocked() {
  workflow_.SetPending(PendingStop::None);
  SetState(ApplicationStateRun, "Run");
  try {
    pod_->Generate(false, true);
    ++runSerial_;
    ownRunSetUp_ = CurrentSetUp();
    return std::nullopt;
  } catch (const FTDIException& ex) {
    SetState(ApplicationStateSet, "Run failed: " + ex.Message());
    return ex;
  }
}

std::int32_t Form1::RemoteStart(bool start) {
  {
    std::lock_guard monitor(monitor_);
    if (workflow_.Current() == ApplicationStateRun && !start) {
      // A client's STOP is the operator's: the reply says "stopped" only once the unit
      // acknowledged Exit Active or reported that it no longer generates.
      const StopOutcome outcome = StopRunLocked();
      if (outcome.usbError) {
        pod_->usbConnectionLostEventExceptionFilter(*outcome.usbError);
        QApplication::restoreOverrideCursor();
        updateButtons();
        return REMOTE_ERROR_USB;
      }
      if (!outcome.stopped) {
        DebugForm::AppendText("Stop: the control unit has not confirmed the stop " +
                              std::to_string(STOP_POLL_BOUND_MS / 1000) + " s after STOP");
        updateButtons();
        return REMOTE_ERROR_USB;
      }
      if (!outcome.workerWasAlive) {
        ReportRunEndWithoutWorker();
      }
    } else if (!start || workflow_.Current() == ApplicationStateRun) {
      // Outside run mode a STOP, and in run mode a START, are still answered from what the
      // unit reports now: the window may not have seen a change at the unit yet.
      if (const std::optional<std::int32_t> failure = ConfirmUnitLocked(start)) {
        updateButtons();
        return *failure;
      }
    } else if (workflow_.Current() == ApplicationStateSet && start) {
      if (const std::optional<FTDIException> usbError = StartRunLocked()) {
        pod_->usbConnectionLostEventExceptionFilter(*usbError);
        DebugForm::AppendText("RemoteStart: " + usbError->Message());
        updateButtons();
        return REMOTE_ERROR_USB;
      }
      LogStartedRun();
      // The reply is the unit's answer: Enter Active acknowledged, or the unit generates.
      const std::int32_t started = WaitForStartPhase();
      if (started != POD_ACK) {
        DebugForm::AppendText("START: the control unit did not start (Enter Active: " +
                              std::to_string(started) + ")");
        updateButtons();
        return REMOTE_ERROR_USB;
      }
    } else {
      return REMOTE_ERROR_STATE;  // START in change mode: nothing is set up to run
    }
  }
  updateButtons();
  return REMOTE_ERROR_NONE;
}

// ---- End of a run ----

void Form1::podControl_Done(std::int32_t status) {
  if (!uiRunning_) {
    return;
  }
  const std::uint64_t serial = runSerial_.load();
  PostToUi([this, status, serial] { podControl_DoneImpl(status, serial); });
}

void Form1::podControl_DoneImpl(std::int32_t status, std::uint64_t serial) {
  if (!uiRunning_) {
    return;
  }
  if (status == POD_NAK_COOLING) {
    // Shown before the state changes: set mode follows the operator's OK. No lock is held
    // while the box is up.
    prompts_.ShowBox(nullptr, OperatorPrompts::BoxKind::Warning, QStringLiteral("Cooling down!"),
                     QStringLiteral("Laser is cooling down! Wait a moment!"));
  }
  {
    std::lock_guard monitor(monitor_);
    std::lock_guard click(monitorGenerateClick_);
    try {
      // The end of a run that a newer run has replaced (STOP then START) changes nothing.
      const bool replaced = serial != runSerial_.load() && pod_->isWorkerAlive();
      if (!replaced) {
        // After Stop and a Change (leaving remote mode) the end must not bring set mode back.
        if (status != POD_NAK_COOLING && signalGenerator_->GetSpeedMode() == SpeedModeHigh &&
            !pod_->isUsbConnectionLost() && coolingDownThreadRunAllowed_ &&
            !coolerThread_.Alive()) {
          StartCoolingWait();
        }
        if (workflow_.Current() == ApplicationStateRun &&
            workflow_.Pending() == PendingStop::Unconfirmed) {
          // The unit has not confirmed the stop: the run state stays until the poller or a
          // later Stop learns the truth.
        } else if (workflow_.Current() != ApplicationStateChange) {
          SetState(ApplicationStateSet, "the generation ended");
        }
        if (workflow_.Pending() == PendingStop::AwaitingEnd) {
          workflow_.SetPending(PendingStop::None);
        }
        workflow_.AdvanceEpoch();
      }
    } catch (const std::exception& error) {
      DebugForm::AppendText(std::string("podControl_Done: ") + error.what());
    }
    generateClickEventsDisabled_ = false;
  }
  FinishSignalGeneration();
}

void Form1::FinishSignalGeneration() {
  if (QThread::currentThread() != thread()) {
    PostToUi([this] { FinishSignalGenerationImpl(); });
    return;
  }
  FinishSignalGenerationImpl();
}

void Form1::FinishSignalGenerationImpl() {
  // A run cut by a lost link keeps "USB connection lost..." in the status bar. The form's
  // claim counts too: a loss reported before any exchange failed leaves the link's flag clear.
  const bool linkLost = pod_->isUsbConnectionLost() || UsbLossHandlingClaimed();
  if (!coolingDown_ && !linkLost && workflow_.Current() != ApplicationStateRun) {
    view_.toolStripStatusMessage->setText(QStringLiteral("Signal Generation Finished."));
  }
  updateButtons();
}

// ---- Cooling wait ----

void Form1::StartCoolingWait() {
  if (coolerThread_.HasThread()) {
    coolerThread_.Join();  // not alive: ended already
  }
  std::uint32_t total = signalGenerator_->GetCurrentCoolingTimeInSeconds();
  total = std::min(total, static_cast<std::uint32_t>(DEFAULT_HW_MAX_COOLING_TIME));
  coolerStop_ = std::stop_source();
  coolerThread_.Start("Laser cooling wait thread " + std::to_string(coolerThreadIdCntr_),
                      [this, total] { DoWaitCooling(total); });
  ++coolerThreadIdCntr_;
}

void Form1::DoWaitCooling(std::uint32_t totalSeconds) {
  coolingDown_ = true;
  try {
    std::uint32_t remaining = totalSeconds;
    while (coolingDownThreadRunAllowed_ && coolingDown_) {
      if (remaining > 0) {
        const double share =
            static_cast<double>(totalSeconds - remaining) / static_cast<double>(totalSeconds);
        const int progress = std::clamp(static_cast<int>(std::floor(share * 100.0)), 0, 100);
        SetLaserCoolingTimeMessage(static_cast<int>(remaining), progress);
        --remaining;
        SleepWhile(1000, [] { return coolingDownThreadRunAllowed_.load(); });
      } else {
        coolingDown_ = false;
      }
    }
  } catch (const std::exception& error) {
    coolingDown_ = false;
    SetLaserCoolingTimeMessage(0, 100);
    DebugForm::AppendText(std::string("Pod poller error ") + error.what());
  }
  coolingDown_ = false;
  if (!uiRunning_) {
    return;
  }
  SetLaserCoolingTimeMessage(0, 100);
  const bool wanted = CanDoReRunAfterCooling();
  if (!doNotRestartAfterCooling_ && workflow_.Current() == ApplicationStateSet && wanted) {
    DoButtonGenerateClick();
  }
}

void Form1::SetLaserCoolingTimeMessage(int seconds, int percent) {
  PostToUi([this, seconds, percent] { SetLaserCoolingTimeMessageImpl(seconds, percent); });
}

void Form1::SetLaserCoolingTimeMessageImpl(int seconds, int percent) {
  QLabel* status = view_.toolStripStatusMessage;
  QProgressBar* progress = view_.toolStripProgressLaserCooling;
  if (seconds > 0) {
    if (progress->isHidden()) {
      status->clear();
      status->setFont(coolingFont_);
      status->setStyleSheet(QStringLiteral("color: red;"));
      progress->reset();
      progress->setVisible(true);
    }
    status->setText(QStringLiteral("Cooling: %1s").arg(seconds));
    progress->setValue(percent);
    return;
  }
  progress->setValue(100);
  status->clear();
  status->setFont(statusNormalFont_);
  status->setStyleSheet(QString());
  progress->setVisible(false);
}

bool Form1::CanDoReRunAfterCooling() {
  return RunOnTargetThread<bool>(
             QThread::currentThread() == thread(),
             [this](std::function<void()> work) { PostToUi(std::move(work)); },
             [this] { return CanDoReRunAfterCoolingImpl(); }, coolerStop_.get_token())
      .value_or(false);
}

bool Form1::CanDoReRunAfterCoolingImpl() const {
  return view_.menuItemAutoStartAfterCooling->isVisible() && podPollerThread_.HasThread() &&
         view_.menuItemAutoStartAfterCooling->isChecked();
}

void Form1::DoButtonGenerateClick() {
  PostToUi([this] {
    // Only the run this program started, with the set-up it ran: not a pattern Set or LOADed
    // during the wait, nor a run adopted from the unit.
    if (workflow_.Current() == ApplicationStateSet && ownRunSetUp_ == CurrentSetUp()) {
      buttonGenerate_Click();
    } else {
      DebugForm::AppendText(
          "Auto-start after cooling: not restarted, the set-up is not the one of the run this "
          "program started");
    }
  });
}

void Form1::menuItemAutoStartAfterCooling_Click() {
  if (!view_.menuItemAutoStartAfterCooling->isVisible()) {
    return;
  }
  // A checkable action has toggled its mark already when triggered; the handler stores it.
  const bool checked = view_.menuItemAutoStartAfterCooling->isChecked();
  if (config_.GetRerunAfterCoolingBoxChecked() != checked) {
    config_.SetRerunAfterCoolingBoxChecked(checked);
  }
}

void Form1::ReapplyConfiguredCoolingTime() {
  const std::int32_t seconds = config_.GetCoolingTimeSeconds();
  signalGenerator_->SetSettingCoolingTimeInSeconds(
      seconds > 0 ? static_cast<std::uint32_t>(seconds)
                  : static_cast<std::uint32_t>(DEFAULT_SAFE_COOLING_TIME));
}

void Form1::menuItemSetupSettings_Click() {
  if (workflow_.Current() != ApplicationStateChange) {
    prompts_.ShowBox(
        this, OperatorPrompts::BoxKind::Warning,
        QStringLiteral("Command Not Available While Generating"),
        QStringLiteral(
            "Cannot open settings in set/run mode, please switch to change mode first!"));
    return;
  }
  SettingsForm::Run(this, config_.GetDefaultFilePath(), userLogFile_, *pod_, config_, prompts_);
  userLogFile_ = config_.GetUserLogFilePath();
  defaultPatternFile_ = config_.GetDefaultFilePath();
  UpdateAllChannelTimesAndFrequencies();
}
