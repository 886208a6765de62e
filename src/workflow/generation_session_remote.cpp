// GenerationSession: remote mode, the remote-control server's requests and a client's LOAD.
//
// A client's request runs on the listener thread and waits for the session (its monitor), never
// for the owner's thread: a dialog the operator left open delays no client.

#include <filesystem>

#include "config/config_result.h"
#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "generator/pulse_generator.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "remote/remote_codes.h"
#include "remote/remote_server.h"
#include "remote/tcp_port.h"
#include "workflow/generation_session.h"

namespace {

// Set by Listen while the server opens its port: the server's reason for a failure arrives
// through AppendText on the same thread.
thread_local std::string* listenFailure = nullptr;

}  // namespace

// ---- Remote mode ----

void GenerationSession::RequestRemoteMode(bool on, const PulsePattern& pattern,
                                          const PulseGenerator& generator) {
  SessionSetUp setUp = MakeSetUp(pattern, generator);
  Enqueue([this, on, setUp = std::move(setUp)] {
    if (on) {
      SwitchRemoteModeOn(setUp, false);
    } else {
      SwitchRemoteModeOff();
    }
  });
}

void GenerationSession::RequestRemoteModeUnattended(const PulsePattern& pattern,
                                                    const PulseGenerator& generator) {
  SessionSetUp setUp = MakeSetUp(pattern, generator);
  Enqueue([this, setUp = std::move(setUp)] { SwitchRemoteModeOn(setUp, true); });
}

void GenerationSession::SwitchRemoteModeOn(const SessionSetUp& editorSetUp,
                                           bool changeModeAllowed) {
  if (remoteMode_.load()) {
    return;
  }
  if (!options_.remoteAllowed) {
    Post(
        [this] { events_.RemoteModeFailed("the configuration does not allow remote management"); });
    return;
  }
  // Nothing goes to a unit the operator's Set would refuse.
  if (RefusedWithoutUnit("Remote Mode")) {
    Line("Remote mode stays off: no control unit with the configured id is connected");
    Post([this] { events_.RemoteModeFailed(""); });
    return;
  }
  if (workflow_.Current() != ApplicationStateChange) {
    // Remote mode starts from change mode, with the operator's pattern set up for the client.
    Post([this] { events_.RemoteModeFailed(""); });
    return;
  }
  Set(editorSetUp);
  const ApplicationState state = workflow_.Current();
  if (state == ApplicationStateChange && !changeModeAllowed) {
    Post([this] { events_.RemoteModeFailed(""); });
    return;
  }
  std::string failure;
  remoteMode_ = true;
  if (!Listen(failure)) {
    remoteMode_ = false;
    if (state == ApplicationStateSet) {
      Change();  // back where the switch began
    }
    Publish("remote mode could not be switched on");
    Post([this, failure] {
      events_.RemoteModeFailed(failure.empty() ? "The remote-control port cannot be opened."
                                               : failure);
    });
    return;
  }
  if (state == ApplicationStateChange) {
    // Nobody is there to fix the pattern the unit came with, and a client's LOAD sets up a run
    // from change mode as well: serve in change mode rather than not at all.
    Line(
        "KORVENT_REMOTE_MODE=on: the pattern shown cannot be set; remote mode is on in change "
        "mode (a client's LOAD sets up a run)");
  }
  Publish("remote mode on");
}

void GenerationSession::SwitchRemoteModeOff() {
  if (!remoteMode_.load()) {
    Publish("remote mode off");
    return;
  }
  StopListen();
  remoteMode_ = false;
  // Switching off never starts or stops the unit: a run goes on under the operator's Stop; a
  // set-up waiting for a client's START is taken back to change mode without Change's Exit
  // Active, which would stop a run started at the unit that the poller has not seen yet.
  {
    std::lock_guard monitor(monitor_);
    if (workflow_.Current() == ApplicationStateSet) {
      SetState(ApplicationStateChange, "remote mode off");
    }
  }
  Publish("remote mode off");
}

bool GenerationSession::Listen(std::string& failure) {
  std::lock_guard lock(listenMutex_);
  if (!remoteServer_) {
    remoteServer_ = std::make_unique<RemoteServer>(*this, clientRequests_.get());
    remoteServer_->SetConnectionEnded(
        [this](const RemoteClientId& client) { ClientGone(client); });
  }
  remoteServer_->SetAccess(AccessOfPorts());
  if (remoteIdleTimeout_.count() > 0) {
    remoteServer_->SetIdleTimeout(remoteIdleTimeout_);
  }
  listenFailure = &failure;
  const bool listening = remoteServer_->Listen(options_.remotePort);
  listenFailure = nullptr;
  return listening;
}

void GenerationSession::StopListen() {
  std::lock_guard lock(listenMutex_);
  if (remoteServer_) {
    remoteServer_->StopListen();
  }
}

std::uint16_t GenerationSession::RemotePort() const {
  std::lock_guard lock(listenMutex_);
  return remoteServer_ ? remoteServer_->BoundPort() : 0;
}

void GenerationSession::AppendText(std::string_view text) {
  if (listenFailure != nullptr) {
    *listenFailure = std::string(text);
  }
  Line(text, MessageKind::Remote);
}

// ---- The server's requests (listener thread) ----

int GenerationSession::ConfirmForClient(bool start) {
  // monitor_ is held by the caller. The unit is asked now, never answered for from an earlier
  // answer: since then it may have been started or stopped at the unit.
  bool lost = false;
  {
    std::lock_guard lock(statusMutex_);
    lost = linkGivenUp_;
  }
  if (lost || pod_->isUsbConnectionLost() || recovering_.load()) {
    Line(start ? "START: the USB link is lost; the control unit's state is unknown"
               : "STOP: the USB link is lost; the control unit's state is unknown");
    return REMOTE_ERROR_USB;
  }
  try {
    if (!start) {
      // A unit started at the unit and not adopted yet is stopped, as the client asked.
      if (WaitForUnitToStop()) {
        return REMOTE_ERROR_NONE;
      }
    } else {
      const std::uint32_t unitState = pod_->GetPodStateMx();
      NoteUnitState(unitState);
      if (IsGeneratingState(unitState)) {
        return REMOTE_ERROR_NONE;
      }
    }
  } catch (const FTDIException& ex) {
    pod_->usbConnectionLostEventExceptionFilter(ex);
  }
  Line(start ? "START: the control unit does not report generating"
             : "STOP: the control unit has not confirmed that it is idle");
  return REMOTE_ERROR_USB;
}

int GenerationSession::RemoteStartWithDelegate(bool start, std::stop_token /*stop*/) {
  return start ? StartForClient().remoteCode : Stop(true).remoteCode;
}

int GenerationSession::RemoteChangeStateWithDelegate(AppStateCont requested,
                                                     std::stop_token /*stop*/) {
  const ApplicationState wanted = requested.get_State();
  std::lock_guard monitor(monitor_);
  const std::optional<RemoteLoadTicket> load = std::exchange(remoteLoad_, std::nullopt);
  std::uint64_t revision = 0;
  {
    std::lock_guard lock(setUpMutex_);
    revision = revision_;
  }
  const bool clientFileReplaced = load && (load->skipped || load->revision != revision);
  if (wanted == ApplicationStateSet &&
      (clientFileReplaced || workflow_.Current() == ApplicationStateRun)) {
    // The unit ran after the server accepted the client's LOAD (started at the unit and adopted
    // by the poller): the set-up is the unit's, not the client's file.
    return REMOTE_ERROR_GENERATING;
  }
  if (wanted == ApplicationStateChange && workflow_.Current() == ApplicationStateSet) {
    return Change().remoteCode;
  }
  if (wanted == ApplicationStateSet && workflow_.Current() == ApplicationStateChange) {
    return Set(std::nullopt).remoteCode;
  }
  return REMOTE_ERROR_NONE;
}

int GenerationSession::RemoteLoadFileWithDelegate(const std::string& path,
                                                  std::stop_token /*stop*/) {
  if (path.empty()) {
    return REMOTE_ERROR_FAILURE;
  }
  std::lock_guard monitor(monitor_);
  if (workflow_.Current() == ApplicationStateRun) {
    // The unit started after the server accepted the LOAD: the set-up stays what the unit runs,
    // and the Set that follows answers REMOTE_ERROR_GENERATING.
    std::lock_guard lock(setUpMutex_);
    remoteLoad_ = RemoteLoadTicket{true, revision_};
    return APP_CFG_ERROR_NONE;
  }
  const int result = Load(path);
  remoteLoad_.reset();
  if (result == APP_CFG_ERROR_NONE) {
    std::lock_guard lock(setUpMutex_);
    remoteLoad_ = RemoteLoadTicket{false, revision_};
  }
  return result;
}

int GenerationSession::Load(const std::string& path) {
  std::lock_guard monitor(monitor_);
  const NumberFormat format = NumberFormat::Current();
  PulseGenerator generator(*generator_);
  const SettingsFileLoad load = SettingsFile::RemoteLoad(
      std::filesystem::path(path),
      [&generator, &format](pugi::xml_node node, std::string* failure) {
        return generator.ReadSettings(node, format, failure);
      },
      format);
  if (load.reportToMessageWindow) {
    Line("");
    Line(load.failure);
  }
  if (load.result != APP_CFG_ERROR_NONE || !load.pattern) {
    return load.result == APP_CFG_ERROR_NONE ? APP_CFG_ERROR_INVALID : load.result;
  }
  // Reading the generator section starts from the generator's defaults, which have no
  // installation cooling time.
  generator.SetSettingCoolingTimeInSeconds(
      options_.coolingTimeSeconds > 0 ? options_.coolingTimeSeconds
                                      : static_cast<std::uint32_t>(DEFAULT_SAFE_COOLING_TIME));
  HoldLaserVoltages();
  MakeCurrentLocked(MakeSetUp(*load.pattern, generator));
  Post([this, setUp = CurrentSetUp()] { events_.SetUpAdopted(setUp, true); });
  return APP_CFG_ERROR_NONE;
}

// ---- A client's STATUS (listener thread) ----

RemoteStatus GenerationSession::GetRemoteStatus() const {
  constexpr std::uint32_t MAX_COOLING_SECONDS = 0xFFFF;
  const SessionStatus status = Status();
  const std::uint32_t cooling = status.coolingSecondsLeft < MAX_COOLING_SECONDS
                                    ? status.coolingSecondsLeft
                                    : MAX_COOLING_SECONDS;
  return RemoteStatus{RunStateOf(status), static_cast<std::uint16_t>(cooling),
                      static_cast<std::uint32_t>(status.settingsRevision), status.unitIdMatches};
}
