// GenerationSession: its thread and queue, the snapshot and the events, the start-up steps and
// the shutdown.

#include "workflow/generation_session.h"

#include <algorithm>

#include "controlunit/ftdi_exception.h"
#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "generator/pulse_generator.h"
#include "pattern/constants.h"
#include "remote/instrument_server.h"
#include "remote/remote_server.h"
#include "workflow/run_state.h"

namespace {

// Slice of the session's sleeps, so that shutting down ends them quickly.
constexpr int SLEEP_SLICE_MS = 50;

}  // namespace

GenerationSession::GenerationSession(Options options, ISessionEvents& events,
                                     ISessionQuestions& questions)
    : options_(std::move(options)),
      events_(events),
      questions_(questions),
      workflow_([this](const std::string& line) { Line(line); }) {
  pod_ = std::make_unique<Pod>(this, options_.podLogger, options_.usb, options_.clock);
  pod_->SetClient([this](std::int32_t status) {
    // On the worker's thread: queued, so the worker never waits for the session.
    const std::uint64_t serial = runSerial_.load();
    Enqueue([this, status, serial] { HandleRunEnd(status, serial); });
  });
  generator_ = std::make_unique<PulseGenerator>(pod_.get(), options_.maxHighSpeedSeconds,
                                                options_.generatorLogger);
  generator_->SetSettingCoolingTimeInSeconds(
      options_.coolingTimeSeconds > 0 ? options_.coolingTimeSeconds
                                      : static_cast<std::uint32_t>(DEFAULT_SAFE_COOLING_TIME));
  // Copies the generator, so the cooling time has to be set on it before this line. This set-up
  // has revision 0; the next one, made current through MakeCurrentLocked, gets 1.
  current_ = MakeSetUp(PulsePattern::CreateDefault(NUM_CHANNELS), *generator_);
  clientRequests_ = std::make_unique<ClientRequestQueue>();
  // Started last, because QueueLoop runs at once and its work uses the members built above.
  queueThread_ = std::jthread([this](std::stop_token stop) { QueueLoop(stop); });
}

// Shutdown runs first, while pod_ and the servers still exist for the threads it ends. The
// worker's callback captures this and is removed before the link is closed.
GenerationSession::~GenerationSession() {
  Shutdown();
  pod_->SetClient({});
  pod_->UninitializeMx();
  instrumentServer_.reset();
  remoteServer_.reset();
}

// ---- Lines, events, snapshot ----

void GenerationSession::Line(std::string_view text, MessageKind kind) {
  // Goes straight to events_ on the caller's thread, which is the session's own when QueueLoop
  // reports an exception; Post hands its work to the owner instead.
  events_.MessageLine(text, kind);
}

void GenerationSession::Post(std::function<void()> work) {
  // Work is dropped silently when there is no owner to post to or once Shutdown has cleared
  // running_.
  if (options_.postToOwner && running_.load()) {
    options_.postToOwner(std::move(work));
  }
}

SessionStatus GenerationSession::Status() const {
  SessionStatus status;
  status.state = workflow_.Current();
  status.pendingStop = workflow_.Pending();
  status.remoteMode = remoteMode_.load();
  status.coolingSecondsLeft = coolingLeft_.load();
  status.linkOpen = pod_->isDeviceOpen() && !pod_->isUsbConnectionLost();
  {
    // monitor_ is not taken here, and the two mutexes are held one after the other, so the fields
    // may stem from slightly different moments.
    std::lock_guard lock(statusMutex_);
    status.activity = activity_;
    status.unitId = unitId_;
    status.unitIdMatches = unitIdMatches_;
    status.lastUnitState = lastUnitState_;
    status.linkLost = linkGivenUp_ || recovering_.load() || pod_->isUsbConnectionLost();
  }
  {
    std::lock_guard lock(setUpMutex_);
    status.settingsRevision = revision_ + operatorEdits_.load();
  }
  return status;
}

void GenerationSession::Publish(std::string_view reason) {
  const SessionStatus status = Status();
  // The reason is copied, since the view may point at text that is gone by the time the owner runs
  // this.
  Post([this, status, reason = std::string(reason)] { events_.StateChanged(status, reason); });
  NoteStatus(status);
}

void GenerationSession::NoteStatus(const SessionStatus& status) {
  const RunState now = RunStateOf(status);
  // exchange compares and stores in one step: of two threads that publish the same new run state,
  // only one appends the event.
  if (lastRunState_.exchange(now) != now) {
    eventLog_.Append("STATE", std::string(RunStateText(now)));
    return;
  }
  eventLog_.NotifyChanged();
}

// Counts in operatorEdits_ and leaves revision_ alone: the settings revision in Status grows,
// while CurrentKey stays the same.
void GenerationSession::NoteOperatorEdit() {
  ++operatorEdits_;
  eventLog_.Append("SETTINGS", std::to_string(Status().settingsRevision));
}

void GenerationSession::SetState(ApplicationState state, std::string_view reason) {
  std::lock_guard monitor(monitor_);
  workflow_.Set(state, reason);
  Publish(reason);
}

void GenerationSession::SetActivity(SessionActivity activity) {
  {
    std::lock_guard lock(statusMutex_);
    if (activity_ == activity) {
      return;
    }
    activity_ = activity;
  }
  // Outside the block above, because Publish calls Status, which locks statusMutex_ itself; a
  // std::mutex must not be locked twice by one thread.
  Publish(activity == SessionActivity::None ? "done" : ActivityText(activity));
}

void GenerationSession::NoteUnitState(std::uint32_t unitState) {
  if (IsUnknownUnitState(unitState)) {
    return;
  }
  std::lock_guard lock(statusMutex_);
  lastUnitState_ = unitState;
}

void GenerationSession::Warn(const std::string& title, const std::string& text) {
  if (remoteMode_.load()) {
    Line(title + ": " + text);
    return;
  }
  Post([this, title, text] { events_.Warning(title, text); });
}

void GenerationSession::SleepWhile(int milliseconds, const std::function<bool()>& keepGoing) {
  // keepGoing is asked before each slice: 120 ms is slept as 50, 50 and 20 ms, and a false answer
  // skips the rest.
  for (int slept = 0; slept < milliseconds && keepGoing(); slept += SLEEP_SLICE_MS) {
    options_.clock.SleepMs(std::min(SLEEP_SLICE_MS, milliseconds - slept));
  }
}

bool GenerationSession::ShownStateHolds(std::string_view button, ApplicationState shownState) {
  if (workflow_.ClickMatches(button, shownState)) {
    return true;
  }
  // Sends the real state back, so that the owner can correct buttons drawn for another one.
  Publish("a click for a state that no longer holds");
  return false;
}

// ---- Set-ups ----

SessionSetUp GenerationSession::MakeSetUp(const PulsePattern& pattern,
                                          const PulseGenerator& generator) {
  SessionSetUp setUp{pattern, std::make_shared<const PulseGenerator>(generator), 0};
  return setUp;
}

void GenerationSession::MakeCurrentLocked(SessionSetUp setUp) {
  std::uint64_t revision = 0;
  {
    std::lock_guard lock(setUpMutex_);
    // The set-up carries the bare revision_, the event the sum with the operator's edits: when
    // revision_ goes from 4 to 5 after 2 edits, the set-up gets 5 and SETTINGS reports 7.
    setUp.revision = ++revision_;
    current_ = std::move(setUp);
    revision = revision_ + operatorEdits_.load();
  }
  eventLog_.Append("SETTINGS", std::to_string(revision));
}

SessionSetUp GenerationSession::CurrentSetUp() const {
  std::lock_guard lock(setUpMutex_);
  return current_;
}

GenerationSession::SetUpKey GenerationSession::CurrentKey() const {
  std::lock_guard lock(setUpMutex_);
  return SetUpKey{revision_, setSerial_};
}

void GenerationSession::UseSetUp(const PulsePattern& pattern, const PulseGenerator& generator) {
  std::lock_guard monitor(monitor_);
  MakeCurrentLocked(MakeSetUp(pattern, generator));
}

void GenerationSession::SetLaserPowerRanges(const std::array<LaserPowerRange, 4>& ranges) {
  std::lock_guard lock(setUpMutex_);
  laserPowerRanges_ = ranges;
}

void GenerationSession::HoldLaserVoltages() {
  std::array<LaserPowerRange, 4> ranges;
  {
    std::lock_guard lock(setUpMutex_);
    ranges = laserPowerRanges_;
  }
  for (std::uint32_t slot = 0; slot < ranges.size(); ++slot) {
    // What a power box cannot show never goes to the unit.
    if (const std::optional<std::string> line = HoldLaserVoltage(slot, ranges[slot])) {
      Line(*line);
    }
  }
}

void GenerationSession::SetUnitId(std::int32_t id, bool matches) {
  std::lock_guard lock(statusMutex_);
  unitId_ = id;
  unitIdMatches_ = matches;
}

// ---- Start-up ----

std::optional<SessionSetUp> GenerationSession::AdoptUnitAtStartup() {
  std::lock_guard monitor(monitor_);
  if (!pod_->isDeviceOpen()) {
    return std::nullopt;
  }
  bool readSuccess = false;
  const std::optional<SignalBuffer> buffer = pod_->ReadSettingsMx(readSuccess);
  if (!readSuccess || !buffer) {
    return std::nullopt;
  }
  std::optional<SessionSetUp> adopted;
  PulsePattern imported = generator_->ImportPulsePattern(*buffer);
  // An import without channels leaves the current set-up in place and returns nothing, yet the
  // unit's state is still read below: an empty result does not mean an idle unit.
  if (imported.GetChannelCount() > 0) {
    MakeCurrentLocked(MakeSetUp(imported, *generator_));
    adopted = CurrentSetUp();
  }
  const std::uint32_t unitState = pod_->GetPodStateMx();
  NoteUnitState(unitState);
  if (IsGeneratingState(unitState)) {
    Line(unitState == static_cast<std::uint32_t>(State_Response_Active)
             ? "POD in State_Response_Active"
             : "POD in State_Response_Pulsing");
    SetState(ApplicationStateRun, "the control unit generates at start-up");
    // Watch only: a run that ended between the state query and the worker's first look must
    // not be started again by an Enter Active nobody asked for.
    pod_->Generate(true, true);
    ++runSerial_;
  } else {
    Line("POD in idle state");
  }
  return adopted;
}

void GenerationSession::Begin() {
  StartPoller();
  Publish("start-up");
  OpenInstrumentPort();
}

// ---- The session's thread ----

void GenerationSession::Enqueue(std::function<void()> work) {
  {
    std::lock_guard lock(queueMutex_);
    // Tested under queueMutex_: Shutdown clears running_ before it locks the queue, so work that
    // still gets in does so before the queue is cleared.
    if (!running_.load()) {
      return;
    }
    queue_.push_back(std::move(work));
    ++queuedCount_;
  }
  queueChanged_.notify_all();
}

void GenerationSession::QueueLoop(std::stop_token stop) {
  std::unique_lock lock(queueMutex_);
  for (;;) {
    queueChanged_.wait(lock, [&] { return stop.stop_requested() || !queue_.empty(); });
    if (stop.stop_requested()) {
      return;
    }
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // An exception leaving the thread function would terminate the program. Work that threw a
    // std::exception still counts as done, so WaitForQueue is not held up by it.
    try {
      work();
    } catch (const std::exception& error) {
      Line(std::string("Session: ") + error.what());
    }
    lock.lock();
    ++doneCount_;
    queueChanged_.notify_all();
  }
}

bool GenerationSession::WaitForQueue(std::chrono::milliseconds bound) {
  std::unique_lock lock(queueMutex_);
  // Fixed at the call: with 7 queued and 5 done it waits for the 7th, whatever is queued later.
  // Work that Shutdown clears never counts as done, so running_ turning false also ends the wait,
  // with true. On the session's own thread the call would wait for itself until the bound.
  const std::uint64_t target = queuedCount_;
  return queueChanged_.wait_for(lock, bound, [&] { return doneCount_ >= target || !running_; });
}

// ---- Shutdown ----

void GenerationSession::Shutdown() {
  // Only the first call goes on; the destructor's call after an explicit Shutdown returns here.
  if (!running_.exchange(false)) {
    return;
  }
  shutdown_.request_stop();
  {
    std::lock_guard threads(threadsMutex_);
    coolerStop_.request_stop();
    pollerStop_.request_stop();
  }
  StopListen();
  CloseInstrumentPort();
  // A client's request under way ends by the bounds of its waits for the unit.
  clientRequests_->Stop();
  {
    std::lock_guard lock(queueMutex_);
    // Work not yet begun is dropped; the piece under way is finished, as the join below has no
    // time limit.
    queue_.clear();
  }
  if (queueThread_.joinable()) {
    queueThread_.request_stop();
    queueChanged_.notify_all();
    queueThread_.join();
  }
  queueChanged_.notify_all();
  // Each thread gets its own bound of 5000 ms, so the three waits below can add up to about 15 s.
  const auto join = [](TimedThread& thread) {
    if (thread.HasThread() &&
        !thread.JoinFor(std::chrono::milliseconds(SHUTDOWN_JOIN_TIMEOUT_MS))) {
      thread.Forget();
    }
  };
  {
    std::lock_guard threads(threadsMutex_);
    join(pollerThread_);
    join(coolerThread_);
  }
  join(recoveryThread_);
}
