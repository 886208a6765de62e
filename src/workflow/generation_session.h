#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/laser_power.h"
#include "controlunit/clock.h"
#include "controlunit/pod_events.h"
#include "pattern/signal_buffer.h"
#include "remote/client_request_queue.h"
#include "remote/instrument_application.h"
#include "remote/remote_application.h"
#include "threading/hand_over.h"
#include "threading/timed_thread.h"
#include "workflow/session_events.h"
#include "workflow/workflow_state.h"

class D2xx;
class FTDIException;
class ILogger;
class Pod;
class PulseGenerator;
class InstrumentServer;
class RemoteServer;

// The one owner of a run: the link to the control unit, the set-up it was given, the
// application state with its pending stop, the cooling wait and its restart, the poller and the
// remote-control server. The window and every remote client follow it; nothing else changes the
// state or talks to the unit during a run.
//
// Threads. Requests of the operator are queued to the session's own thread and return at once;
// what they lead to arrives as ISessionEvents. Requests of remote clients run on the listener
// thread and wait for the session (its monitor), never for the owner's thread. The poller, the
// cooling wait and the link recovery are threads of the session. The owner never takes a lock of
// the session; Status() is a snapshot safe to read anywhere.
//
// Locks. monitor_ is held by every step that reads and changes the state together, also while it
// waits for the unit; it is never held while the session waits for its owner. monitorGenerateClick_
// keeps a Run/Stop from being queued twice.
class GenerationSession final : public IPodEvents,
                                public IRemoteApplication,
                                public IInstrumentApplication {
 public:
  struct Options {
    D2xx& usb;
    Clock& clock;
    // Lines of the link and of the generator (may be nullptr).
    ILogger* podLogger = nullptr;
    ILogger* generatorLogger = nullptr;
    // Runs work on the owner's thread without waiting (a queued invoke).
    HandOverPost postToOwner;
    // The installation's longest high-speed burst, seconds.
    double maxHighSpeedSeconds = 1.0;
    // The configured laser cooling time, seconds (0: the safe default).
    std::uint32_t coolingTimeSeconds = 0;
    // The remote-control port; remote mode is offered only when remoteAllowed.
    std::uint32_t remotePort = 31500;
    bool remoteAllowed = false;
    // The instrument port, opened by Begin when remote management is allowed and it is enabled.
    std::uint32_t instrumentPort = 5025;
    bool instrumentPortEnabled = false;
    // Who may connect to either port: the configuration's remote_allowed_peers (empty: any)
    // and remote_bind_address (empty: every IPv4 address). A list that cannot be read lets
    // nobody in.
    std::string allowedPeers = {};
    std::string bindAddress = {};
    // Stop the unit when the connection whose START began the run ends.
    bool stopOnDisconnect = false;
  };

  // Bounds of the waits for the unit (clock time).
  static constexpr int STOP_POLL_BOUND_MS = 10000;
  static constexpr int STOP_POLL_PAUSE_MS = 50;
  static constexpr int START_ANSWER_BOUND_MS = 10000;
  // Pause between two polls of the unit's state.
  static constexpr int POLL_INTERVAL_MS = 1000;
  // Wait between Set's acknowledgement and the next command to the unit.
  static constexpr int SET_SETTLE_MS = 1000;
  // How long Shutdown waits for each of the session's threads.
  static constexpr int SHUTDOWN_JOIN_TIMEOUT_MS = 5000;
  // Message lines of the decisions tests and operators look for.
  // Reasons of StateChanged the window reads: a run ended (by itself or stopped), and a run the
  // unit refused or never acknowledged.
  static constexpr std::string_view RUN_ENDED_REASON = "the generation ended";
  static constexpr std::string_view RUN_REFUSED_REASON = "the control unit did not start";
  static constexpr std::string_view RECONNECTED_REASON = "USB connection restored!";
  static constexpr std::string_view GAVE_UP_REASON = "the operator gave up the USB reconnection";
  static constexpr std::string_view NOT_RESTARTED_LINE =
      "Auto-start after cooling: not restarted, the set-up is not the one of the run this "
      "program started";

  GenerationSession(Options options, ISessionEvents& events, ISessionQuestions& questions);
  // Shuts down (see Shutdown) and closes the link.
  ~GenerationSession() override;
  GenerationSession(const GenerationSession&) = delete;
  GenerationSession& operator=(const GenerationSession&) = delete;

  // ---- Before the threads run (start-up, on the owner's thread) ----

  // The link and the set-up's generator, for the start-up's connection steps and tools. Not to
  // be used for commands once Begin has run.
  Pod& Link() { return *pod_; }
  PulseGenerator& StartupGenerator() { return *generator_; }
  // The laser power ranges of the four slots: a client's file and a read-back are held to them,
  // as the power boxes hold what they show (any thread).
  void SetLaserPowerRanges(const std::array<LaserPowerRange, 4>& ranges);
  // The configured channel names, for the refusal texts clients read (any thread).
  void SetChannelNames(std::vector<std::string> names);
  // Records the unit's id as the start-up read it and whether it is the configured one.
  void SetUnitId(std::int32_t id, bool matches);
  // Reads the unit's stored signal and state: the set-up read back (none when it could not be
  // read) and, when the unit generates, run mode with a worker that only watches.
  std::optional<SessionSetUp> AdoptUnitAtStartup();
  // Makes a set-up current without sending it (the start-up's default pattern, New, a file
  // the operator opened): no cooling restart for a run started before.
  void UseSetUp(const PulsePattern& pattern, const PulseGenerator& generator);
  // Starts the poller and opens the instrument port when enabled (the session's thread runs
  // from construction).
  void Begin();

  // ---- The operator's requests (any thread; queued, return at once) ----

  // Set (change mode to set mode) with the editor's set-up. shownState is the state the
  // buttons were drawn for: a request made for another state is dropped with a line.
  void RequestSet(const PulsePattern& pattern, const PulseGenerator& generator,
                  ApplicationState shownState);
  // Change (set mode to change mode).
  void RequestChange(ApplicationState shownState);
  // Run (set mode to run mode) or Stop (run mode to set mode), whichever shownState offered.
  void RequestRunOrStop(ApplicationState shownState);
  // Stop, whatever was shown (closing the window).
  void RequestStop();
  // Remote mode on (with the editor's set-up, Set first when in change mode) or off. Switching
  // never starts or stops the unit.
  void RequestRemoteMode(bool on, const PulsePattern& pattern, const PulseGenerator& generator);
  // KORVENT_REMOTE_MODE=on: remote mode on, in change mode when the set-up cannot be set.
  void RequestRemoteModeUnattended(const PulsePattern& pattern, const PulseGenerator& generator);
  // Waits until every request queued before has been carried out (tests, closing); false when
  // the bound (clock-independent, real time) ran out.
  bool WaitForQueue(std::chrono::milliseconds bound);

  // ---- Operations that wait for the unit (the session's thread or a client's) ----

  // What a request got: the remote reply and the unit's answer to its command, if any.
  struct Outcome {
    int remoteCode = 0;
    std::optional<std::int32_t> unitAnswer;
    // Why the checks refused a Set.
    std::optional<SessionRefusal> refusal;
  };
  Outcome Set(const std::optional<SessionSetUp>& editorSetUp);
  Outcome Change();
  Outcome Start(bool fromClient);
  Outcome Stop(bool fromClient);
  // Reads a settings file for a client and makes it the set-up (a configuration result code).
  int Load(const std::string& path);

  // Stops the poller, the cooling wait, the remote server and the session's thread, abandoning
  // every question waiting for the owner. The unit goes on as it is. Idempotent.
  void Shutdown();

  // ---- Reading ----

  SessionStatus Status() const;
  ApplicationState State() const { return workflow_.Current(); }
  // The set-up made current last.
  SessionSetUp CurrentSetUp() const;
  // The remote server's port; 0 while it is off.
  std::uint16_t RemotePort() const;
  // The instrument port; 0 while it is off.
  std::uint16_t InstrumentPort() const;
  // The operator changed the editor's pattern or settings: the settings revision grows.
  void NoteOperatorEdit();
  bool IsPollerAlive() const {
    std::lock_guard lock(threadStartMutex_);
    return pollerThread_.Alive();
  }
  bool IsCoolingThreadAlive() const {
    std::lock_guard lock(threadStartMutex_);
    return coolerThread_.Alive();
  }
  // True while the link recovery (the reconnect question and its attempts) runs.
  bool RecoveringLink() const { return recovering_.load(); }
  // The cooling restart is off for the run that ended (a Stop from any path since it began).
  bool RestartBlocked() const { return doNotRestartAfterCooling_.load(); }
  void SetAutoRestartOffered(bool offered) { autoRestartOffered_ = offered; }
  // Tests: a shorter remote idle time-out from the next listen.
  void SetRemoteIdleTimeout(std::chrono::milliseconds timeout) { remoteIdleTimeout_ = timeout; }

  // ---- IPodEvents ----
  void podUsbConnectionLostEvent(const FTDIException& ex) override;

  // ---- IRemoteApplication (listener thread) ----
  ApplicationState GetApplicationState() const override { return workflow_.Current(); }
  bool IsRemoteModeEnabled() const override { return remoteMode_.load(); }
  // Status() in the client's words; takes none of the locks a request to the unit holds.
  RemoteStatus GetRemoteStatus() const override;
  int RemoteStartWithDelegate(bool start, std::stop_token stop) override;
  int RemoteChangeStateWithDelegate(AppStateCont requested, std::stop_token stop) override;
  int RemoteLoadFileWithDelegate(const std::string& path, std::stop_token stop) override;
  void AppendText(std::string_view text) override;

  // ---- IInstrumentApplication (the instrument port's threads) ----
  InstrumentSnapshot Snapshot() const override;
  std::string SettingsFileText() const override;
  std::optional<std::string> SettingsHash() const override;
  std::optional<std::string> ChannelLimitsText(int channel) const override;
  std::optional<InstrumentError> InstrumentLoad(const std::string& path) override;
  std::optional<InstrumentError> InstrumentStart() override;
  std::optional<InstrumentError> InstrumentStop() override;
  InstrumentEventLog& Events() override { return eventLog_; }

 private:
  // ---- Queue and events (generation_session.cpp) ----
  void Enqueue(std::function<void()> work);
  void QueueLoop(std::stop_token stop);
  void Line(std::string_view text, MessageKind kind = MessageKind::Workflow);
  void Post(std::function<void()> work);
  // The one place that changes the state (monitor_ held): the workflow state writes the reason.
  void SetState(ApplicationState state, std::string_view reason);
  // Posts the snapshot with the reason to the owner and tells the clients' event log.
  void Publish(std::string_view reason);
  // The configured name of a channel ("" when unknown).
  std::string ChannelName(std::uint32_t channelIndex) const;
  // The instrument port's error for a refusal, with the channel's configured name.
  InstrumentError InstrumentErrorOf(const SessionRefusal& refusal) const;
  // A STATE event when the run's one word changed, else a nudge for the clients' waits.
  void NoteStatus(const SessionStatus& status);
  void SetActivity(SessionActivity activity);
  void NoteUnitState(std::uint32_t unitState);
  // A box outside remote mode, a message line in it.
  void Warn(const std::string& title, const std::string& text);
  void SleepWhile(int milliseconds, const std::function<bool()>& keepGoing);
  bool ShownStateHolds(std::string_view button, ApplicationState shownState);

  // ---- Set, Change, Run, Stop, end of a run, cooling (generation_session_run.cpp) ----
  bool RefusedOutside(ApplicationState expected, std::string_view what, Outcome& outcome);
  bool RefusedWithoutUnit(std::string_view command);
  void HandleUsbError(const FTDIException& ex);
  void ReportRefusal(SessionRefusal refusal);
  bool WaitForUnitToStop();
  std::int32_t WaitForStartPhase();
  struct StopOutcome {
    std::optional<std::string> usbError;
    bool stopped = true;
    bool workerWasAlive = false;
  };
  StopOutcome StopRunLocked();
  std::optional<std::string> StartRunLocked();
  std::optional<int> ConfirmUnitLocked(bool generating);
  // The worker's end, on the session's thread.
  void HandleRunEnd(std::int32_t status, std::uint64_t serial);
  void ReportRunEndWithoutWorker();
  void StartCoolingWait(std::uint32_t totalSeconds);
  void DoWaitCooling(std::uint32_t totalSeconds, std::stop_token stop);
  void RestartAfterCooling(std::uint64_t runSerial);
  void AttachWatchingWorker();
  std::uint32_t CoolingSecondsOf(const PulseGenerator& generator) const;

  // ---- Poller and link recovery (generation_session_link.cpp) ----
  void StartPoller();
  void StopPoller();
  void DoPoll(std::stop_token stop);
  void AdoptRunLocked(std::uint64_t epoch);
  void LearnUnconfirmedStop(std::uint32_t unitState);
  // Makes a read-back current and tells the owner (monitor_ held).
  void AdoptReadBackLocked(const SignalBuffer& buffer);
  void RecoverLink();
  void RestartAfterReconnection();

  // ---- Remote mode (generation_session_remote.cpp) ----
  void SwitchRemoteModeOn(const SessionSetUp& editorSetUp, bool changeModeAllowed);
  void SwitchRemoteModeOff();
  bool Listen(std::string& failure);
  void StopListen();
  // START in run mode / STOP outside it: answered from the unit when its last answer is old.
  int ConfirmForClient(bool start);
  // A client's START: remembers the client whose START began a run.
  Outcome StartForClient();
  // A connection of either port ended (its network thread).
  void ClientGone(const RemoteClientId& client);
  // Stops the run when client began it and has gone (monitor_ held; stop on disconnect only).
  void StopForGoneOwnerLocked(const RemoteClientId& client);
  // Bind address and allowed peers of both ports, from the options.
  struct PortAccess AccessOfPorts();

  // ---- Instrument port (generation_session_instrument.cpp) ----
  void OpenInstrumentPort();
  void CloseInstrumentPort();
  // Keeps the hash of the signal buffer the unit just took.
  void NoteBufferGiven(PulseGenerator& generator, const PulsePattern& pattern);

  // The set-up as one value (monitor_ or setUpMutex_ held).
  SessionSetUp MakeSetUp(const PulsePattern& pattern, const PulseGenerator& generator);
  void MakeCurrentLocked(SessionSetUp setUp);
  // Holds the class-wide laser voltages to the ranges, a line for each value changed.
  void HoldLaserVoltages();

  Options options_;
  ISessionEvents& events_;
  ISessionQuestions& questions_;
  std::unique_ptr<Pod> pod_;
  // The generator the start-up uses and the read-backs are imported with.
  std::unique_ptr<PulseGenerator> generator_;

  std::recursive_mutex monitor_;
  std::recursive_mutex monitorGenerateClick_;
  bool generateClickQueued_ = false;
  WorkflowState workflow_;

  // The current set-up and the one the unit was last given (guarded by setUpMutex_).
  mutable std::mutex setUpMutex_;
  SessionSetUp current_;
  std::uint64_t revision_ = 0;
  std::array<LaserPowerRange, 4> laserPowerRanges_{};
  // The set-up of the run being made or last made (guarded by monitor_): its speed mode decides
  // the cooling wait after it.
  std::optional<SessionSetUp> runSetUp_;

  // Counters of the cooling restart's rule (monitor_).
  std::uint64_t setSerial_ = 0;
  struct SetUpKey {
    std::uint64_t revision = 0;
    std::uint64_t set = 0;
    bool operator==(const SetUpKey&) const = default;
  };
  SetUpKey CurrentKey() const;
  std::optional<SetUpKey> ownRunSetUp_;
  std::atomic<std::uint64_t> runSerial_{0};
  // The run the unit refused or never acknowledged (monitor_): its end starts no cooling wait.
  std::uint64_t refusedRun_ = ~std::uint64_t{0};
  // A client's LOAD between its load and its Set.
  struct RemoteLoadTicket {
    bool skipped = false;
    std::uint64_t revision = 0;
  };
  std::optional<RemoteLoadTicket> remoteLoad_;

  // Snapshot fields not held by workflow_ (statusMutex_).
  mutable std::mutex statusMutex_;
  SessionActivity activity_ = SessionActivity::None;
  std::int32_t unitId_ = -1;
  bool unitIdMatches_ = false;
  std::optional<std::uint32_t> lastUnitState_;
  std::vector<std::string> channelNames_;
  bool linkGivenUp_ = false;

  std::atomic<bool> remoteMode_{false};
  std::atomic<bool> running_{true};
  std::atomic<bool> doNotRestartAfterCooling_{false};
  std::atomic<bool> autoRestartOffered_{false};
  std::atomic<std::uint32_t> coolingLeft_{0};
  std::atomic<bool> recovering_{false};
  std::atomic<bool> lossReported_{false};

  // The session's thread and its queue.
  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::function<void()>> queue_;
  std::uint64_t queuedCount_ = 0;
  std::uint64_t doneCount_ = 0;
  std::jthread queueThread_;

  // Guards the starting and stopping of the poller and the cooling wait against Shutdown.
  std::mutex threadsMutex_;
  TimedThread pollerThread_;
  std::stop_source pollerStop_;
  std::uint32_t pollerCount_ = 0;
  TimedThread coolerThread_;
  std::stop_source coolerStop_;
  std::uint32_t coolerCount_ = 0;
  // Held only while the poller or the cooling wait is started, so that the readers of Alive(),
  // on any thread, never see a thread half replaced and never wait for a join.
  mutable std::mutex threadStartMutex_;
  TimedThread recoveryThread_;
  std::stop_source shutdown_;

  // The clients' requests of both ports, one at a time in arrival order.
  std::unique_ptr<ClientRequestQueue> clientRequests_;
  InstrumentEventLog eventLog_;
  std::atomic<RunState> lastRunState_{RunState::Unknown};
  std::atomic<std::uint64_t> operatorEdits_{0};
  // SHA-256 of the signal buffer the unit was last given (setUpMutex_).
  std::optional<std::string> givenBufferHash_;
  // The client whose START began the run numbered runSerial (monitor_).
  struct RunOwner {
    RemoteClientId client;
    std::uint64_t runSerial = 0;
  };
  std::optional<RunOwner> runOwner_;
  std::unique_ptr<InstrumentServer> instrumentServer_;
  std::unique_ptr<RemoteServer> remoteServer_;
  std::chrono::milliseconds remoteIdleTimeout_{0};
  std::string listenFailure_;
  mutable std::mutex listenMutex_;
  bool listening_ = false;
};
