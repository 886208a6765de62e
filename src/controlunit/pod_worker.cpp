// Pod: the generation worker that starts the unit, watches it and stops it again.
#include <exception>
#include <string>

#include "controlunit/pod.h"
#include "threading/thread_name.h"

namespace {

constexpr std::int64_t WATCH_INTERVAL_MS = 500;
constexpr std::int64_t STARTING_WAIT_MS = 100;
constexpr std::int64_t WORKER_END_WAIT_MS = 1000;

}  // namespace

bool Pod::HasWorker() const {
  std::lock_guard lock(workerMutex_);
  return worker_.joinable();
}

bool Pod::OnWorkerThread() const {
  // Not worker_: JoinWorker moves it out before it joins, and a Generate from the worker's
  // client callback during that join must still be known as the worker's own.
  std::lock_guard lock(workerMutex_);
  return workerId_ == std::this_thread::get_id();
}

bool Pod::WorkerWatchesOnly() const {
  std::lock_guard lock(workerMutex_);
  return workerWatchOnly_;
}

std::string Pod::getWorkerName() const {
  std::lock_guard lock(workerMutex_);
  return workerName_;
}

void Pod::JoinWorker() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(workerMutex_);
    const std::thread::id self = std::this_thread::get_id();
    // The worker cannot wait for itself; it ends on its own and is joined later.
    if (worker_.joinable() && worker_.get_id() != self) {
      threads.push_back(std::move(worker_));
    }
    for (std::thread& ended : endedWorkers_) {
      if (ended.get_id() != self) {
        threads.push_back(std::move(ended));
      }
    }
    std::erase_if(endedWorkers_, [](const std::thread& t) { return !t.joinable(); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

std::string Pod::NextWorkerName() {
  const std::optional<FTDIDevInfo> device = getLastDevice();
  return device ? "PodControl poller thread for " + device->ToString()
                : std::string("PodControl poller thread");
}

void Pod::StartWorkerLocked(std::string name, bool watchOnly) {
  if (worker_.joinable()) {
    endedWorkers_.push_back(std::move(worker_));  // reaped by the next JoinWorker
  }
  workerName_ = std::move(name);
  workerWatchOnly_ = watchOnly;
  workerCloseEpoch_ = closeEpoch_;
  workerBornClosing_ = closing_;
  startPhaseResult_ = START_PHASE_PENDING;
  running_ = true;
  workerAlive_ = true;
  try {
    worker_ = std::thread([this] { DoGenerate(); });
    workerId_ = worker_.get_id();  // before the worker can ask: it needs workerMutex_ for that
  } catch (...) {
    workerId_ = {};
    running_ = false;
    starting_ = false;
    workerAlive_ = false;
    throw;
  }
}

void Pod::Generate(bool podPollerStarted, bool bAllowRunningWorkerThread) {
  if (OnWorkerThread()) {
    GenerateOnWorkerThread(podPollerStarted, bAllowRunningWorkerThread);
    return;
  }
  logMsg("");
  logMsg("Generate");
  std::unique_lock serial(generateMutex_, std::try_to_lock);
  if (!serial.owns_lock()) {
    logMsg("Generate waits for the Generate of another thread");
    serial.lock();
  }
  bool markedStarting = false;
  if (bAllowRunningWorkerThread) {
    if (!podPollerStarted) {
      Stop();
      starting_ = true;
      markedStarting = true;
    }
  }
  std::int64_t waitedMs = 0;
  // Alive is enough: a worker that UninitializeMx is joining has left worker_ already.
  while (isWorkerAlive()) {
    if (podPollerStarted) {
      return;  // the running worker stays; no second one
    }
    Stop();
    if (!isWorkerAlive()) {
      logMsg("worker_ Died");
      break;
    }
    if (waitedMs >= GENERATE_WAIT_LIMIT_MS) {
      // The old worker's client callback may wait for something our caller holds; waiting on
      // would never end. Report it the way every caller already handles a failed USB call.
      if (markedStarting) {
        starting_ = false;
      }
      logMsg("Generate: the previous worker did not end within " +
             std::to_string(GENERATE_WAIT_LIMIT_MS) + " ms");
      // The link itself works: this must not mark it lost.
      throw FTDIException(static_cast<std::int32_t>(FT_OTHER_ERROR), true);
    }
    logMsg("worker_ Is Alive");
    clock_.SleepMs(WORKER_END_WAIT_MS);
    waitedMs += WORKER_END_WAIT_MS;
  }
  JoinWorker();  // the previous worker has ended (client call included); reap it
  if (!bAllowRunningWorkerThread) {
    return;
  }
  std::string name = NextWorkerName();
  std::lock_guard lock(workerMutex_);
  StartWorkerLocked(std::move(name), podPollerStarted);
}

void Pod::GenerateOnWorkerThread(bool podPollerStarted, bool bAllowRunningWorkerThread) {
  logMsg("");
  logMsg("Generate");
  if (!podPollerStarted) {
    running_ = false;  // as Stop() would; this worker is ending anyway
  }
  if (!bAllowRunningWorkerThread) {
    return;
  }
  bool deferred = false;
  {
    std::lock_guard lock(workerMutex_);
    if (!closing_) {
      deferredStart_ = podPollerStarted;
      deferred = true;
    }
  }
  logMsg(deferred ? "Generate on the worker thread: the new worker starts when this one ends"
                  : "Generate on the worker thread while closing: no new worker");
}

void Pod::StartDeferredWorker() {
  bool wanted = false;
  {
    std::lock_guard lock(workerMutex_);
    wanted = deferredStart_.has_value() && !closing_;
  }
  // The name needs the link lock, which is never taken while workerMutex_ is held.
  std::string name = wanted ? NextWorkerName() : std::string();
  std::lock_guard lock(workerMutex_);
  if (!deferredStart_ || closing_) {
    deferredStart_.reset();
    workerId_ = {};
    workerAlive_ = false;
    return;
  }
  const bool podPollerStarted = *deferredStart_;
  deferredStart_.reset();
  if (!podPollerStarted) {
    starting_ = true;
  }
  try {
    // This thread's handle moves to endedWorkers_.
    StartWorkerLocked(std::move(name), podPollerStarted);
  } catch (...) {
    // No thread for the new worker: this one simply ends (workerAlive_ is clear).
  }
}

void Pod::Stop() {
  while (starting_ && running_) {
    logMsg("WAITING starting_");
    clock_.SleepMs(STARTING_WAIT_MS);
  }
  logMsg("Stop");
  if (!HasWorker()) {
    logMsg("Stop worker_ == NULL");
    return;
  }
  if (isWorkerAlive()) {
    logMsg("");
    logMsg("Stopping generation thread running_ -> false");
    running_ = false;
  } else {
    running_ = false;
    logMsg("");
    logMsg("Generation thread already stopped");
  }
}

void Pod::DoGenerate() {
  SetCurrentThreadName(getWorkerName());
  std::int32_t result = POD_NO_REPLY;
  try {
    result = StartPhase();
    startPhaseResult_ = result;
    if (result == POD_ACK) {
      WatchPhase();
    } else if (result == POD_NAK_COOLING) {
      logMsg("Pod is cooling down");
    } else {
      logMsg("DoGenerate failed, state response: " + std::to_string(result));
    }
  } catch (const FTDIException& ex) {
    HandleWorkerUsbError(ex, true);
  } catch (const std::exception& ex) {
    // Not a USB status (e.g. the library could not be loaded): the run cannot go on, and an
    // exception must not leave the thread.
    running_ = false;
    starting_ = false;
    podGenerating_ = false;
    logMsg(std::string("DoGenerate error ") + ex.what());
  }
  if (startPhaseResult_ == START_PHASE_PENDING) {
    startPhaseResult_ = result;  // the start phase failed
  }
  FinishPhase();
  PodClient client;
  {
    std::lock_guard lock(clientMutex_);
    client = client_;
  }
  if (client) {
    try {
      client(result);
    } catch (const std::exception& ex) {
      logMsg(std::string("DoGenerate client error ") + ex.what());
    }
  }
  logMsg("Exit DoGenerate Thread");
  StartDeferredWorker();  // clears workerAlive_ unless a new worker takes over
}

bool Pod::WorkerSeesClosing() const {
  return closing_ || workerBornClosing_ || closeEpoch_ != workerCloseEpoch_;
}

std::int32_t Pod::StartPhase() {
  podGenerating_ = false;
  std::int32_t result = POD_NO_REPLY;
  // Held across the query and the command, so that closing cannot begin in between.
  std::lock_guard link(mutex_);
  const std::uint32_t state = GetPodStateMx();
  if (IsGeneratingState(state)) {
    podGenerating_ = true;  // already running: adopt it, send nothing
    result = POD_ACK;
  } else if (WorkerWatchesOnly()) {
    result = POD_ACK;
  } else if (WorkerSeesClosing()) {
    logMsg("DoGenerate: the link is closing, no enter active");
  } else {
    result = EnterActiveMx();
    // Without a valid acknowledgement the command may still have been carried out: the unit's
    // state decides. While it stays unknown the worker ends, and its finish phase sends Exit
    // Active rather than leave a unit that may fire unwatched.
    for (int asked = 0; (result == POD_NO_REPLY || result == POD_WRITE_FAILED) &&
                        asked < WATCH_UNKNOWN_STATE_LIMIT;
         ++asked) {
      const std::uint32_t after = GetPodStateMx();
      if (IsGeneratingState(after)) {
        logMsg("Enter Active not acknowledged, but the unit generates");
        result = POD_ACK;
      } else if (after != POD_NO_REPLY && after != POD_WRITE_FAILED) {
        logMsg("Enter Active not acknowledged and the unit is idle");
        break;
      } else if (asked + 1 == WATCH_UNKNOWN_STATE_LIMIT) {
        podGenerating_ = true;
      }
    }
  }
  starting_ = false;
  return result;
}

void Pod::WatchPhase() {
  podGenerating_ = true;
  clock_.SleepMs(WATCH_INTERVAL_MS);
  int unknownInARow = 0;
  while (running_) {
    const std::uint32_t state = GetPodStateMx();
    if (IsGeneratingState(state)) {
      unknownInARow = 0;
    } else if (state == POD_NO_REPLY || state == POD_WRITE_FAILED) {
      // No valid reply is no news: the laser may still fire. Ask again; a unit that stays
      // silent is a lost link.
      logMsg("POD STATE unknown: no valid reply");
      if (++unknownInARow >= WATCH_UNKNOWN_STATE_LIMIT) {
        logMsg("POD STATE unknown " + std::to_string(unknownInARow) + " times in a row");
        HandleWorkerUsbError(FTDIException(static_cast<std::int32_t>(FT_IO_ERROR)), true);
        break;
      }
    } else {
      podGenerating_ = false;
      running_ = false;
      logMsg("POD Stopped itself");
      break;
    }
    clock_.SleepMs(WATCH_INTERVAL_MS);
  }
}

void Pod::FinishPhase() {
  if (!podGenerating_) {
    return;
  }
  try {
    // Held across the query and the command, so that closing cannot begin in between.
    std::lock_guard link(mutex_);
    if (WorkerSeesClosing()) {
      logMsg("Closing: the unit is left generating");
      return;
    }
    // A unit that went idle on its own in the meantime needs nothing more. One whose answer
    // was lost may still be firing, so it is told to stop all the same.
    const std::uint32_t state = GetPodStateMx();
    if (IsGeneratingState(state) || state == POD_NO_REPLY || state == POD_WRITE_FAILED) {
      ExitActiveMx();  // its result does not change how the worker ends
      podGenerating_ = false;
      logMsg("Pod Stopped");
    }
  } catch (const FTDIException& ex) {
    HandleWorkerUsbError(ex, false);
  } catch (const std::exception& ex) {
    podGenerating_ = false;
    logMsg(std::string("DoGenerate error ") + ex.what());
  }
}

void Pod::HandleWorkerUsbError(const FTDIException& ex, bool clearStartFlags) {
  const bool lost = usbConnectionLostEventExceptionFilter(ex);
  if (clearStartFlags) {
    running_ = false;
    starting_ = false;
  }
  podGenerating_ = false;
  logMsg("USB Error" + ex.Message());
  invokeUsbConnectionLostEvent(lost, ex);
}
