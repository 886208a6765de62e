#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logging/logger.h"
#include "pattern/buffer_constraint_exception.h"
#include "pattern/channel_constraint_exception.h"
#include "pattern/pulse_pattern.h"
#include "workflow/application_state.h"
#include "workflow/workflow_buttons.h"

class PulseGenerator;

// What the session is doing for a request that waits for the control unit. While it is not
// None, the workflow buttons are disabled and the status text says what is awaited.
enum class SessionActivity { None, Setting, Changing, Starting, Stopping, Reconnecting };

// A snapshot of the run, safe to copy and read on any thread.
struct SessionStatus {
  ApplicationState state = ApplicationStateChange;
  PendingStop pendingStop = PendingStop::None;
  SessionActivity activity = SessionActivity::None;
  bool remoteMode = false;
  // Whole seconds of the laser cooling wait left; 0 when none runs.
  std::uint32_t coolingSecondsLeft = 0;
  // A device is open and its link not marked lost.
  bool linkOpen = false;
  // The link was lost and not found again: what the unit does is out of sight.
  bool linkLost = false;
  // The id the unit gave at connection (-1 without an answer) and whether it is the configured one.
  std::int32_t unitId = -1;
  bool unitIdMatches = false;
  // The last state code the unit gave (11 idle, 12 active, 13 pulsing), none before any.
  std::optional<std::uint32_t> lastUnitState;
  // Grows with every set-up made current (operator Set, a client's LOAD, a read-back adopted).
  std::uint64_t settingsRevision = 0;
};

// The text a status line shows for an activity ("" for none).
std::string_view ActivityText(SessionActivity activity);

// The buttons for a snapshot: WorkflowButtons::For of its state, with every workflow button and
// the "Remote Mode" box disabled while a request waits for the unit, and the status text saying
// what it waits for or that a lost link leaves the unit's state unknown.
WorkflowButtons ButtonsFor(const SessionStatus& status, bool remoteAllowed);

// A pattern with the generator settings it is run with: what the unit was given or what it
// holds, what a file holds.
struct SessionSetUp {
  PulsePattern pattern;
  // Settings of the generator (speed, trigger, counts, delay, cooling time).
  std::shared_ptr<const PulseGenerator> generator;
  std::uint64_t revision = 0;
};

// Why the unit or the safety checks refused a request: one of the two violations (with the
// catalogue's entry behind its code), or a refusal code of the unit itself.
struct SessionRefusal {
  std::optional<ChannelConstraintException> channel;
  std::optional<BufferConstraintException> buffer;
  // The unit's answer to Enter Active (101 cooling, another refusal code, 254/255 no answer);
  // 0 for a violation of the checks.
  std::int32_t unitAnswer = 0;
};

// What the session tells its owner. Every call but MessageLine is posted on the owner's thread
// (the post function the session was given) with copied values, in the order the session made
// them. MessageLine is called at once from any thread, so lines keep the order of what happened.
class ISessionEvents {
 public:
  virtual ~ISessionEvents() = default;

  // The state, the pending stop, the activity, remote mode, the link or the unit's answer changed.
  virtual void StateChanged(const SessionStatus& status, const std::string& reason) = 0;
  // One second of the cooling wait passed (secondsLeft 0: it ended).
  virtual void CoolingTick(std::uint32_t secondsLeft, int percent) = 0;
  // The session's set-up was replaced from elsewhere than the operator's editor: read back from
  // the unit, or loaded for a client (fromClient).
  virtual void SetUpAdopted(const SessionSetUp& setUp, bool fromClient) = 0;
  // The checks or the unit refused a Set or a Run.
  virtual void Refused(const SessionRefusal& refusal) = 0;
  // A box for the operator (never sent in remote mode: the line goes to the message window).
  virtual void Warning(const std::string& title, const std::string& text) = 0;
  // A short notice for the status bar (a request refused before it reached the unit).
  virtual void Notice(const std::string& text) = 0;
  // A run this program started has begun: its entry for the user log.
  virtual void RunStarted(const std::string& stateInformation) = 0;
  // The link was lost; the session asks the reconnect question next.
  virtual void LinkLost() = 0;
  // Switching remote mode on failed (the set-up or the port); remote mode is off.
  virtual void RemoteModeFailed(const std::string& reason) = 0;
  // One message-window line; called on any thread, never blocks for long.
  virtual void MessageLine(std::string_view line, MessageKind kind) = 0;
};

// The questions the session asks its owner. Each runs on the owner's thread: the session hands
// it over with its post function and waits, and abandons the wait when it shuts down.
class ISessionQuestions {
 public:
  virtual ~ISessionQuestions() = default;

  enum class ReconnectChoice { Retry, GiveUp };

  // After the cooling wait of a run this program started: restart it? (the owner's setting)
  virtual bool RestartAfterCooling() = 0;
  // The link is lost: try again, or go on without the unit.
  virtual ReconnectChoice AskReconnect() = 0;
};
