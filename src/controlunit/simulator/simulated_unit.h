#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "controlunit/clock.h"
#include "pattern/signal_buffer.h"

// The firmware of the control unit as the packet protocol shows it: the unit id, the stored
// signal buffer, the states idle / active / pulsing, runs that end by themselves after
// count / frequency seconds, an external trigger it fires itself after a settable delay, and
// the cooling refusal after a high-speed burst. Time is given by the caller; the model keeps
// no thread and no lock (SimulatedD2xx serialises access).
class SimulatedUnit {
 public:
  using TimePoint = Clock::TimePoint;
  using Duration = Clock::Duration;

  // A request or reply: packet type and payload.
  struct Packet {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
  };

  // The demo signal's repeat frequency (Hz).
  static constexpr std::uint32_t DEMO_FREQUENCY_HZ = 10;

  // The simulated unit's code for a request it cannot carry out (unknown command, wrong
  // payload length, run mode outside 1..5). The real firmware's code for this is not known to
  // the program, which passes any refusal on unchanged.
  static constexpr std::uint8_t NAK_INVALID_REQUEST = 100;
  // Delay of the simulated external trigger unless set otherwise.
  static constexpr Duration DEFAULT_TRIGGER_DELAY = std::chrono::seconds(2);

  explicit SimulatedUnit(std::uint32_t podId = 1);

  // Handles one request arriving at `now`; the reply, or none when the unit does not answer.
  std::optional<Packet> Handle(const Packet& request, TimePoint now);

  // The state code at `now`: 11 idle, 12 active (waiting for the external trigger), 13 pulsing.
  std::uint8_t State(TimePoint now);

  std::uint32_t PodId() const { return podId_; }
  void SetPodId(std::uint32_t podId) { podId_ = podId; }
  const SignalBuffer& StoredBuffer() const { return stored_; }
  void SetStoredBuffer(const SignalBuffer& buffer) { stored_ = buffer; }
  Duration TriggerDelay() const { return triggerDelay_; }
  void SetTriggerDelay(Duration delay) { triggerDelay_ = delay; }
  // The next `count` commands that are answered with an acknowledge get `code` instead and
  // are not carried out.
  void RefuseNextCommands(std::uint8_t code, int count);
  // End of the current cooling time (in the past when none runs).
  TimePoint CoolingUntil() const { return coolingUntil_; }
  // How many requests with this command code arrived (data packets count under code 0).
  int CommandCount(std::uint8_t command) const { return commandCounts_[command]; }

  // The length of a run of `buffer` from its first sequence, or none when it runs until
  // stopped.
  static std::optional<Duration> RunLength(const SignalBuffer& buffer);
  // The buffer the unit holds at power-up, a demo signal that passes every check of the
  // default installation: two cameras, each with a short laser flash inside its exposure,
  // 10 times a second until stopped (normal speed, internal trigger).
  static SignalBuffer DemoBuffer();

  // Starts a run of the stored buffer as enter active does (a unit found generating at
  // power-up); returns the acknowledge code enter active would give.
  std::uint8_t StartStoredRun(TimePoint now) { return EnterActive(now); }

 private:
  enum class Phase { Idle, WaitingForTrigger, Pulsing };

  std::optional<Packet> HandleCommand(std::uint8_t command, std::uint32_t argument, TimePoint now);
  std::uint8_t EnterActive(TimePoint now);
  void ExitActive(TimePoint now);
  void StartPulsing(TimePoint from);
  void EndRun(TimePoint at);
  void Advance(TimePoint now);
  static Packet Acknowledge(std::uint8_t code);

  std::uint32_t podId_;
  SignalBuffer stored_;
  SignalBuffer running_{};  // the buffer of the current run
  Duration triggerDelay_ = DEFAULT_TRIGGER_DELAY;
  Phase phase_ = Phase::Idle;
  TimePoint triggerAt_{};
  std::optional<TimePoint> runEndsAt_;
  TimePoint coolingUntil_{};
  std::uint8_t refusalCode_ = 0;
  int refusalsLeft_ = 0;
  std::array<int, 256> commandCounts_{};
};
