// Form1: the generation workflow as the window shows it. The session owns the run; the
// window sends it the operator's Set/Change and Run/Stop and follows its events. The handlers
// of StateChanged and CoolingTick are the only code that writes the workflow buttons and the
// status text.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>

#include "app/form1.h"
#include "config/app_config.h"
#include "config/dialogs/settings_form.h"
#include "controlunit/pod_codes.h"
#include "generator/pulse_generator.h"
#include "logging/program_paths.h"
#include "pattern/number_format.h"
#include "pattern/violation_catalogue.h"
#include "ui/channel_panel.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"
#include "ui/unit_state_panel.h"
#include "workflow/unit_state_view.h"

namespace {

// A click becomes a request that carries the state the operator last saw, and the session's answer
// comes back through a callback. StateChanged replaces shownStatus_ with the new status, and
// updateButtons redraws buttons, locks, unit panel and wait cursor from that copy, so a click by
// itself changes no button. Cooling ticks, refusals, warnings and notices write to the window
// directly. These callbacks do nothing once closing_ is set, while message lines and run log
// entries still pass.
const QString buttonSetText_ = QStringLiteral("Set");
const QString buttonChangeText_ = QStringLiteral("Change");
const QString buttonStartText_ = QStringLiteral("Start");
const QString buttonStopText_ = QStringLiteral("Stop");
const QColor buttonStartFgColor_ = Qt::black;
const QColor buttonStartBgColor_ = QColor(0x90, 0xEE, 0x90);  // light green
const QColor buttonStopFgColor_ = Qt::white;
const QColor buttonStopBgColor_ = Qt::red;

// Replaces the button's whole style sheet. QColor::name() gives "#rrggbb", so the start background
// becomes "#90ee90".
void SetColours(QPushButton* button, const QColor& fg, const QColor& bg) {
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background-color: %2; }").arg(fg.name(), bg.name()));
}

// Unchanged also lands in the default branch and would come out as "Start", so a caller that can
// receive it has to test for it first, as updateButtons does for the Set button.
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

// ---- The operator's requests ----

void Form1::buttonSet_Click() {
  // Has to come before RequestSet reads pulsePattern_. It runs even when the click is then
  // dropped.
  commitFocusedEdit();
  if (shownStatus_.activity != SessionActivity::None) {
    return;  // the buttons are disabled while the session waits for the unit
  }
  // One button serves both directions: in the Set state it asks for Change, in every other state
  // it sends the pattern and generator settings.
  if (shownStatus_.state == ApplicationStateSet) {
    session_->RequestChange(shownStatus_.state);
  } else {
    session_->RequestSet(pulsePattern_, *signalGenerator_, shownStatus_.state);
  }
}

void Form1::buttonGenerate_Click() {
  if (shownStatus_.activity != SessionActivity::None) {
    return;
  }
  session_->RequestRunOrStop(shownStatus_.state);
}

// Waits until the session's queue is done and the window has handled the resulting events, or
// until bound has passed. Events are processed meanwhile, so other handlers can run and
// shownStatus_ can change before this returns. A bound of zero or less returns false without
// asking the session.
bool Form1::WaitForSession(std::chrono::milliseconds bound) {
  QElapsedTimer timer;
  timer.start();
  // Posted after the events of everything the session has done, so running it means the window
  // has shown them.
  while (timer.elapsed() < bound.count()) {
    const auto left = std::chrono::milliseconds(bound.count() - timer.elapsed());
    // Waiting in slices of at most 10 ms lets the window handle events between them. With 4 ms
    // left the slice is 4 ms, so the wait keeps to the bound.
    if (!session_->WaitForQueue(std::min(left, std::chrono::milliseconds(10)))) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      continue;
    }
    bool shown = false;
    QMetaObject::invokeMethod(
        this, [&shown] { shown = true; }, Qt::QueuedConnection);
    while (!shown && timer.elapsed() < bound.count()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return shown;
  }
  return false;
}

// ---- What the window shows ----

void Form1::updateButtons() {
  const WorkflowButtons shown = ButtonsFor(shownStatus_, remoteMgnAllowed_);
  // Unchanged keeps the present caption.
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
      // Copying the Set button's style sheet removes the green or red left by an earlier state.
      view_.buttonGenerate->setStyleSheet(view_.buttonSet->styleSheet());
      break;
  }
  view_.buttonGenerate->setEnabled(shown.generateEnabled);
  if (shown.remoteBox != WorkflowButtons::Enabling::Unchanged) {
    view_.checkBoxRemoteMode->setEnabled(shown.remoteBox == WorkflowButtons::Enabling::Enabled);
  }
  {
    // The box follows the session: ticked exactly while remote mode is on.
    const QSignalBlocker quiet(view_.checkBoxRemoteMode);
    // With signals blocked, following the session's status is not mistaken for a tick by the
    // operator.
    view_.checkBoxRemoteMode->setChecked(shownStatus_.remoteMode);
  }
  // No status leaves the present text standing. Because a given one overwrites it, StateChanged
  // writes its own messages after calling this method.
  if (shown.status) {
    view_.toolStripStatusMessage->setText(ToQString(*shown.status));
  }
  view_.unitStatePanel->Show(UnitStateViewOf(shownStatus_, unitPort_));
  view_.unitStatePanel->setToolTip(ToQString(unitPortDescription_));
  // Editing is open only in the Change state with remote mode off and no activity pending. Change
  // with remote mode on, for example, stays locked.
  LockControls(shownStatus_.state != ApplicationStateChange || shownStatus_.remoteMode ||
               shownStatus_.activity != SessionActivity::None);
  // Override cursors form a stack. Pushing only when none is set means that three busy updates in
  // a row leave one entry, which a single restore removes.
  if (shownStatus_.activity == SessionActivity::None) {
    if (QApplication::overrideCursor() != nullptr) {
      QApplication::restoreOverrideCursor();
    }
  } else if (QApplication::overrideCursor() == nullptr) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

void Form1::LockControls(bool locked) {
  for (QWidget* control : {static_cast<QWidget*>(view_.groupBoxTrigSync),
                           static_cast<QWidget*>(view_.groupBoxSpeed), view_.panelPulsePattern}) {
    control->setEnabled(!locked);
  }
  // isVisibleTo asks whether the group would show if the window did, so the answer is right before
  // the window appears too. A hidden group stays disabled even when unlocking.
  view_.groupBoxVoltages->setEnabled(!locked && view_.groupBoxVoltages->isVisibleTo(this));
  for (QAction* item : {view_.menuItemIntSyncNoTrig, view_.menuItemIntSyncExtTrig,
                        view_.menuItemExtSync, view_.menuItemSetNumberOfRows}) {
    item->setEnabled(!locked);
  }
  view_.menuItemShowMultipliers->setEnabled(!locked && view_.menuItemShowMultipliers->isVisible());
}

void Form1::StateChanged(const SessionStatus& status, const std::string& reason) {
  if (closing_) {
    return;
  }
  // Has to be read before shownStatus_ is overwritten, or the end of a run could not be recognised
  // below.
  const bool wasRun = shownStatus_.state == ApplicationStateRun;
  shownStatus_ = status;
  updateButtons();
  const bool runEnded = reason == GenerationSession::RUN_ENDED_REASON;
  // While cooling seconds remain or the link is lost, the text set by updateButtons stays instead
  // of "Finished".
  if (runEnded && status.state != ApplicationStateRun && status.coolingSecondsLeft == 0 &&
      !status.linkLost) {
    view_.toolStripStatusMessage->setText(QStringLiteral("Signal Generation Finished."));
  }
  if (reason == GenerationSession::RECONNECTED_REASON) {
    view_.toolStripStatusMessage->setText(QStringLiteral("USB connection restored!"));
  } else if (reason == GenerationSession::GAVE_UP_REASON) {
    // Whatever the unit does now is out of sight; say so rather than "Finished".
    view_.toolStripStatusMessage->setText(ToQString(WorkflowButtons::LINK_LOST_TEXT));
  }
  if (wasRun && status.state == ApplicationStateChange && !status.remoteMode) {
    // Back in change mode after a run (a lost link given up): the editor shows its pattern.
    SwitchPulsePattern(pulsePattern_);
  }
  // While an activity is pending the close request simply waits for a later status. It also keeps
  // waiting if the state is still Run with the link up and the stop not marked unconfirmed.
  if (closeAfterStop_ && status.activity == SessionActivity::None) {
    if (status.state != ApplicationStateRun) {
      // close() delivers the close event at once, so the flag is cleared first.
      closeAfterStop_ = false;
      close();
    } else if (status.pendingStop == PendingStop::Unconfirmed || status.linkLost) {
      // Dropping the request here keeps a stop confirmed later from closing the window
      // unexpectedly.
      closeAfterStop_ = false;
      view_.toolStripStatusMessage->setText(QStringLiteral(
          "Not closed: the control unit has not confirmed the stop. Close again to leave it "
          "generating."));
      DebugForm::AppendText("Closing cancelled: the control unit has not confirmed the stop");
    }
  }
}

void Form1::CoolingTick(std::uint32_t secondsLeft, int percent) {
  if (closing_) {
    return;
  }
  // Only the seconds are updated, and the panel is redrawn without updateButtons, which could
  // replace the countdown text.
  shownStatus_.coolingSecondsLeft = secondsLeft;
  view_.unitStatePanel->Show(UnitStateViewOf(shownStatus_, unitPort_));
  QLabel* status = view_.toolStripStatusMessage;
  QProgressBar* progress = view_.toolStripProgressLaserCooling;
  if (secondsLeft > 0) {
    // The hidden bar marks the first tick of a countdown. For ticks 3, 2, 1, 0 the first sets font
    // and colour, the next two change only text and bar, and 0 restores the normal look.
    if (progress->isHidden()) {
      status->clear();
      status->setFont(coolingFont_);
      status->setStyleSheet(QStringLiteral("color: red;"));
      progress->reset();
      progress->setVisible(true);
    }
    status->setText(QStringLiteral("Cooling: %1s").arg(secondsLeft));
    progress->setValue(percent);
    return;
  }
  progress->setValue(100);
  // A zero tick clears the text even if no countdown was showing, so a message meant to last must
  // be written after it.
  status->clear();
  status->setFont(statusNormalFont_);
  status->setStyleSheet(QString());
  progress->setVisible(false);
}

void Form1::Refused(const SessionRefusal& refusal) {
  if (closing_) {
    return;
  }
  if (refusal.channel) {
    const ChannelConstraintException& violation = *refusal.channel;
    const std::uint32_t channel = violation.ChannelIndex();
    std::string name;
    // An index without a panel gives null; the name then stays empty and the message is still
    // built.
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
    // The rows are highlighted before the warning and restored after it. Remote mode shows no box,
    // so the marks go again at once.
    if (!shownStatus_.remoteMode) {
      ShowWarning(message.title, message.text);
    }
    restorePulseControlBackgrounds(channel);
    return;
  }
  if (refusal.buffer) {
    if (!shownStatus_.remoteMode) {
      const OperatorMessage message = BufferConstraintMessage(*refusal.buffer);
      ShowWarning(message.title, message.text);
    }
    return;
  }
  // A Run the unit refused or never acknowledged: say so, never "Finished".
  view_.toolStripStatusMessage->setText(
      refusal.unitAnswer == POD_NAK_COOLING
          ? QStringLiteral("Not started: the laser is cooling down.")
          : QStringLiteral("Not started: the control unit did not acknowledge the start (%1).")
                .arg(refusal.unitAnswer));
}

void Form1::Warning(const std::string& title, const std::string& text) {
  if (closing_) {
    return;
  }
  ShowWarning(title, text);
}

void Form1::Notice(const std::string& text) {
  if (!closing_) {
    view_.toolStripStatusMessage->setText(ToQString(text));
  }
}

// Does not test closing_, so lines still reach the message window while this one closes.
void Form1::MessageLine(std::string_view line, MessageKind kind) {
  DebugForm::AppendText(line, kind);
}

void Form1::RunStarted(const std::string& stateInformation) {
  const NumberFormat format = NumberFormat::Current();
  // Set but empty differs from not set: an unset path goes on to validation and can end at
  // defaultLogFile_.
  if (userLogFile_ && userLogFile_->empty()) {
    return;  // an empty user log path: no user log
  }
  std::optional<std::string> path = validateLogFilePath(userLogFile_, services_.programDir);
  if (!path || path->empty()) {
    path = defaultLogFile_;
  }
  // If there is no default path either, the run goes ahead without a log entry.
  if (path && !path->empty()) {
    WriteUserLogEntry(*path, stateInformation, format);
  }
}

// ---- Questions of the session ----

bool Form1::RestartAfterCooling() {
  // A hidden menu item counts as "no" even when ticked.
  return !closing_ && view_.menuItemAutoStartAfterCooling->isVisible() &&
         view_.menuItemAutoStartAfterCooling->isChecked();
}

// ---- Menus of the topic ----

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
  // The sign is tested before the cast, since -1 would turn into 4294967295 seconds. Zero and
  // negative values use the default time instead.
  const std::int32_t seconds = config_.GetCoolingTimeSeconds();
  signalGenerator_->SetSettingCoolingTimeInSeconds(
      seconds > 0 ? static_cast<std::uint32_t>(seconds)
                  : static_cast<std::uint32_t>(DEFAULT_SAFE_COOLING_TIME));
}

void Form1::menuItemSetupSettings_Click() {
  if (shownStatus_.state != ApplicationStateChange) {
    prompts_.ShowBox(
        this, OperatorPrompts::BoxKind::Warning,
        QStringLiteral("Command Not Available While Generating"),
        QStringLiteral(
            "Cannot open settings in set/run mode, please switch to change mode first!"));
    return;
  }
  // The copies below are read again however the dialog ended, so cancelling just reapplies the
  // stored values. If an exception leaves Run, they keep their old values and RunGuarded reports
  // the error.
  SettingsForm::Run(this, config_.GetDefaultFilePath(), userLogFile_, Link(), config_, prompts_);
  userLogFile_ = config_.GetUserLogFilePath();
  defaultPatternFile_ = config_.GetDefaultFilePath();
  PushLaserPowerRanges();
  session_->SetChannelNames(ChannelNames());
  UpdateAllChannelTimesAndFrequencies();
}
