// Form1: the control-unit poller and the recovery from a lost USB link.
//
// The poller asks the unit for its state outside monitor_ and takes monitor_ only to read and
// change the application state; a state change made meanwhile (counted in the workflow epoch) makes
// it drop what it read. It never holds monitor_ while it waits for the UI thread, and that
// wait is abandoned when the poller is shut down, so neither the recovery nor closing can wait
// for a poller that waits for them.

#include <QLabel>
#include <QMetaObject>
#include <QThread>

#include "app/form1.h"
#include "controlunit/clock.h"
#include "controlunit/dialogs/usb_re_connect_form.h"
#include "controlunit/ftdi_exception.h"
#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "generator/pulse_generator.h"
#include "threading/hand_over.h"
#include "ui/operator_prompts.h"
#include "ui/wait_cursor.h"

namespace {

// Pause before a new reconnection attempt.
constexpr int RECONNECT_PAUSE_MS = 500;

}  // namespace

bool Form1::IsPodPollerRunAllowed() {
  return uiRunning_ && podPollerRunAllowed_;
}

void Form1::startNewUiPodPollerThread() {
  DebugForm::AppendText("Init Poll thread");
  if (podPollerThread_.HasThread()) {
    shutdownPodPollerThreads();  // at most one poller at a time
  }
  pollerStop_ = std::stop_source();
  podPollerThread_.Start("UI POD poller thread " + std::to_string(podPollerThreadIdCntr_),
                         [this, stop = pollerStop_.get_token()] { DoPollPod(stop); });
  ++podPollerThreadIdCntr_;
  DebugForm::AppendText("Poll thread start called");
}

void Form1::shutdownPodPollerThreads() {
  podPollerRunAllowed_ = false;
  pollerStop_.request_stop();  // also abandons a hand-over the poller waits for
  if (podPollerThread_.HasThread()) {
    podPollerThread_.Join();
  }
  podPollerRunAllowed_ = true;
}

void Form1::AbandonHandOvers() {
  pollerStop_.request_stop();
  coolerStop_.request_stop();
}

void Form1::DoPollPod(std::stop_token stop) {
  DebugForm::AppendText("Start Poll pod");
  const auto allowed = [&stop] { return IsPodPollerRunAllowed() && !stop.stop_requested(); };
  while (allowed()) {
    SleepWhile(POLL_INTERVAL_MS, allowed);
    if (!allowed()) {
      break;
    }
    try {
      std::uint64_t epoch = 0;
      bool confirmingStop = false;
      {
        std::lock_guard monitor(monitor_);
        if (workflow_.Current() == ApplicationStateRun) {
          // A run is watched by its worker; only a stop the unit did not confirm, with no
          // worker left, is the poller's to find out.
          if (workflow_.Pending() != PendingStop::Unconfirmed || pod_->isWorkerAlive()) {
            continue;
          }
          confirmingStop = true;
        }
        epoch = workflow_.Epoch();
      }
      const std::uint32_t unitState = pod_->GetPodStateMx();
      if (!allowed()) {
        break;
      }
      if (confirmingStop) {
        LearnUnconfirmedStop(unitState, epoch);
        continue;
      }
      if (!IsGeneratingState(unitState)) {
        continue;
      }
      {
        std::lock_guard monitor(monitor_);
        // Run/Stop, Set or the end of a run changed the state while the unit was asked: what
        // was read may belong to that change.
        if (workflow_.Current() == ApplicationStateRun || epoch != workflow_.Epoch()) {
          continue;
        }
        ownRunSetUp_.reset();  // a run this program did not start is never restarted
        SetState(ApplicationStateRun, "the poller found the control unit generating");
      }
      DisableControlsForGeneration();
      DebugForm::AppendText("Pod poller: STATE CHANGED TO GENERATING");
      bool readSuccess = false;
      std::optional<SignalBuffer> buffer = pod_->ReadSettingsMx(readSuccess);
      if (!readSuccess) {
        buffer.reset();
      }
      // Waits until the UI thread has shown the run, so the pattern is on screen before the
      // next poll; shutting the poller down abandons the wait.
      HandOverAndWait<bool>([this](std::function<void()> work) { PostToUi(std::move(work)); },
                            [this, buffer] {
                              ShowAdoptedRun(buffer);
                              return true;
                            },
                            stop);
    } catch (const FTDIException& ex) {
      const bool lost = pod_->usbConnectionLostEventExceptionFilter(ex);
      DebugForm::AppendText("Pod poller FTDIException " + ex.Message());
      if (lost) {
        podUsbConnectionLostEvent(ex);
      }
    } catch (const std::exception& ex) {
      DebugForm::AppendText(std::string("Pod poller error ") + ex.what());
    }
  }
}

void Form1::LearnUnconfirmedStop(std::uint32_t unitState, std::uint64_t epoch) {
  if (IsUnknownUnitState(unitState)) {
    return;  // still no news
  }
  const bool generating = IsGeneratingState(unitState);
  // Settled on the UI thread, in order with the end of the worker whose stop was not
  // confirmed: that end may already wait in the queue, and must find the stop still pending
  // (run state kept) rather than a run the poller has just declared watched.
  PostToUi([this, generating, epoch] {
    {
      std::lock_guard monitor(monitor_);
      if (epoch != workflow_.Epoch() || workflow_.Current() != ApplicationStateRun ||
          workflow_.Pending() != PendingStop::Unconfirmed) {
        return;  // the state moved on meanwhile; the next poll asks again if still needed
      }
      workflow_.SetPending(PendingStop::None);
      SetState(generating ? ApplicationStateRun : ApplicationStateSet,
               generating ? "the control unit still generates after an unconfirmed stop"
                          : "the control unit reports idle after an unconfirmed stop");
    }
    DebugForm::AppendText(generating
                              ? "Pod poller: the control unit still generates; the run is watched"
                              : "Pod poller: the control unit reports idle; the stop is confirmed");
    if (generating) {
      AttachWatchingWorker();
    }
    FinishSignalGeneration();
  });
}

void Form1::ShowAdoptedRun(const std::optional<SignalBuffer>& buffer) {
  if (buffer) {
    PulsePattern imported = signalGenerator_->ImportPulsePattern(*buffer);
    if (imported.GetChannelCount() > 0) {
      imported.Validate();
      AdoptForeignPattern(std::move(imported));
      SyncUiWithPulsePatternImpl(pulsePattern_);
      return;
    }
  }
  // The unit's settings could not be read back: the editor keeps its pattern, but the run is
  // still watched and the buttons show it, so Stop has a worker that sends Exit Active.
  DebugForm::AppendText(
      "Pod poller: the control unit's settings could not be read; the pattern shown is not the "
      "one it runs");
  updateButtons();
  if (workflow_.Current() == ApplicationStateRun) {
    AttachWatchingWorker();
  }
}

void Form1::AttachWatchingWorker() {
  try {
    const bool keptWorker = pod_->isWorkerAlive();
    pod_->Generate(true, true);
    if (!keptWorker) {
      ++runSerial_;
    }
  } catch (const FTDIException& ex) {
    HandleUsbError(ex);
  }
  DisableControlsForGeneration();
}

void Form1::AdoptForeignPattern(PulsePattern pattern) {
  MakePattern(std::move(pattern));
  currentFile_.reset();
}

void Form1::SyncUiWithPulsePatternImpl(const PulsePattern& pattern) {
  SwitchPulsePattern(pattern);
  UpdateGenerationControls();
  SyncAndUpdateTrigSyncSettingPanel();
  UpdateAllChannelTimesAndFrequencies();
  updateButtons();
  update();
  if (workflow_.Current() == ApplicationStateRun) {
    AttachWatchingWorker();
  } else if (workflow_.Current() == ApplicationStateSet) {
    DisableControlsForGeneration();
  }
}

ApplicationState Form1::syncUiWithPodStateImpl() {
  const std::uint32_t unitState = pod_->GetPodStateMx();
  {
    std::lock_guard monitor(monitor_);
    if (LogUnitState(unitState)) {
      ownRunSetUp_.reset();
      SetState(ApplicationStateRun, "the control unit generates after the reconnection");
    } else if (workflow_.Current() == ApplicationStateRun && IsUnknownUnitState(unitState)) {
      // No answer is no state: the run state stays until the poller learns the truth.
      workflow_.SetPending(PendingStop::Unconfirmed);
      workflow_.AdvanceEpoch();
    } else if (workflow_.Current() == ApplicationStateRun) {
      SetState(ApplicationStateChange, "the control unit is idle after the reconnection");
    } else {
      workflow_.AdvanceEpoch();
    }
  }
  if (workflow_.Current() == ApplicationStateRun) {
    // Watch only: a run that ended between the query and the worker's first look must not be
    // started again by an Enter Active nobody asked for.
    const bool keptWorker = pod_->isWorkerAlive();
    pod_->Generate(true, true);
    if (!keptWorker) {
      ++runSerial_;
    }
    DisableControlsForGeneration();
  }
  return workflow_.Current();
}

// ---- Lost USB link ----

void Form1::podUsbConnectionLostEvent(const FTDIException& ex) {
  if (podUsbLostHandlerCallCounter_.load() != 0 || usbLossReportQueued_.exchange(true)) {
    return;
  }
  PostToUi([this, ex] { handlePodUsbConnectionLostEventImpl(ex); });
}

void Form1::handlePodUsbConnectionLostEventImpl(const FTDIException& /*ex*/) {
  if (!testAttribute(Qt::WA_WState_Created) || !uiRunning_) {
    usbLossReportQueued_ = false;
    return;
  }
  std::int32_t unclaimed = 0;
  const bool claimed = podUsbLostHandlerCallCounter_.compare_exchange_strong(unclaimed, 1);
  // Cleared once claimed, so that a report in between finds the claim and is dropped.
  usbLossReportQueued_ = false;
  if (!claimed) {
    return;
  }
  shutdownPodPollerThreads();
  pod_->UninitializeMx();
  QLabel* status = view_.toolStripStatusMessage;
  status->setText(QStringLiteral("USB connection lost..."));

  bool reconnected = false;
  while (UsbReConnectForm::Ask(this, prompts_) == UsbReConnectForm::Choice::Retry && uiRunning_) {
    status->setText(QStringLiteral("Searching Control Unit..."));
    status->repaint();
    if (pod_->reConnectAndReInitializeMx()) {
      reconnected = true;
      break;
    }
    repaint();
    services_.clock.SleepMs(RECONNECT_PAUSE_MS);
    status->setText(QStringLiteral("USB connection lost..."));
  }

  if (reconnected) {
    podUsbLostHandlerCallCounter_ = 0;
    status->setText(QStringLiteral("USB connection restored!"));
    PostToUi([this] { reStartAfterUsbConnectionLostImpl(); });
    return;
  }
  {
    std::lock_guard monitor(monitor_);
    workflow_.SetPending(PendingStop::None);
    SetState(ApplicationStateChange, "the operator gave up the USB reconnection");
  }
  if (pulsePatternSet_) {
    SyncUiWithPulsePatternImpl(pulsePattern_);
  }
  EnableControlsAfterGeneration();
  updateButtons();
  // Whatever the unit does now is out of sight; say so rather than "Finished".
  status->setText(QStringLiteral("USB connection lost: the control unit's state is unknown."));
}

void Form1::reStartAfterUsbConnectionLostImpl() {
  repaint();
  if (podUsbLostHandlerCallCounter_.load() != 0 || !uiRunning_) {
    return;
  }
  WaitCursor waitCursor;
  // The poller runs again in every case but a new loss being handled: without it the window
  // would no longer follow the unit, and Set and Run would stay dead until a restart.
  bool lossReported = false;
  try {
    bool readSuccess = false;
    const std::optional<SignalBuffer> buffer = pod_->ReadSettingsMx(readSuccess);
    if (readSuccess && buffer) {
      AdoptForeignPattern(signalGenerator_->ImportPulsePattern(*buffer));
    } else if (!remoteModeEnabled_) {
      waitCursor.Restore();
      ShowWarning("USB Error", "Failed to read current control unit internal settings.");
    }
    // Unread settings leave the pattern shown as it is; the state still comes from the unit.
    syncUiWithPodStateImpl();
    SyncUiWithPulsePatternImpl(pulsePattern_);
  } catch (const FTDIException& ex) {
    waitCursor.Restore();
    const bool lost = pod_->usbConnectionLostEventExceptionFilter(ex);
    if (lost) {
      podUsbConnectionLostEvent(ex);
      lossReported = true;
    } else if (!remoteModeEnabled_) {
      ShowWarning("Critical USB Reconnection Error", ex.Message());
    }
  } catch (const std::exception&) {
    waitCursor.Restore();
    if (!remoteModeEnabled_) {
      ShowWarning("Critical USB Reconnection Error",
                  "Failed to synchronize UI state to Control Unit state after USB reconnect.");
    }
  }
  if (!lossReported) {
    startNewUiPodPollerThread();
  }
}
