// GenerationSession: the poller that follows the unit outside a run, and the recovery of a lost
// USB link.
//
// The poller asks the unit without monitor_ and takes it only to compare the epoch and change the
// state; a step that changed the state meanwhile makes it drop what it read. It never waits for
// the owner.

#include "controlunit/ftdi_exception.h"
#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "generator/pulse_generator.h"
#include "workflow/generation_session.h"

namespace {

// Pause before a new reconnection attempt.
constexpr int RECONNECT_PAUSE_MS = 500;

}  // namespace

void GenerationSession::StartPoller() {
  StopPoller();
  std::lock_guard threads(threadsMutex_);
  if (!running_.load()) {
    return;
  }
  Line("Init Poll thread");
  pollerStop_ = std::stop_source();
  {
    std::lock_guard start(threadStartMutex_);
    pollerThread_.Start("UI POD poller thread " + std::to_string(pollerCount_++),
                        [this, stop = pollerStop_.get_token()] { DoPoll(stop); });
  }
  Line("Poll thread start called");
}

void GenerationSession::StopPoller() {
  std::lock_guard threads(threadsMutex_);
  pollerStop_.request_stop();
  if (pollerThread_.HasThread() && !pollerThread_.IsCurrentThread()) {
    pollerThread_.Join();
  }
}

void GenerationSession::DoPoll(std::stop_token stop) {
  Line("Start Poll pod");
  const auto allowed = [this, &stop] { return running_.load() && !stop.stop_requested(); };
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
      NoteUnitState(unitState);
      if (!allowed()) {
        break;
      }
      if (confirmingStop) {
        if (!IsUnknownUnitState(unitState)) {
          std::lock_guard monitor(monitor_);
          if (epoch == workflow_.Epoch()) {
            LearnUnconfirmedStop(unitState);
          }
        }
        continue;
      }
      if (!IsGeneratingState(unitState)) {
        continue;
      }
      std::lock_guard monitor(monitor_);
      // Run/Stop, Set or the end of a run changed the state while the unit was asked: what
      // was read may belong to that change.
      if (workflow_.Current() == ApplicationStateRun || epoch != workflow_.Epoch()) {
        continue;
      }
      AdoptRunLocked(epoch);
    } catch (const FTDIException& ex) {
      const bool lost = pod_->usbConnectionLostEventExceptionFilter(ex);
      Line("Pod poller FTDIException " + ex.Message());
      if (lost) {
        podUsbConnectionLostEvent(ex);
      }
    } catch (const std::exception& ex) {
      Line(std::string("Pod poller error ") + ex.what());
    }
  }
}

void GenerationSession::AdoptRunLocked(std::uint64_t /*epoch*/) {
  ownRunSetUp_.reset();  // a run this program did not start is never restarted
  workflow_.SetPending(PendingStop::None);
  // The state changes last, so the owner has the read-back before it shows the run.
  workflow_.AdvanceEpoch();
  Line("Pod poller: STATE CHANGED TO GENERATING");
  bool readSuccess = false;
  const std::optional<SignalBuffer> buffer = pod_->ReadSettingsMx(readSuccess);
  if (readSuccess && buffer) {
    AdoptReadBackLocked(*buffer);
  } else {
    // The unit's settings could not be read back: the set-up stays, but the run is watched, so
    // Stop has a worker that sends Exit Active.
    Line(
        "Pod poller: the control unit's settings could not be read; the pattern shown is not the "
        "one it runs");
  }
  runSetUp_ = CurrentSetUp();
  AttachWatchingWorker();
  SetState(ApplicationStateRun, "the poller found the control unit generating");
}

void GenerationSession::AdoptReadBackLocked(const SignalBuffer& buffer) {
  PulsePattern imported = generator_->ImportPulsePattern(buffer);
  if (imported.GetChannelCount() == 0) {
    return;
  }
  imported.Validate();
  MakeCurrentLocked(MakeSetUp(imported, *generator_));
  // A client's file is no longer what the unit holds.
  Post([this, setUp = CurrentSetUp()] { events_.SetUpAdopted(setUp, false); });
}

void GenerationSession::LearnUnconfirmedStop(std::uint32_t unitState) {
  if (workflow_.Current() != ApplicationStateRun ||
      workflow_.Pending() != PendingStop::Unconfirmed) {
    return;  // the state moved on meanwhile
  }
  const bool generating = IsGeneratingState(unitState);
  workflow_.SetPending(PendingStop::None);
  Line(generating ? "Pod poller: the control unit still generates; the run is watched"
                  : "Pod poller: the control unit reports idle; the stop is confirmed");
  if (generating) {
    SetState(ApplicationStateRun, "the control unit still generates after an unconfirmed stop");
    AttachWatchingWorker();
    Publish("the control unit still generates after an unconfirmed stop");
  } else {
    SetState(ApplicationStateSet, "the control unit reports idle after an unconfirmed stop");
  }
}

// ---- Lost USB link ----

void GenerationSession::podUsbConnectionLostEvent(const FTDIException& /*ex*/) {
  // One loss, one recovery: the poller and the worker report it at every failure until the
  // recovery claims it.
  if (!running_.load() || lossReported_.exchange(true)) {
    return;
  }
  Enqueue([this] {
    if (recoveryThread_.HasThread()) {
      recoveryThread_.Join();
    }
    recovering_ = true;
    recoveryThread_.Start("USB link recovery thread", [this] { RecoverLink(); });
  });
}

void GenerationSession::RecoverLink() {
  StopPoller();
  pod_->UninitializeMx();
  Publish("the USB link is lost");
  Post([this] { events_.LinkLost(); });
  eventLog_.Append("LINK_LOST", "");
  bool reconnected = false;
  while (running_.load()) {
    const std::optional<ISessionQuestions::ReconnectChoice> choice =
        HandOverAndWait<ISessionQuestions::ReconnectChoice>(
            options_.postToOwner, [this] { return questions_.AskReconnect(); },
            shutdown_.get_token());
    if (choice != ISessionQuestions::ReconnectChoice::Retry || !running_.load()) {
      break;
    }
    SetActivity(SessionActivity::Reconnecting);
    if (pod_->reConnectAndReInitializeMx()) {
      reconnected = true;
      break;
    }
    SleepWhile(RECONNECT_PAUSE_MS, [this] { return running_.load(); });
    SetActivity(SessionActivity::None);
  }
  SetActivity(SessionActivity::None);
  if (!running_.load()) {
    return;
  }
  if (reconnected) {
    Line("USB connection restored!");
    Enqueue([this] { RestartAfterReconnection(); });
    return;
  }
  std::lock_guard monitor(monitor_);
  {
    std::lock_guard lock(statusMutex_);
    linkGivenUp_ = true;
  }
  recovering_ = false;
  if (workflow_.Current() == ApplicationStateRun) {
    // The unit was last heard generating: nothing says it stopped. The state stays run, shown as
    // unknown; Stop stays offered.
    workflow_.SetPending(PendingStop::Unconfirmed);
    workflow_.AdvanceEpoch();
    Publish(GAVE_UP_REASON);
  } else {
    workflow_.SetPending(PendingStop::None);
    SetState(ApplicationStateChange, GAVE_UP_REASON);
  }
}

void GenerationSession::RestartAfterReconnection() {
  {
    std::lock_guard monitor(monitor_);
    {
      std::lock_guard lock(statusMutex_);
      linkGivenUp_ = false;
    }
    try {
      bool readSuccess = false;
      const std::optional<SignalBuffer> buffer = pod_->ReadSettingsMx(readSuccess);
      if (readSuccess && buffer) {
        AdoptReadBackLocked(*buffer);
      } else {
        Warn("USB Error", "Failed to read current control unit internal settings.");
      }
      // Unread settings leave the set-up as it is; the state still comes from the unit.
      const std::uint32_t unitState = pod_->GetPodStateMx();
      NoteUnitState(unitState);
      recovering_ = false;
      lossReported_ = false;
      if (IsGeneratingState(unitState)) {
        ownRunSetUp_.reset();
        workflow_.SetPending(PendingStop::None);
        SetState(ApplicationStateRun, "the control unit generates after the reconnection");
        runSetUp_ = CurrentSetUp();
        AttachWatchingWorker();
      } else if (IsUnknownUnitState(unitState)) {
        if (workflow_.Current() == ApplicationStateRun) {
          // No answer is no state: the run state stays until the poller learns the truth.
          workflow_.SetPending(PendingStop::Unconfirmed);
        }
        workflow_.AdvanceEpoch();
      } else {
        // The unit is idle: an unconfirmed stop is confirmed, a run has ended.
        workflow_.SetPending(PendingStop::None);
        if (workflow_.Current() == ApplicationStateRun) {
          SetState(ApplicationStateChange, "the control unit is idle after the reconnection");
        } else {
          workflow_.AdvanceEpoch();
        }
      }
      eventLog_.Append("LINK_FOUND", "");
      Publish(RECONNECTED_REASON);
    } catch (const FTDIException& ex) {
      recovering_ = false;
      lossReported_ = false;
      if (pod_->usbConnectionLostEventExceptionFilter(ex)) {
        podUsbConnectionLostEvent(ex);
        return;
      }
      Warn("Critical USB Reconnection Error", ex.Message());
    }
  }
  // The poller runs again in every case but a new loss: without it the session would no longer
  // follow the unit.
  StartPoller();
}
