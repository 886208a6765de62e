// GenerationSession: Set/Change, Run/Stop, the end of a run, the cooling wait and its restart.
//
// Every step that reads and changes the state holds monitor_, also while it waits for the unit;
// none holds it while it waits for the owner. The worker's end is queued to the session's
// thread, so the worker never waits for a step that waits for it.

#include <algorithm>
#include <cmath>

#include "controlunit/ftdi_exception.h"
#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "generator/pulse_generator.h"
#include "pattern/constants.h"
#include "pattern/number_format.h"
#include "pattern/violation_catalogue.h"
#include "remote/remote_codes.h"
#include "workflow/generation_session.h"

namespace {

std::string PodStateResponseLine(std::int32_t result) {
  return "Error: Pod returned state response: " + std::to_string(result);
}

// Only the unit's own refusal codes; 254/255 are no answer.
bool IsRefusalCode(std::int32_t answer) {
  return answer != POD_ACK && answer != POD_NO_REPLY && answer != POD_WRITE_FAILED;
}

}  // namespace

// ---- The operator's requests ----

void GenerationSession::RequestSet(const PulsePattern& pattern, const PulseGenerator& generator,
                                   ApplicationState shownState) {
  SessionSetUp setUp = MakeSetUp(pattern, generator);
  Enqueue([this, setUp = std::move(setUp), shownState] {
    if (ShownStateHolds("Set/Change", shownState) && !RefusedWithoutUnit("Set")) {
      Set(setUp);
    }
  });
}

void GenerationSession::RequestChange(ApplicationState shownState) {
  Enqueue([this, shownState] {
    if (ShownStateHolds("Set/Change", shownState)) {
      Change();
    }
  });
}

void GenerationSession::RequestRunOrStop(ApplicationState shownState) {
  {
    std::lock_guard click(monitorGenerateClick_);
    if (generateClickQueued_) {
      return;  // a second click while the first is handled
    }
    generateClickQueued_ = true;
  }
  Enqueue([this, shownState] {
    // Cleared however the request ends (also by an exception), so Run/Stop never stays dead.
    struct ClickDone {
      GenerationSession& session;
      ~ClickDone() {
        std::lock_guard click(session.monitorGenerateClick_);
        session.generateClickQueued_ = false;
      }
    } done{*this};
    if (ShownStateHolds("Run/Stop", shownState)) {
      if (shownState == ApplicationStateRun) {
        Stop(false);
      } else if (!RefusedWithoutUnit("Start")) {
        Start(false);
      }
    }
  });
}

void GenerationSession::RequestStop() {
  Enqueue([this] {
    if (workflow_.Current() == ApplicationStateRun) {
      Stop(false);
    }
  });
}

bool GenerationSession::RefusedWithoutUnit(std::string_view command) {
  std::string why;
  const SessionStatus status = Status();
  if (!status.linkOpen || status.linkLost) {
    why = std::string(command) + ": no control unit is connected.";
  } else if (!status.unitIdMatches) {
    why = std::string(command) +
          ": the connected control unit's id is not the configured pod number.";
  } else {
    return false;
  }
  Line(why);
  Post([this, why] { events_.Notice(why); });
  return true;
}

// ---- Failures ----

void GenerationSession::HandleUsbError(const FTDIException& ex) {
  const bool lost = pod_->usbConnectionLostEventExceptionFilter(ex);
  if (lost) {
    podUsbConnectionLostEvent(ex);
    return;
  }
  Warn("USB Error", ex.Message());
}

void GenerationSession::ReportRefusal(SessionRefusal refusal) {
  if (refusal.channel || refusal.buffer) {
    const OperatorMessage message =
        refusal.channel ? ChannelConstraintMessage(*refusal.channel,
                                                   ChannelName(refusal.channel->ChannelIndex()),
                                                   NumberFormat::Current())
                        : BufferConstraintMessage(*refusal.buffer);
    if (remoteMode_.load()) {
      Line(message.title + " " + message.text);
    }
  } else if (refusal.unitAnswer == POD_NAK_COOLING) {
    Warn("Cooling down!", "Laser is cooling down! Wait a moment!");
  }
  const InstrumentError error = InstrumentErrorOf(refusal);
  eventLog_.Append("REFUSED", std::to_string(error.code) + " " + error.text);
  Post([this, refusal = std::move(refusal)] { events_.Refused(refusal); });
}

// ---- Set / Change ----

bool GenerationSession::RefusedOutside(ApplicationState expected, std::string_view what,
                                       Outcome& outcome) {
  const ApplicationState now = workflow_.Current();
  if (now == expected) {
    return false;
  }
  // A run was adopted (or ended) after the command was chosen: nothing goes to a unit that
  // generates.
  Line(std::string(what) + " refused: the program is in " + WorkflowState::Name(now));
  outcome.remoteCode = now == ApplicationStateRun ? REMOTE_ERROR_GENERATING : REMOTE_ERROR_STATE;
  return true;
}

GenerationSession::Outcome GenerationSession::Set(const std::optional<SessionSetUp>& editorSetUp) {
  Outcome outcome;
  std::unique_lock monitor(monitor_);
  if (RefusedOutside(ApplicationStateChange, "Set", outcome)) {
    return outcome;
  }
  const SessionSetUp setUp = editorSetUp ? *editorSetUp : CurrentSetUp();
  SetActivity(SessionActivity::Setting);
  // The checks may store what they computed (the cooling time); the set-up keeps it.
  PulseGenerator generator(*setUp.generator);
  std::optional<SessionRefusal> refusal;
  try {
    const std::int32_t reply = generator.PrepareGeneration(setUp.pattern);
    outcome.unitAnswer = reply;
    if (reply == POD_ACK) {
      NoteBufferGiven(generator, setUp.pattern);
      SessionSetUp given{setUp.pattern, std::make_shared<const PulseGenerator>(generator), 0};
      if (editorSetUp) {
        MakeCurrentLocked(std::move(given));
      } else {
        std::lock_guard lock(setUpMutex_);
        given.revision = current_.revision;
        current_ = std::move(given);
      }
      {
        std::lock_guard lock(setUpMutex_);
        ++setSerial_;
      }
      SetState(ApplicationStateSet, "Set: the control unit took the signal");
      outcome.remoteCode = REMOTE_ERROR_NONE;
      monitor.unlock();
      options_.clock.SleepMs(SET_SETTLE_MS);
      SetActivity(SessionActivity::None);
      return outcome;
    }
    Line(PodStateResponseLine(reply));
    outcome.remoteCode = REMOTE_ERROR_USB;
  } catch (const FTDIException& ex) {
    outcome.remoteCode = REMOTE_ERROR_USB;
    HandleUsbError(ex);
  } catch (const ChannelConstraintException& violation) {
    outcome.remoteCode = RemoteCodeForConstraint(violation.Error());
    refusal = SessionRefusal{violation, std::nullopt, 0};
  } catch (const BufferConstraintException& violation) {
    outcome.remoteCode = RemoteCodeForConstraint(violation.Error());
    refusal = SessionRefusal{std::nullopt, violation, 0};
  }
  monitor.unlock();
  SetActivity(SessionActivity::None);
  if (refusal) {
    outcome.refusal = refusal;
    ReportRefusal(std::move(*refusal));
  }
  return outcome;
}

GenerationSession::Outcome GenerationSession::Change() {
  Outcome outcome;
  std::lock_guard monitor(monitor_);
  if (RefusedOutside(ApplicationStateSet, "Change", outcome)) {
    return outcome;
  }
  SetActivity(SessionActivity::Changing);
  try {
    const std::int32_t reply = pod_->ExitActiveMx();
    outcome.unitAnswer = reply;
    if (reply != POD_ACK) {
      Line(PodStateResponseLine(reply));
      outcome.remoteCode = REMOTE_ERROR_USB;
    }
  } catch (const FTDIException& ex) {
    outcome.remoteCode = REMOTE_ERROR_USB;
    HandleUsbError(ex);
  }
  SetState(ApplicationStateChange, "Change");
  SetActivity(SessionActivity::None);
  return outcome;
}

// ---- Run / Stop ----

bool GenerationSession::WaitForUnitToStop() {
  const Clock::TimePoint deadline =
      options_.clock.Now() + std::chrono::milliseconds(STOP_POLL_BOUND_MS);
  bool exitSent = false;
  bool exitAcknowledged = false;
  bool unknownSeen = false;
  for (;;) {
    if (pod_->isUsbConnectionLost()) {
      return false;  // nothing the unit says can reach us
    }
    const std::uint32_t unitState = pod_->GetPodStateMx();
    NoteUnitState(unitState);
    const bool unknown = IsUnknownUnitState(unitState);
    // Only a real answer other than 12/13 says the unit stopped.
    if (!unknown && !IsGeneratingState(unitState)) {
      return true;
    }
    if (unknown) {
      if (!unknownSeen) {
        Line("Stop: no valid answer to the state query; asking again");
      }
      unknownSeen = true;
    } else {
      exitAcknowledged = false;  // an acknowledgement that the unit's state contradicts
    }
    // Without a worker nobody else sends Exit Active: stopping was asked for, so do it.
    if (!exitSent && !pod_->isWorkerAlive()) {
      exitSent = true;
      exitAcknowledged = pod_->ExitActiveMx() == POD_ACK;
      continue;
    }
    if (options_.clock.Now() >= deadline || !running_.load()) {
      return exitAcknowledged;
    }
    // The link lock is free during the pause, so the worker's own queries and its Exit Active
    // get through.
    options_.clock.SleepMs(STOP_POLL_PAUSE_MS);
  }
}

std::int32_t GenerationSession::WaitForStartPhase() {
  const Clock::TimePoint deadline =
      options_.clock.Now() + std::chrono::milliseconds(START_ANSWER_BOUND_MS);
  for (;;) {
    if (const std::optional<std::int32_t> result = pod_->StartPhaseResult()) {
      return *result;
    }
    if (options_.clock.Now() >= deadline || !running_.load()) {
      return POD_NO_REPLY;
    }
    options_.clock.SleepMs(STOP_POLL_PAUSE_MS);
  }
}

GenerationSession::StopOutcome GenerationSession::StopRunLocked() {
  doNotRestartAfterCooling_ = true;  // a stop is never followed by the automatic restart
  StopOutcome outcome;
  outcome.workerWasAlive = pod_->isWorkerAlive();
  try {
    pod_->Stop();
    outcome.stopped = WaitForUnitToStop();
  } catch (const FTDIException& ex) {
    outcome.stopped = false;
    outcome.usbError = ex.Message();
    pod_->usbConnectionLostEventExceptionFilter(ex);
  }
  // Set mode only once the unit said it stopped: until then the run state stays, with a status
  // text saying that the state is unknown, and Stop can be asked again.
  if (outcome.stopped) {
    workflow_.SetPending(PendingStop::AwaitingEnd);
    SetState(ApplicationStateSet, "Stop: the control unit stopped");
  } else {
    workflow_.SetPending(PendingStop::Unconfirmed);
    SetState(ApplicationStateRun, "Stop: not confirmed by the control unit");
  }
  return outcome;
}

std::optional<std::string> GenerationSession::StartRunLocked() {
  workflow_.SetPending(PendingStop::None);
  SetState(ApplicationStateRun, "Run");
  try {
    runSetUp_ = CurrentSetUp();
    pod_->Generate(false, true);
    ++runSerial_;
    ownRunSetUp_ = CurrentKey();
    return std::nullopt;
  } catch (const FTDIException& ex) {
    pod_->usbConnectionLostEventExceptionFilter(ex);
    SetState(ApplicationStateSet, "Run failed: " + ex.Message());
    return ex.Message();
  }
}

void GenerationSession::ReportRunEndWithoutWorker() {
  const std::uint64_t serial = runSerial_.load();
  Enqueue([this, serial] { HandleRunEnd(POD_ACK, serial); });
}

GenerationSession::Outcome GenerationSession::Start(bool fromClient) {
  Outcome outcome;
  std::unique_lock monitor(monitor_);
  const ApplicationState state = workflow_.Current();
  if (state == ApplicationStateRun && fromClient) {
    outcome.remoteCode = ConfirmForClient(true);
    return outcome;
  }
  if (state != ApplicationStateSet) {
    outcome.remoteCode =
        state == ApplicationStateRun ? REMOTE_ERROR_GENERATING : REMOTE_ERROR_STATE;
    return outcome;
  }
  if (!fromClient && workflow_.Pending() == PendingStop::AwaitingEnd) {
    // The end of the stopped run has not been reported yet; Start is not offered until then.
    Line("Run/Stop ignored: the end of the stopped run has not been reported yet");
    outcome.remoteCode = REMOTE_ERROR_STATE;
    return outcome;
  }
  if (!fromClient && coolingLeft_.load() > 0) {
    monitor.unlock();
    Post([this] { events_.Warning("Cooling down!", "Laser is cooling down! Wait a moment!"); });
    outcome.remoteCode = REMOTE_ERROR_USB;
    return outcome;
  }
  doNotRestartAfterCooling_ = false;
  SetActivity(SessionActivity::Starting);
  if (const std::optional<std::string> usbError = StartRunLocked()) {
    Line((fromClient ? "RemoteStart: " : "Run: ") + *usbError);
    SetActivity(SessionActivity::None);
    if (!fromClient) {
      Warn("USB Error", *usbError);
    }
    if (pod_->isUsbConnectionLost()) {
      podUsbConnectionLostEvent(FTDIException(4));
    }
    outcome.remoteCode = REMOTE_ERROR_USB;
    return outcome;
  }
  const std::uint64_t serial = runSerial_.load();
  // The user log's entry follows the outcome's display, so what the log says comes last.
  struct LogAfter {
    GenerationSession& session;
    std::string info;
    ~LogAfter() {
      session.Post(
          [&events = session.events_, info = std::move(info)] { events.RunStarted(info); });
    }
  } logAfter{*this, runSetUp_->generator->GetStateInformationString(NumberFormat::Current())};
  // The answer is the unit's: Enter Active acknowledged, or the unit generates.
  const std::int32_t started = WaitForStartPhase();
  outcome.unitAnswer = started;
  if (started == POD_ACK) {
    SetActivity(SessionActivity::None);
    Publish("the control unit started");
    outcome.remoteCode = REMOTE_ERROR_NONE;
    return outcome;
  }
  outcome.remoteCode = REMOTE_ERROR_USB;
  Line("START: the control unit did not start (Enter Active: " + std::to_string(started) + ")");
  if (!IsRefusalCode(started) && serial == runSerial_.load() &&
      workflow_.Current() == ApplicationStateRun) {
    // No answer within the bound: the unit may run all the same. Ask it, and either follow the
    // run or stop it, so no run goes on that nobody was told of.
    std::uint32_t unitState = POD_NO_REPLY;
    try {
      unitState = pod_->GetPodStateMx();
    } catch (const FTDIException&) {
    }
    NoteUnitState(unitState);
    if (IsGeneratingState(unitState)) {
      Line(
          "START: no acknowledgement, but the control unit reports generating; the run is watched");
      SetActivity(SessionActivity::None);
      Publish("the control unit generates");
      outcome.remoteCode = REMOTE_ERROR_NONE;
      return outcome;
    }
    Line("START: the control unit does not report generating; it is told to stop");
    doNotRestartAfterCooling_ = true;
    try {
      pod_->Stop();
    } catch (const FTDIException&) {
    }
  }
  // Refused or not started: set mode at once, so a retried START reaches the unit.
  doNotRestartAfterCooling_ = true;
  if (serial == runSerial_.load() && workflow_.Current() == ApplicationStateRun) {
    workflow_.SetPending(PendingStop::None);
    refusedRun_ = serial;
    SetState(ApplicationStateSet, RUN_REFUSED_REASON);
  }
  SetActivity(SessionActivity::None);
  monitor.unlock();
  ReportRefusal(SessionRefusal{std::nullopt, std::nullopt, started});
  return outcome;
}

GenerationSession::Outcome GenerationSession::Stop(bool fromClient) {
  Outcome outcome;
  std::unique_lock monitor(monitor_);
  if (workflow_.Current() != ApplicationStateRun) {
    doNotRestartAfterCooling_ = true;
    outcome.remoteCode = fromClient ? ConfirmForClient(false) : REMOTE_ERROR_NONE;
    // A poll that read "generating" before this stop must not adopt the run it stopped.
    workflow_.AdvanceEpoch();
    return outcome;
  }
  SetActivity(SessionActivity::Stopping);
  const StopOutcome stop = StopRunLocked();
  SetActivity(SessionActivity::None);
  monitor.unlock();
  if (stop.usbError) {
    Line("USB Error: " + *stop.usbError);
    if (pod_->isUsbConnectionLost()) {
      podUsbConnectionLostEvent(FTDIException(4));
    } else if (!fromClient) {
      Warn("USB Error", *stop.usbError);
    }
    outcome.remoteCode = REMOTE_ERROR_USB;
    return outcome;
  }
  if (!stop.stopped) {
    const std::string text =
        "The control unit still reports that it is generating, or does not answer, " +
        std::to_string(STOP_POLL_BOUND_MS / 1000) +
        " s after Stop. Check the control unit; press Stop again, or the program shows the "
        "unit's state when the poller learns it.";
    Line("Stop: " + text);
    if (!fromClient) {
      Warn("Stop", text);
    }
    outcome.remoteCode = REMOTE_ERROR_USB;
    return outcome;
  }
  if (!stop.workerWasAlive) {
    ReportRunEndWithoutWorker();
  }
  outcome.remoteCode = REMOTE_ERROR_NONE;
  return outcome;
}

// ---- End of a run ----

void GenerationSession::HandleRunEnd(std::int32_t status, std::uint64_t serial) {
  std::lock_guard monitor(monitor_);
  // The end of a run that a newer run has replaced (STOP then START) changes nothing.
  if (serial != runSerial_.load() && pod_->isWorkerAlive()) {
    return;
  }
  const bool refused = status != POD_ACK || refusedRun_ == serial;
  const bool linkLost = pod_->isUsbConnectionLost() || recovering_.load() || lossReported_.load();
  if (!refused && !linkLost && running_.load() && !coolerThread_.Alive() && runSetUp_ &&
      runSetUp_->generator->GetSpeedMode() == SpeedModeHigh) {
    // The run that ended decides, not a set-up made since.
    StartCoolingWait(CoolingSecondsOf(*runSetUp_->generator));
  }
  std::string reason(refused ? RUN_REFUSED_REASON : RUN_ENDED_REASON);
  if (workflow_.Current() == ApplicationStateRun &&
      (workflow_.Pending() == PendingStop::Unconfirmed || linkLost)) {
    // The unit has not confirmed the stop, or cannot be asked: the run state stays until the
    // poller, a later Stop or the reconnection learns the truth.
    workflow_.AdvanceEpoch();
    Publish("the worker ended; the control unit's state is not known");
    return;
  }
  if (workflow_.Pending() == PendingStop::AwaitingEnd) {
    workflow_.SetPending(PendingStop::None);
  }
  if (workflow_.Current() == ApplicationStateRun) {
    SetState(ApplicationStateSet, reason);
    if (refused) {
      refusedRun_ = serial;
      doNotRestartAfterCooling_ = true;
      ReportRefusal(SessionRefusal{std::nullopt, std::nullopt, status});
    }
  } else {
    workflow_.AdvanceEpoch();
    Publish(reason);
  }
}

// ---- Cooling wait ----

std::uint32_t GenerationSession::CoolingSecondsOf(const PulseGenerator& generator) const {
  return std::min(generator.GetCurrentCoolingTimeInSeconds(),
                  static_cast<std::uint32_t>(DEFAULT_HW_MAX_COOLING_TIME));
}

void GenerationSession::StartCoolingWait(std::uint32_t totalSeconds) {
  std::lock_guard threads(threadsMutex_);
  if (!running_.load()) {
    return;
  }
  if (coolerThread_.HasThread()) {
    coolerThread_.Join();  // not alive: ended already
  }
  coolerStop_ = std::stop_source();
  coolingLeft_ = totalSeconds;
  const std::uint64_t run = runSerial_.load();
  std::lock_guard start(threadStartMutex_);
  coolerThread_.Start("Laser cooling wait thread " + std::to_string(coolerCount_++),
                      [this, totalSeconds, run, stop = coolerStop_.get_token()] {
                        DoWaitCooling(totalSeconds, stop);
                        RestartAfterCooling(run);
                      });
}

void GenerationSession::DoWaitCooling(std::uint32_t totalSeconds, std::stop_token stop) {
  const auto going = [this, &stop] { return running_.load() && !stop.stop_requested(); };
  for (std::uint32_t remaining = totalSeconds; remaining > 0 && going(); --remaining) {
    coolingLeft_ = remaining;
    NoteStatus(Status());
    const double share =
        static_cast<double>(totalSeconds - remaining) / static_cast<double>(totalSeconds);
    const int percent = std::clamp(static_cast<int>(std::floor(share * 100.0)), 0, 100);
    Post([this, remaining, percent] { events_.CoolingTick(remaining, percent); });
    SleepWhile(1000, going);
  }
  coolingLeft_ = 0;
  eventLog_.Append("COOLED", "");
  Post([this] { events_.CoolingTick(0, 100); });
  Publish("the laser cooling wait ended");
}

void GenerationSession::RestartAfterCooling(std::uint64_t runSerial) {
  if (!running_.load() || doNotRestartAfterCooling_.load() || !autoRestartOffered_.load()) {
    return;
  }
  const bool wanted = HandOverAndWait<bool>(
                          options_.postToOwner, [this] { return questions_.RestartAfterCooling(); },
                          shutdown_.get_token())
                          .value_or(false);
  if (!wanted) {
    return;
  }
  Enqueue([this, runSerial] {
    std::unique_lock monitor(monitor_);
    // Only the run this program started, unchanged since, and never in remote mode or after a
    // stop from any path.
    if (workflow_.Current() != ApplicationStateSet || doNotRestartAfterCooling_.load() ||
        remoteMode_.load() || runSerial != runSerial_.load() || !ownRunSetUp_ ||
        *ownRunSetUp_ != CurrentKey()) {
      Line(NOT_RESTARTED_LINE);
      return;
    }
    monitor.unlock();
    Start(false);
  });
}

void GenerationSession::AttachWatchingWorker() {
  try {
    const bool keptWorker = pod_->isWorkerAlive();
    pod_->Generate(true, true);
    if (!keptWorker) {
      ++runSerial_;
    }
  } catch (const FTDIException& ex) {
    HandleUsbError(ex);
  }
}
