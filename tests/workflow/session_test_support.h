#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "controlunit/clock.h"
#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "generator/pulse_generator.h"
#include "pattern/constants.h"
#include "remote/fake_ui_thread.h"
#include "remote/remote_codes.h"
#include "support/pattern_builders.h"
#include "support/poll_until.h"
#include "workflow/generation_session.h"

// Upper bound of every wait of these tests (real time); only a hang comes near it.
inline constexpr std::chrono::milliseconds SESSION_WAIT{20000};

// What the session told its owner, kept for the test to read from any thread.
class RecordingSessionEvents final : public ISessionEvents {
 public:
  struct StateEvent {
    SessionStatus status;
    std::string reason;
    // Whether the unit generated when the owner got the event (none without a probe).
    std::optional<bool> unitGenerating;
  };

  // Asked on every StateChanged, on the owner's thread (before the session is built).
  void ProbeUnitWith(std::function<bool()> unitGenerating) { probe_ = std::move(unitGenerating); }

  void StateChanged(const SessionStatus& status, const std::string& reason) override {
    const std::optional<bool> generating = probe_ ? std::optional<bool>(probe_()) : std::nullopt;
    std::lock_guard lock(mutex_);
    states_.push_back({status, reason, generating});
  }
  void CoolingTick(std::uint32_t secondsLeft, int /*percent*/) override {
    std::lock_guard lock(mutex_);
    coolingTicks_.push_back(secondsLeft);
  }
  void SetUpAdopted(const SessionSetUp& setUp, bool fromClient) override {
    std::lock_guard lock(mutex_);
    adopted_.push_back({setUp.revision, fromClient});
  }
  void Refused(const SessionRefusal& refusal) override {
    std::lock_guard lock(mutex_);
    refusals_.push_back(refusal);
  }
  void Warning(const std::string& title, const std::string& text) override {
    std::lock_guard lock(mutex_);
    warnings_.push_back(title + ": " + text);
  }
  void Notice(const std::string& text) override {
    std::lock_guard lock(mutex_);
    notices_.push_back(text);
  }
  void RunStarted(const std::string& /*stateInformation*/) override { ++runsStarted_; }
  void LinkLost() override { ++linkLosses_; }
  void RemoteModeFailed(const std::string& reason) override {
    std::lock_guard lock(mutex_);
    remoteFailures_.push_back(reason);
  }
  void MessageLine(std::string_view line, MessageKind /*kind*/) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }

  std::vector<StateEvent> States() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::optional<SessionStatus> LastSnapshot() const {
    std::lock_guard lock(mutex_);
    return states_.empty() ? std::nullopt : std::optional<SessionStatus>(states_.back().status);
  }
  std::vector<SessionRefusal> Refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
  }
  std::vector<std::string> Warnings() const {
    std::lock_guard lock(mutex_);
    return warnings_;
  }
  std::vector<std::string> Notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  std::vector<std::string> RemoteFailures() const {
    std::lock_guard lock(mutex_);
    return remoteFailures_;
  }
  std::vector<std::uint32_t> CoolingTicks() const {
    std::lock_guard lock(mutex_);
    return coolingTicks_;
  }
  std::size_t AdoptedCount() const {
    std::lock_guard lock(mutex_);
    return adopted_.size();
  }
  std::size_t LineCount() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  // Lines from index `from` on that contain text.
  bool HasLine(std::string_view text, std::size_t from = 0) const {
    std::lock_guard lock(mutex_);
    return std::any_of(
        lines_.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines_.size())), lines_.end(),
        [text](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  // The last lines, for a failure's message.
  std::string Tail(std::size_t count = 25) const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (std::size_t i = lines_.size() > count ? lines_.size() - count : 0; i < lines_.size();
         ++i) {
      text += "  | " + lines_[i] + "\n";
    }
    return text;
  }
  int RunsStarted() const { return runsStarted_.load(); }
  int LinkLosses() const { return linkLosses_.load(); }

 private:
  struct Adopted {
    std::uint64_t revision;
    bool fromClient;
  };

  std::function<bool()> probe_;
  mutable std::mutex mutex_;
  std::vector<StateEvent> states_;
  std::vector<std::uint32_t> coolingTicks_;
  std::vector<Adopted> adopted_;
  std::vector<SessionRefusal> refusals_;
  std::vector<std::string> warnings_;
  std::vector<std::string> notices_;
  std::vector<std::string> remoteFailures_;
  std::vector<std::string> lines_;
  std::atomic<int> runsStarted_{0};
  std::atomic<int> linkLosses_{0};
};

// The owner's answers: a number of yes to the restart after cooling, and reconnect choices taken
// in order (the default once they are used up).
class ScriptedSessionQuestions final : public ISessionQuestions {
 public:
  bool RestartAfterCooling() override {
    ++restartQuestions_;
    std::lock_guard lock(mutex_);
    if (restartsLeft_ == 0) {
      return false;
    }
    --restartsLeft_;
    return true;
  }
  ReconnectChoice AskReconnect() override {
    ++reconnectQuestions_;
    std::lock_guard lock(mutex_);
    if (choices_.empty()) {
      return defaultChoice_;
    }
    const ReconnectChoice choice = choices_.front();
    choices_.pop_front();
    return choice;
  }

  // Yes to the next `times` restart questions, then no.
  void AnswerRestart(int times) {
    std::lock_guard lock(mutex_);
    restartsLeft_ = times;
  }
  void ThenReconnect(ReconnectChoice choice) {
    std::lock_guard lock(mutex_);
    choices_.push_back(choice);
  }
  void ReconnectByDefault(ReconnectChoice choice) {
    std::lock_guard lock(mutex_);
    defaultChoice_ = choice;
  }
  int RestartQuestions() const { return restartQuestions_.load(); }
  int ReconnectQuestions() const { return reconnectQuestions_.load(); }

 private:
  std::atomic<int> restartQuestions_{0};
  std::atomic<int> reconnectQuestions_{0};
  std::mutex mutex_;
  int restartsLeft_ = 0;
  std::deque<ReconnectChoice> choices_;
  ReconnectChoice defaultChoice_ = ReconnectChoice::GiveUp;
};

// A session on one simulated unit (pod id 1) at 50 times real speed, owned by a fake UI thread,
// started up the way the window starts it.
class SessionFixture : public ChannelTablesTest {
 protected:
  static constexpr double SPEEDUP = 50.0;
  static constexpr std::uint32_t COOLING_SECONDS = 2;

  SessionFixture() {
    events_.ProbeUnitWith([this] { return UnitGenerating(); });
  }

  void TearDown() override {
    EndSession();
    ChannelTablesTest::TearDown();
  }

  // Connects, reads the unit's id (matching it when idMatches), adopts what the unit does and
  // starts the session's threads.
  // adjust changes the options first (the instrument port, access, ...).
  GenerationSession& StartSession(
      bool idMatches = true,
      const std::function<void(GenerationSession::Options&)>& adjust = nullptr) {
    // Port 0: the system picks one.
    GenerationSession::Options options{
        usb_,
        clock_,
        nullptr,
        nullptr,
        [this](std::function<void()> work) { ui_.Post(std::move(work)); },
        1.0,
        COOLING_SECONDS,
        0,
        true};
    if (adjust) {
      adjust(options);
    }
    session_ = std::make_unique<GenerationSession>(std::move(options), events_, questions_);
    GenerationSession& session = *session_;
    const auto devices = session.Link().getFtdiDeviceDescs();
    EXPECT_TRUE(devices && !devices->empty());
    session.Link().InitializeMx(1, &devices->front());
    std::int32_t id = -1;
    session.Link().GetPodIdMx(id);
    session.SetUnitId(id, idMatches && id == 1);
    session.AdoptUnitAtStartup();
    session.Begin();
    EXPECT_TRUE(PollUntil([&session] { return session.IsPollerAlive(); }, SESSION_WAIT));
    return session;
  }

  // Shuts the session down, lets the owner's thread run what was posted (it refers to the
  // session), then destroys it.
  void EndSession() {
    if (!session_) {
      return;
    }
    ReleaseOwner();
    session_->Shutdown();
    EXPECT_TRUE(ui_.RunAndWait([] {}, SESSION_WAIT));
    session_.reset();
  }

  GenerationSession& Session() { return *session_; }
  SessionStatus Status() const { return session_->Status(); }

  // A pattern that passes the checks in normal and high speed: row 1 of channels 0 to 3 is 1 µs.
  static PulsePattern ValidPattern() {
    PulsePattern pattern = PulsePattern::CreateDefault(NUM_CHANNELS);
    for (std::uint32_t c = 0; c < 4; ++c) {
      SetChannelDurations(pattern, c, {1.0, 1.0});
    }
    return pattern;
  }
  // The start-up generator's settings (normal speed, internal trigger until stopped).
  PulseGenerator Generator() const { return PulseGenerator(session_->StartupGenerator()); }
  // A high-speed burst of the internal trigger that ends by itself.
  PulseGenerator HighSpeedGenerator() const {
    PulseGenerator generator = Generator();
    generator.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
    return generator;
  }

  // Waits until the queued requests are done and, unless it is held, the owner has had what
  // they posted: what the owner was shown belongs to the unit as it was then.
  bool Settle() { return session_->WaitForQueue(SESSION_WAIT) && (ownerHeld_ || OwnerDone()); }
  // The owner's thread runs nothing (a question waits) until ReleaseOwner.
  void HoldOwner() {
    ownerHeld_ = true;
    ui_.Pause();
  }
  void ReleaseOwner() {
    ownerHeld_ = false;
    ui_.Resume();
  }

  // The operator's Set from change mode with a valid pattern; expects set mode.
  void SetValid(const std::optional<PulseGenerator>& generator = std::nullopt) {
    session_->RequestSet(ValidPattern(), generator ? *generator : Generator(),
                         ApplicationStateChange);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(session_->State(), ApplicationStateSet) << events_.Tail();
  }
  // The operator's Run (or Stop) for the state shown now.
  void OperatorRunOrStop() {
    session_->RequestRunOrStop(session_->State());
    ASSERT_TRUE(Settle());
  }
  // The operator's Run from set mode; expects the unit generating.
  void OperatorRun() {
    ASSERT_EQ(session_->State(), ApplicationStateSet);
    OperatorRunOrStop();
    ASSERT_EQ(session_->State(), ApplicationStateRun) << events_.Tail();
    ASSERT_TRUE(UnitGenerating());
  }
  void RemoteMode(bool on, const std::optional<PulseGenerator>& generator = std::nullopt) {
    session_->RequestRemoteMode(on, ValidPattern(), generator ? *generator : Generator());
    ASSERT_TRUE(Settle());
    ASSERT_EQ(session_->IsRemoteModeEnabled(), on) << events_.Tail();
  }
  // A client's START (true) or STOP, on the calling thread as the listener makes it.
  int ClientStart(bool start) { return session_->RemoteStartWithDelegate(start, {}); }

  // Sends a command straight to the unit, as a person at the unit would.
  void UnitCommand(std::uint8_t command) {
    usb_.WithUnit(0, [this, command](SimulatedUnit& unit) {
      unit.Handle(SimulatedUnit::Packet{PACKET_TYPE_COMMAND, {command, 0, 0, 0, 0}}, clock_.Now());
      return 0;
    });
  }
  void UnitRefuses(std::int32_t code, int count) {
    usb_.WithUnit(0, [code, count](SimulatedUnit& unit) {
      unit.RefuseNextCommands(static_cast<std::uint8_t>(code), count);
      return 0;
    });
  }
  // Data packets count under code 0.
  int UnitCommandCount(std::uint8_t command) {
    return usb_.WithUnit(0, [command](SimulatedUnit& unit) { return unit.CommandCount(command); });
  }
  bool UnitGenerating() { return IsGeneratingState(usb_.UnitState()); }
  // Waits until no armed link fault is left.
  bool FaultsUsedUp() {
    return PollUntil([this] { return !usb_.FaultsPending(); }, SESSION_WAIT);
  }
  // Runs what the session posted to its owner so far.
  bool OwnerDone() {
    return ui_.RunAndWait([] {}, SESSION_WAIT);
  }
  // Waits until the run's worker has ended and what it queued is done.
  bool WorkerEnded() {
    return PollUntil([this] { return !session_->Link().isWorkerAlive(); }, SESSION_WAIT) &&
           Settle();
  }

  ScaledClock clock_{SPEEDUP};
  SimulatedD2xx usb_{clock_};
  // The events and questions outlive the owner's thread, which may still call them.
  RecordingSessionEvents events_;
  ScriptedSessionQuestions questions_;
  FakeUiThread ui_;
  std::unique_ptr<GenerationSession> session_;
  bool ownerHeld_ = false;
};

// The name of a table's case in the test's name and in its failures.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

// Names for failure messages.
inline const char* StateName(ApplicationState state) {
  return WorkflowState::Name(state);
}
inline const char* PendingName(PendingStop stop) {
  switch (stop) {
    case PendingStop::AwaitingEnd:
      return "awaiting end";
    case PendingStop::Unconfirmed:
      return "unconfirmed";
    case PendingStop::None:
      break;
  }
  return "none";
}
