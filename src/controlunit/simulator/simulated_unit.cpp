/*
 * Answers request packets as a state machine that moves between idle, waiting and pulsing, driven
 * only by the times callers pass in. Handle first catches the phase up to the given time, then
 * either stores a data packet as the next signal or passes a command on. Entering active copies
 * the stored buffer into a running one, from which the run's length and cooling time are read, so
 * a later upload leaves the current run alone. Since no timer exists, a trigger or run end takes
 * effect when the next request or state query arrives, but is dated to the moment it was due.
 */
#include "controlunit/simulator/simulated_unit.h"

#include <cmath>

#include "controlunit/pod_codes.h"
#include "pattern/constants.h"

namespace {

bool IsExternalMode(std::uint8_t mode) {
  return mode == USBTrigger_ModeExtRepeat || mode == USBTrigger_ModeExtInfinite ||
         mode == USBTrigger_ModeExtIntSettings;
}

}  // namespace

SimulatedUnit::SimulatedUnit(std::uint32_t podId) : podId_(podId), stored_(DemoBuffer()) {}

SignalBuffer SimulatedUnit::DemoBuffer() {
  // Per channel: the low phase before the pulse and the pulse (µs). Camera 1 exposes 10-110,
  // laser 1 flashes 50-55 inside it; camera 2 exposes 200-300, laser 2 flashes 240-260. At
  // 10 Hz the lasers are on 0.005 % and 0.02 % of the time, far below every configured limit.
  struct ChannelPulse {
    std::size_t channel;
    double lowUs;
    double highUs;
  };
  constexpr ChannelPulse PULSES[] = {{0, 10, 100}, {1, 50, 5}, {2, 200, 100}, {3, 240, 20}};
  constexpr std::uint8_t LASER_POWER[NUM_LASERS] = {20, 20, 10, 10};

  // Zero-initialised, so whatever is not set below, the count and the flags included, stays 0.
  SignalBuffer buffer{};
  buffer[signal_buffer::RUN_MODE_OFFSET] = USBTrigger_ModeIntInfinite;
  for (std::size_t v = 0; v < NUM_LASERS; ++v) {
    buffer[signal_buffer::VOLTAGES_OFFSET + v] = LASER_POWER[v];
  }
  buffer[signal_buffer::TRIGGER_EDGE_OFFSET] = 1;  // rising edge: no external trigger
  signal_buffer::WriteU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET, DEMO_FREQUENCY_HZ);
  for (const ChannelPulse& pulse : PULSES) {
    // Slot 0 holds the low phase and the slot right after it the pulse. Channel 1 gets 50 µs low
    // and then 5 µs high, which puts its flash at 50-55 µs.
    const std::size_t low =
        signal_buffer::CHANNEL_DATA_OFFSET + signal_buffer::SlotOffset(pulse.channel, 0);
    signal_buffer::WriteU32(buffer, low, signal_buffer::EncodeDurationNs(pulse.lowUs));
    signal_buffer::WriteU32(buffer, low + signal_buffer::SLOT_SIZE,
                            signal_buffer::EncodeDurationNs(pulse.highUs));
  }
  return buffer;
}

std::optional<SimulatedUnit::Duration> SimulatedUnit::RunLength(const SignalBuffer& buffer) {
  const std::uint8_t mode = buffer[signal_buffer::RUN_MODE_OFFSET];
  const std::uint32_t count = signal_buffer::ReadU32(buffer, signal_buffer::COUNT_OFFSET);
  // The floor of 1 keeps a stored frequency of 0 from causing a division by zero below.
  const std::uint32_t frequency = std::max<std::uint32_t>(
      1, signal_buffer::ReadU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET));
  // Counted modes run count sequences at the repeat frequency (the simulated external trigger
  // repeats at that frequency too); a count of 0 runs until stopped.
  const bool counted = mode == USBTrigger_ModeIntRepeat || mode == USBTrigger_ModeExtRepeat ||
                       mode == USBTrigger_ModeExtIntSettings;
  if (!counted || count == 0) {
    return std::nullopt;
  }
  // Divided as doubles, because integer division would lose fractions: 25 sequences at 10 Hz last
  // 2.5 s, not 2 s.
  const double seconds = static_cast<double>(count) / static_cast<double>(frequency);
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

// Replaces whatever is left of an earlier call; the counts do not add up.
void SimulatedUnit::RefuseNextCommands(std::uint8_t code, int count) {
  refusalCode_ = code;
  refusalsLeft_ = count;
}

std::uint8_t SimulatedUnit::State(TimePoint now) {
  Advance(now);
  switch (phase_) {
    case Phase::WaitingForTrigger:
      return State_Response_Active;
    case Phase::Pulsing:
      return State_Response_Pulsing;
    case Phase::Idle:
      break;
  }
  return State_Response_Idle;
}

// Applies the transitions that fell due since the last call. The order matters, since one late
// call may have to pass through both: with the trigger due at 2 s and a run of 1 s, a first call
// at 5 s starts the run at 2 s, ends it at 3 s and leaves the unit idle. Passing the due times
// instead of now keeps the run length and the cooling period independent of how often the unit is
// polled.
void SimulatedUnit::Advance(TimePoint now) {
  if (phase_ == Phase::WaitingForTrigger && now >= triggerAt_) {
    StartPulsing(triggerAt_);
  }
  if (phase_ == Phase::Pulsing && runEndsAt_ && now >= *runEndsAt_) {
    EndRun(*runEndsAt_);
  }
}

// Needs running_ filled in beforehand, as the length comes from it. An empty runEndsAt_ means the
// run lasts until it is stopped.
void SimulatedUnit::StartPulsing(TimePoint from) {
  phase_ = Phase::Pulsing;
  const std::optional<Duration> length = RunLength(running_);
  runEndsAt_ = length ? std::optional<TimePoint>(from + *length) : std::nullopt;
}

void SimulatedUnit::EndRun(TimePoint at) {
  // Read before the phase is reset. A run stopped while still waiting for its trigger has not
  // pulsed and so starts no cooling.
  const bool wasPulsing = phase_ == Phase::Pulsing;
  phase_ = Phase::Idle;
  runEndsAt_.reset();
  const bool highSpeed =
      (running_[signal_buffer::FLAGS_OFFSET] & signal_buffer::FLAG_HIGH_SPEED) != 0;
  if (wasPulsing && highSpeed) {
    coolingUntil_ = at + std::chrono::seconds(running_[signal_buffer::COOLING_TIME_OFFSET]);
  }
}

SimulatedUnit::Packet SimulatedUnit::Acknowledge(std::uint8_t code) {
  return Packet{PACKET_TYPE_COMMAND, {code}};
}

std::optional<SimulatedUnit::Packet> SimulatedUnit::Handle(const Packet& request, TimePoint now) {
  Advance(now);
  if (request.type == PACKET_TYPE_DATA) {
    ++commandCounts_[0];
    if (refusalsLeft_ > 0) {
      --refusalsLeft_;
      return Acknowledge(refusalCode_);
    }
    // The copy below takes the whole payload without a bounds check of its own, so the length must
    // be settled here.
    if (request.payload.size() != USB_DATA_BUFFER_LEN) {
      return Acknowledge(NAK_INVALID_REQUEST);
    }
    // A run in progress keeps the buffer it started with; the new one serves the next run.
    std::copy(request.payload.begin(), request.payload.end(), stored_.begin());
    return Acknowledge(POD_ACK);
  }
  // The fixed length also guarantees the command byte and the four argument bytes read below.
  if (request.type != PACKET_TYPE_COMMAND || request.payload.size() != COMMAND_PAYLOAD_LEN) {
    return Acknowledge(NAK_INVALID_REQUEST);
  }
  const std::uint8_t command = request.payload[0];
  ++commandCounts_[command];
  return HandleCommand(command, signal_buffer::ReadU32(request.payload, 1), now);
}

std::optional<SimulatedUnit::Packet> SimulatedUnit::HandleCommand(std::uint8_t command,
                                                                  std::uint32_t argument,
                                                                  TimePoint now) {
  // Queries for id, state and configuration neither receive a refusal nor use one up, so polling
  // the state does not consume an armed refusal.
  const bool acknowledged = command == POD_CMD_ENTER_ACTIVE || command == POD_CMD_EXIT_ACTIVE ||
                            command == POD_CMD_SET_ID;
  if (acknowledged && refusalsLeft_ > 0) {
    --refusalsLeft_;
    return Acknowledge(refusalCode_);
  }
  switch (command) {
    case POD_CMD_ENTER_ACTIVE:
      return Acknowledge(EnterActive(now));
    case POD_CMD_EXIT_ACTIVE:
      ExitActive(now);
      return Acknowledge(POD_ACK);
    case POD_CMD_SET_ID:
      podId_ = argument;
      return Acknowledge(POD_ACK);
    case POD_CMD_GET_ID: {
      Packet reply{PACKET_TYPE_COMMAND, {POD_CMD_GET_ID, 0, 0, 0, 0}};
      signal_buffer::WriteU32(reply.payload, 1, podId_);
      return reply;
    }
    case POD_CMD_GET_STATE:
      return Packet{PACKET_TYPE_COMMAND, {State(now), 0, 0, 0, 0}};
    case POD_CMD_GET_CONFIG:
      return Packet{PACKET_TYPE_DATA, std::vector<std::uint8_t>(stored_.begin(), stored_.end())};
    default:
      return Acknowledge(NAK_INVALID_REQUEST);
  }
}

std::uint8_t SimulatedUnit::EnterActive(TimePoint now) {
  // The end of cooling is exclusive: a 3 s cooling time after a run ending at 10 s refuses a start
  // at 12 s and accepts one at 13 s.
  if (now < coolingUntil_) {
    return POD_NAK_COOLING;
  }
  if (phase_ != Phase::Idle) {
    return POD_ACK;  // already started
  }
  const std::uint8_t mode = stored_[signal_buffer::RUN_MODE_OFFSET];
  if (mode < USBTrigger_ModeIntRepeat || mode > USBTrigger_ModeExtIntSettings) {
    return NAK_INVALID_REQUEST;
  }
  // Must come before StartPulsing, which works out the run's end from this copy.
  running_ = stored_;
  if (IsExternalMode(mode)) {
    phase_ = Phase::WaitingForTrigger;
    // Fixed at this point, so changing the delay later affects only the next start.
    triggerAt_ = now + triggerDelay_;
  } else {
    StartPulsing(now);
  }
  return POD_ACK;
}

// Does nothing when idle, yet the command is still acknowledged. Stopping a high-speed burst early
// starts its cooling at now.
void SimulatedUnit::ExitActive(TimePoint now) {
  if (phase_ != Phase::Idle) {
    EndRun(now);
  }
}
