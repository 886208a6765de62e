// GenerationSession: the instrument port, what its clients read and what their LOAD, STARt and
// STOP do. Readers answer from the snapshot on the port's network thread; LOAD, STARt and STOP
// run on the clients' request thread and wait for the session's monitor, never for the owner.

#include <utility>

#include "config/config_result.h"
#include "controlunit/pod_codes.h"
#include "generator/pulse_generator.h"
#include "pattern/constants.h"
#include "pattern/decimal.h"
#include "pattern/number_format.h"
#include "pattern/pulse_pattern.h"
#include "pattern/settings_file.h"
#include "pattern/sha256.h"
#include "pattern/violation_catalogue.h"
#include "remote/instrument_server.h"
#include "remote/peer_filter.h"
#include "remote/remote_codes.h"
#include "workflow/generation_session.h"
#include "workflow/run_state.h"

namespace {

// A limit as the configuration writes it: the shortest decimal that reads back the same.
std::string LimitText(double value) {
  // When no Decimal can be made of the value, std::to_string steps in with its fixed six decimals.
  const auto decimal = Decimal::FromDouble(value);
  return decimal ? decimal->ToString() : std::to_string(value);
}

// For requests that the session's state or the file itself rules out; what the unit refuses or
// fails to confirm goes through HardwareError instead.
InstrumentError Conflict(std::string_view reason) {
  return MakeInstrumentError(INSTRUMENT_SETTINGS_CONFLICT, reason);
}

InstrumentError HardwareError(std::string_view reason) {
  return MakeInstrumentError(INSTRUMENT_HARDWARE_ERROR, reason);
}

// What the unit's answer to Enter Active or Set says, for a -240.
std::string UnitAnswerText(const std::optional<std::int32_t>& answer) {
  // An empty answer is kept apart from the no-reply codes below: here not even the unit's state
  // can be told to the client.
  if (!answer) {
    return "the USB link failed; the control unit's state is unknown";
  }
  if (*answer == POD_NAK_COOLING) {
    return "the control unit refused: the laser is cooling down (answer 101)";
  }
  if (*answer == POD_NO_REPLY || *answer == POD_WRITE_FAILED) {
    return "no answer from the control unit";
  }
  return "the control unit refused (answer " + std::to_string(*answer) + ")";
}

}  // namespace

void GenerationSession::SetChannelNames(std::vector<std::string> names) {
  std::lock_guard lock(statusMutex_);
  channelNames_ = std::move(names);
}

// The index counts from zero. The name is returned as a copy, so it stays valid after the lock is
// released even if SetChannelNames replaces the list. An index past the end gives an empty name:
// with two names, index 2 does.
std::string GenerationSession::ChannelName(std::uint32_t channelIndex) const {
  std::lock_guard lock(statusMutex_);
  return channelIndex < channelNames_.size() ? channelNames_[channelIndex] : std::string();
}

InstrumentError GenerationSession::InstrumentErrorOf(const SessionRefusal& refusal) const {
  // The most specific cause wins: a channel's constraint, then one of the whole buffer. With
  // neither present, the refusal is worded from the unit's answer.
  if (refusal.channel) {
    const InstrumentViolation violation = InstrumentErrorForConstraint(
        *refusal.channel, ChannelName(refusal.channel->ChannelIndex()), NumberFormat::Current());
    return InstrumentError{violation.code, violation.text};
  }
  if (refusal.buffer) {
    const InstrumentViolation violation = InstrumentErrorForConstraint(*refusal.buffer);
    return InstrumentError{violation.code, violation.text};
  }
  return HardwareError(UnitAnswerText(refusal.unitAnswer));
}

// ---- The port ----

namespace {

// The ports' access from the configuration's words. A list or address that cannot be read
// lets nobody in (a port bound to the loopback address with an empty allow list): a typing
// slip must not open the laser to everyone.
PortAccess AccessFrom(const std::string& peersText, const std::string& bindText,
                      const std::function<void(std::string_view)>& line) {
  PortAccess access;
  std::string error;
  if (auto peers = PeerFilter::Parse(peersText, &error)) {
    // A list that admits everyone leaves peers unset; a filter is stored only when it restricts
    // something.
    if (!peers->AllowsAny()) {
      access.peers = std::make_shared<const PeerFilter>(std::move(*peers));
    }
  } else {
    line("remote_allowed_peers cannot be read (" + error + "); no client may connect.");
    access.peers = std::make_shared<const PeerFilter>(*PeerFilter::Parse("0.0.0.0/32", nullptr));
  }
  // Judged independently of the peer list: an unreadable bind address narrows the listening side
  // and leaves the filter chosen above in place.
  if (auto bind = ParseBindAddress(bindText, &error)) {
    access.bindAddress = *bind;
  } else {
    line("remote_bind_address cannot be read (" + error + "); listening on 127.0.0.1 only.");
    access.bindAddress = asio::ip::address_v4::loopback();
  }
  return access;
}

}  // namespace

PortAccess GenerationSession::AccessOfPorts() {
  return AccessFrom(options_.allowedPeers, options_.bindAddress,
                    [this](std::string_view text) { Line(text, MessageKind::Remote); });
}

void GenerationSession::OpenInstrumentPort() {
  if (!options_.remoteAllowed || !options_.instrumentPortEnabled) {
    return;
  }
  std::lock_guard lock(listenMutex_);
  instrumentServer_ = std::make_unique<InstrumentServer>(*this, *clientRequests_);
  // Access, the disconnect callback and the write timeout are all set before Listen, so the very
  // first connection already meets them.
  instrumentServer_->SetAccess(AccessOfPorts());
  instrumentServer_->SetConnectionEnded(
      [this](const RemoteClientId& client) { ClientGone(client); });
  // A zero or negative timeout is not passed on; the server then keeps its own setting.
  if (remoteIdleTimeout_.count() > 0) {
    instrumentServer_->SetWriteTimeout(remoteIdleTimeout_);
  }
  if (instrumentServer_->Listen(options_.instrumentPort)) {
    Line("Instrument port " + std::to_string(instrumentServer_->BoundPort()) + " open.",
         MessageKind::Remote);
  }
}

void GenerationSession::CloseInstrumentPort() {
  std::lock_guard lock(listenMutex_);
  // The server object is kept after it stops listening, so InstrumentPort still asks it for the
  // port instead of returning 0.
  if (instrumentServer_) {
    instrumentServer_->StopListen();
  }
}

std::uint16_t GenerationSession::InstrumentPort() const {
  std::lock_guard lock(listenMutex_);
  return instrumentServer_ ? instrumentServer_->BoundPort() : 0;
}

// ---- Readers (network thread) ----

InstrumentSnapshot GenerationSession::Snapshot() const {
  // One status is taken and every field is derived from it, so the run state, cooling time and
  // revision in a reply belong to the same moment.
  const SessionStatus status = Status();
  return InstrumentSnapshot{RunStateOf(status), status.coolingSecondsLeft, status.settingsRevision,
                            status.unitId > 0 ? status.unitId : 0};
}

std::string GenerationSession::SettingsFileText() const {
  // The set-up is held in a local for the whole write, and one number format serves both the
  // pattern and the generator's part, so the file cannot mix two formats.
  const SessionSetUp setUp = CurrentSetUp();
  const NumberFormat format = NumberFormat::Current();
  return SettingsFile::ToText(
      setUp.pattern,
      [&setUp, &format](pugi::xml_node node) { setUp.generator->WriteSettings(node, format); },
      format);
}

std::optional<std::string> GenerationSession::SettingsHash() const {
  std::lock_guard lock(setUpMutex_);
  return givenBufferHash_;
}

std::optional<std::string> GenerationSession::ChannelLimitsText(int channel) const {
  // Clients count channels from 1 and the pattern from 0, so channel 1 reads index 0. The check
  // must precede the cast below, where channel 0 would wrap to a huge unsigned index.
  if (channel < 1 || channel > static_cast<int>(NUM_CHANNELS)) {
    return std::nullopt;
  }
  const ChannelLimits& limits =
      PulsePattern::GetChannelLimits(static_cast<std::uint32_t>(channel - 1));
  // The configuration's names of the limits (chn<n>_dc, ...).
  const std::pair<const char*, double> pairs[] = {
      {"dc", limits.maxDcTime},
      {"hs_dc", limits.maxHSDcTime},
      {"hs_absolute_dc", limits.absoluteDcTime},
      {"hs_total_tm", limits.totalTmTime},
      {"tc", limits.tcTime},
      {"tm", limits.tmTime},
      {"cool_time_eq_dc", limits.coolingTimeEqDc},
  };
  std::string text;
  for (const auto& [name, value] : pairs) {
    // The text is empty only before the first pair, so commas fall between pairs and none leads or
    // trails, as in "dc=0.5,hs_dc=2".
    text += (text.empty() ? "" : ",") + std::string(name) + "=" + LimitText(value);
  }
  return text;
}

void GenerationSession::NoteBufferGiven(PulseGenerator& generator, const PulsePattern& pattern) {
  // The buffer just sent, built again by the same deterministic steps.
  std::optional<std::string> hash;
  try {
    hash = Sha256Hex(generator.BuildSignalBuffer(pattern));
  } catch (const std::exception&) {
    // Cannot happen for a buffer the checks just passed; no hash rather than a refusal.
  }
  // The buffer is built and hashed before the lock is taken, so SettingsHash does not wait for
  // that work. A failed build stores an empty value, which also clears the hash of the buffer
  // given before.
  std::lock_guard lock(setUpMutex_);
  givenBufferHash_ = hash;
}

// ---- Requests (the clients' request thread) ----

std::optional<InstrumentError> GenerationSession::InstrumentLoad(const std::string& path) {
  if (!remoteMode_.load()) {
    return Conflict("remote mode is off: LOAD is refused");
  }
  // Held until the return, so no other step that takes the monitor can come between leaving the
  // old set-up, reading the file and setting it up.
  std::lock_guard monitor(monitor_);
  if (workflow_.Current() == ApplicationStateRun) {
    return Conflict("the control unit generates: STOP first");
  }
  // Change runs only when the state is Set, thanks to the short-circuit. It comes before the file
  // is read, so a LOAD that then fails on its path or content has already taken the unit out of
  // its set-up.
  if (workflow_.Current() == ApplicationStateSet && Change().remoteCode != REMOTE_ERROR_NONE) {
    return HardwareError("the control unit did not leave its set-up");
  }
  const int loaded = Load(path);
  if (loaded == APP_CFG_ERROR_NOT_FOUND) {
    return MakeInstrumentError(INSTRUMENT_FILE_NAME_NOT_FOUND, path);
  }
  if (loaded != APP_CFG_ERROR_NONE) {
    return Conflict("not a valid settings file: " + path);
  }
  const Outcome outcome = Set(std::nullopt);
  if (outcome.remoteCode == REMOTE_ERROR_NONE) {
    return std::nullopt;
  }
  // A refusal names the violated constraint, so it is reported ahead of the bare result code.
  if (outcome.refusal) {
    return InstrumentErrorOf(*outcome.refusal);
  }
  if (outcome.remoteCode == REMOTE_ERROR_GENERATING || outcome.remoteCode == REMOTE_ERROR_STATE) {
    return Conflict("the control unit started meanwhile: the file was not set up");
  }
  return HardwareError(UnitAnswerText(outcome.unitAnswer));
}

std::optional<InstrumentError> GenerationSession::InstrumentStart() {
  if (!remoteMode_.load()) {
    return Conflict("remote mode is off: STARt is refused");
  }
  const Outcome outcome = StartForClient();
  switch (outcome.remoteCode) {
    case REMOTE_ERROR_NONE:
      return std::nullopt;
    case REMOTE_ERROR_STATE:
      return Conflict("nothing is set up: LOAD a settings file first");
    case REMOTE_ERROR_GENERATING:
      return Conflict("the control unit generates");
    default:
      return HardwareError(UnitAnswerText(outcome.unitAnswer));
  }
}

std::optional<InstrumentError> GenerationSession::InstrumentStop() {
  // Unlike LOAD and STARt, this does not look at remoteMode_: a client may stop the unit even with
  // remote mode off.
  const Outcome outcome = Stop(true);
  if (outcome.remoteCode == REMOTE_ERROR_NONE) {
    return std::nullopt;
  }
  return HardwareError("the control unit has not confirmed that it stopped");
}

GenerationSession::Outcome GenerationSession::StartForClient() {
  std::lock_guard monitor(monitor_);
  const std::uint64_t before = runSerial_.load();
  Outcome outcome = Start(true);
  // Success alone does not prove a new run; the serial must have moved too. If it goes from 7 to
  // 8, the client becomes owner of run 8; if it stays 7, the recorded owner is left alone.
  if (outcome.remoteCode == REMOTE_ERROR_NONE && runSerial_.load() != before) {
    const RemoteClientId& client = ClientRequestQueue::Current();
    runOwner_ = RunOwner{client, runSerial_.load()};
    if (client.Gone()) {
      // The client left while its START waited for its turn: its end was heard before there
      // was a run to stop.
      StopForGoneOwnerLocked(client);
    }
  }
  return outcome;
}

void GenerationSession::StopForGoneOwnerLocked(const RemoteClientId& client) {
  // Called with monitor_ held. The serial ties the client to its own run: if it started run 8 and
  // run 9 is now active, its disconnect does not stop run 9.
  if (!options_.stopOnDisconnect || !runOwner_ || !(runOwner_->client == client) ||
      runOwner_->runSerial != runSerial_.load() || workflow_.Current() != ApplicationStateRun) {
    return;
  }
  // Cleared before Stop, so a second notice for the same client finds no owner and does nothing.
  runOwner_.reset();
  Line("Client " + client.peer +
       " that started the run has disconnected: the control unit is stopped "
       "(remote_stop_on_disconnect).");
  Stop(true);
}

void GenerationSession::ClientGone(const RemoteClientId& client) {
  if (!options_.stopOnDisconnect) {
    return;
  }
  // Queued so that the caller does not wait for monitor_. The client is captured by value because
  // the reference may not outlive this call, and ownership is judged when the job runs, not when
  // the connection ended.
  Enqueue([this, client] {
    std::lock_guard monitor(monitor_);
    StopForGoneOwnerLocked(client);
  });
}
