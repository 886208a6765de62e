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

std::string Pod::getWorkerName() const {
  std::lock_guard lock(workerMutex_);
  return workerName_;
}

void Pod::JoinWorker() {
  std::thread worker;
  {
    std::lock_guard lock(workerMutex_);
    // The worker cannot wait for itself; it ends on its own and is joined later.
    if (!worker_.joinable() || worker_.get_id() == std::this_thread::get_id()) {
      return;
    }
    worker = std::move(worker_);
  }
  worker.join();
}

void Pod::Generate(bool podPollerStarted, bool bAllowRunningWorkerThread) {
  podPollerStarted_ = podPollerStarted;
  logMsg("");
  logMsg("Generate");
  if (bAllowRunningWorkerThread) {
    if (!podPollerStarted) {
      Stop();
    }
    if (!podPollerStarted_) {
      starting_ = true;
    }
  }
  while (HasWorker() && isWorkerAlive()) {
    if (podPollerStarted) {
      return;  // the running worker stays; no second one
    }
    Stop();
    if (!isWorkerAlive()) {
      logMsg("worker_ Died");
      break;
    }
    logMsg("worker_ Is Alive");
    clock_.SleepMs(WORKER_END_WAIT_MS);
  }
  JoinWorker();  // the previous worker has ended (client call included); reap it
  if (!bAllowRunningWorkerThread) {
    return;
  }
  const std::optional<FTDIDevInfo> device = getLastDevice();
  std::string name = device ? "PodControl poller thread for " + device->ToString()
                            : std::string("PodControl poller thread");
  std::lock_guard lock(workerMutex_);
  workerName_ = std::move(name);
  running_ = true;
  workerAlive_ = true;
  try {
    worker_ = std::thread([this] { DoGenerate(); });
  } catch (...) {
    running_ = false;
    starting_ = false;
    workerAlive_ = false;
    throw;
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
  workerAlive_ = false;
}

std::int32_t Pod::StartPhase() {
  podGenerating_ = false;
  std::int32_t result = POD_NO_REPLY;
  const std::uint32_t state = GetPodStateMx();
  if (IsGeneratingState(state)) {
    podGenerating_ = true;  // already running: adopt it, send nothing
    result = POD_ACK;
  } else if (podPollerStarted_) {
    result = POD_ACK;
  } else {
    result = EnterActiveMx();
  }
  starting_ = false;
  return result;
}

void Pod::WatchPhase() {
  podGenerating_ = true;
  clock_.SleepMs(WATCH_INTERVAL_MS);
  while (running_) {
    const std::uint32_t state = GetPodStateMx();
    if (!IsGeneratingState(state)) {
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
    // A unit that went idle on its own in the meantime needs nothing more.
    if (IsGeneratingState(GetPodStateMx())) {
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
