// Preparation of a run: the pattern rules and safety limits, the choice of run mode, repeat
// frequency and count, and the signal buffer the control unit runs from.
#include <algorithm>
#include <cmath>

#include "generator/pulse_generator.h"
#include "pattern/buffer_constraint_exception.h"
#include "pattern/decimal.h"

namespace {

using Code = ChannelConstraintException::ErrorCode;

constexpr double MICROSECONDS_PER_SECOND = 1000000.0;
constexpr double MAX_HIGH_SPEED_FREQUENCY = 1000000.0;
// The fastest repeat frequency the unit's 10 ns period counter can express.
constexpr double FASTEST_REPEAT_FREQUENCY = 100000000.0;
// In microseconds, like the pattern times it is compared with: 0.02 is 20 ns.
constexpr double LASER1_UNSUPPORTED_PULSE = 0.02;
constexpr double MINIMUM_GAP_MICROSECONDS = 0.05;

// A frequency cut to whole hertz and quantised to the unit's period ticks. Below 1 Hz the
// slowest expressible repeat (1 Hz) is used; a frequency whose period is shorter than one tick
// cannot be run and is refused for `channel`.
std::uint32_t QuantisedFrequency(double frequency, std::uint32_t channel) {
  // Written as a negation so that NaN is refused along with infinity and values that are too
  // large; none of them could be cast to an integer below.
  if (!(frequency <= FASTEST_REPEAT_FREQUENCY)) {
    throw ChannelConstraintException(ChannelConstraintException::HS_FREQ, channel,
                                     FASTEST_REPEAT_FREQUENCY);
  }
  // The cut comes before the quantisation: 1500.7 becomes 1500 and 0.4 becomes 1. The check above
  // keeps the value within the range of int32.
  const auto whole = static_cast<std::int32_t>(frequency < 1.0 ? 1.0 : frequency);
  // Passing the same value as new and old with NONE asks for rounding to ticks without a step. The
  // period is cut, so the result can be above the request: 300000 Hz is 333.3 ticks, cut to 333,
  // which gives 300300 Hz.
  return static_cast<std::uint32_t>(
      PulseGenerator::ValidateRepeatFreq(whole, whole, PulseGenerator::NONE));
}

double WholeNumber(double value) {
  return RoundHalfEven(value, 0);
}

}  // namespace

// Channels are checked in index order and the first violation ends the check. The 20 ns test
// follows the loop, so a zero-duration pulse on a later channel is reported before a 20 ns pulse
// on channel 1.
void PulseGenerator::CheckChannelConstraints(const PulsePattern& pattern) const {
  for (std::uint32_t c = 0; c < pattern.GetChannelCount() && c < NUM_CHANNELS; ++c) {
    if (!PulsePattern::GetChannelEnabled(c)) {
      continue;
    }
    if (pattern.IsFirstOneStatePulseZero(c)) {
      throw ChannelConstraintException(Code::FIRST_1_STATE_TIME_ZERO, c);
    }
    if (pattern.IsZeroTimePulsesBetweenNonZero(c)) {
      throw ChannelConstraintException(Code::MIDDLE_STATE_TIME_ZERO, c);
    }
  }
  constexpr std::uint32_t FIRST_LASER = 1;
  // The count is compared first because a pattern with a single channel has no channel 1 to ask
  // about.
  if (pattern.GetChannelCount() > FIRST_LASER && PulsePattern::GetChannelEnabled(FIRST_LASER) &&
      pattern.IsAnyPulseTimeGivenTime(FIRST_LASER, LASER1_UNSUPPORTED_PULSE)) {
    throw ChannelConstraintException(Code::HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS, FIRST_LASER,
                                     LASER1_UNSUPPORTED_PULSE);
  }
}

void PulseGenerator::CheckActiveTimeWindows(const PulsePattern& pattern) const {
  const std::uint32_t n = intRepeatStopAfter_;
  // Windows wrap into the next sequence only when the sequence really runs back to back
  // under the internal repeat settings with a stop-after count of 0.
  const bool singleSequence =
      IsHighSpeed() || (IsInternalTrigger() && (IsInfinite() || n >= 1)) ||
      (IsExternalWithInternalSettings() && (IsInfinite() || n >= 1)) ||
      (extTriggerType_ != ExtTriggerTypeNone && extTriggerMode_ != ExtTriggerModeInternalSettings);
  for (std::uint32_t c = 0; c < pattern.GetChannelCount(); ++c) {
    std::int32_t errorPulse = 0;
    double excess = 0.0;
    bool wrapped = false;
    if (singleSequence) {
      if (!pattern.TmCheckSingleSequence(c, errorPulse, excess)) {
        throw ChannelConstraintException(Code::ACTIVE_TIME_EXC, c);
      }
    } else if (!pattern.TmCheck(c, errorPulse, excess, wrapped)) {
      // TmCheck sets wrapped, which decides whether the operator is told that the active time is
      // too high as such or when run continuously.
      throw ChannelConstraintException(wrapped ? Code::ACTIVE_TIME_EXC_CONT : Code::ACTIVE_TIME_EXC,
                                       c);
    }
  }
}

// Has three outcomes: nothing to report, a thrown violation, or a violation handed back for
// BuildSignalBuffer to settle. The last occurs in high speed under the internal settings, where
// the burst's frequency and count must be known before the pattern can be judged.
std::optional<ChannelConstraintException> PulseGenerator::CheckDutyCycle(
    const PulsePattern& pattern) const {
  const std::uint32_t n = intRepeatStopAfter_;
  // A stop-after count of 1 plays the sequence once, so there is no repetition whose duty cycle
  // could be too high. High speed is checked whatever the count.
  const bool applies = IsHighSpeed() || (IsInternalTrigger() && (IsInfinite() || n > 1)) ||
                       (IsExternalWithInternalSettings() && (IsInfinite() || n > 1));
  if (!applies) {
    return std::nullopt;
  }
  const std::uint32_t d = pattern.GetLimitingDCChannel(speedMode_);
  const double dcFrequency = pattern.GetChannelDCFrequency(d, speedMode_);
  double requested = intRepeatFreq_;
  if (IsHighSpeed()) {
    requested =
        frequencyHighSpeedEnabled_ && FollowsInternalSettings() ? freqHighSpeed_ : dcFrequency;
  }
  const double f = QuantisedFrequency(requested, d);
  // The limit is rounded to whole hertz because the frequency it is compared with is whole too. A
  // limit of 999.6 Hz becomes 1000, so a request for 1000 Hz passes.
  const double fdc = WholeNumber(dcFrequency);

  const double longest = pattern.GetChannelTimeInMicroSeconds(pattern.GetLimitingChannel());
  // The sequence must fit into one period. The reported limit is the frequency at which it would
  // just fill it: 4 µs gives 250000 Hz.
  if (frequencyHighSpeedEnabled_ && longest > MICROSECONDS_PER_SECOND / f) {
    throw ChannelConstraintException(Code::HS_FREQ, d, MICROSECONDS_PER_SECOND / longest);
  }
  if (fdc < f) {
    ChannelConstraintException violation(Code::DC, d, fdc);
    if (!IsHighSpeed()) {
      throw violation;
    }
    // A high-speed burst may exceed the continuous duty cycle; the burst check decides.
    if (FollowsInternalSettings()) {
      return violation;
    }
  }
  return std::nullopt;
}

// A count of 0 goes with the modes that run until stopped. In high speed IsInfinite is false, so
// an internal trigger yields the repeat mode, and BuildSignalBuffer then replaces the count with
// one derived from the burst length.
PulseGenerator::RunModeAndCount PulseGenerator::ChooseRunModeAndCount() const {
  if (IsInternalTrigger()) {
    return IsInfinite() ? RunModeAndCount{USBTrigger_ModeIntInfinite, 0}
                        : RunModeAndCount{USBTrigger_ModeIntRepeat, intRepeatStopAfter_};
  }
  switch (extTriggerMode_) {
    case ExtTriggerModeInternalSettings:
      return {USBTrigger_ModeExtIntSettings, IsInfinite() ? 0 : intRepeatStopAfter_};
    case ExtTriggerModeInfinite:
      return {USBTrigger_ModeExtInfinite, 0};
    case ExtTriggerModeRepeat:
    default:
      return {USBTrigger_ModeExtRepeat, extContStopAfter_};
  }
}

// A fixed frequency is used when the run follows the internal settings; otherwise the frequency
// comes from the duty cycle of the limiting channel. Too high a fixed frequency is refused, not
// lowered.
std::uint32_t PulseGenerator::ChooseHighSpeedFrequency(const PulsePattern& pattern,
                                                       USBTrigger_Mode mode) const {
  std::uint32_t frequency = 0;
  if (frequencyHighSpeedEnabled_ &&
      (IsInternalTrigger() || mode == USBTrigger_ModeExtIntSettings)) {
    const std::uint32_t limiting = pattern.GetLimitingChannel();
    frequency = QuantisedFrequency(freqHighSpeed_, limiting);
    // The frequency whose period equals the sequence length. A sequence of 3 µs allows 333333.3
    // Hz, which is reported as 333333.
    const double fmax = MICROSECONDS_PER_SECOND / pattern.GetChannelTimeInMicroSeconds(limiting);
    if (frequency > fmax) {
      throw ChannelConstraintException(Code::HS_FREQ, limiting, WholeNumber(fmax));
    }
  } else {
    const std::uint32_t d = pattern.GetLimitingDCChannel(SpeedModeHigh);
    frequency = QuantisedFrequency(pattern.GetChannelDCFrequency(d, SpeedModeHigh), d);
  }
  // Applies to both branches, so a duty-cycle frequency of 2000000 Hz is run at 1000000.
  if (frequency > MAX_HIGH_SPEED_FREQUENCY) {
    frequency = static_cast<std::uint32_t>(MAX_HIGH_SPEED_FREQUENCY);
  }
  return frequency;
}

// Decides whether a burst that breaks the continuous duty cycle may still run. Each enabled
// channel with a nonzero length must pass a test of the single period and then one of the whole
// burst of count sequences.
void PulseGenerator::CheckHighSpeedBurst(const PulsePattern& pattern, std::uint32_t frequency,
                                         std::uint32_t count) const {
  const double periodMicroseconds = MICROSECONDS_PER_SECOND / frequency;
  for (std::uint32_t c = 0; c < pattern.GetChannelCount() && c < NUM_CHANNELS; ++c) {
    if (!PulsePattern::GetChannelEnabled(c) || !(pattern.GetChannelTimeInMicroSeconds(c) > 0.0)) {
      continue;
    }
    // The period has to hold the sequence plus the time DoAbsoluteDcCheck returns. With 4 µs and 2
    // µs that makes 6 µs, so 200000 Hz, a period of 5 µs, is refused.
    if (periodMicroseconds <
        pattern.GetChannelTimeInMicroSeconds(c) + pattern.DoAbsoluteDcCheck(c)) {
      throw ChannelConstraintException(Code::HS_DC, c,
                                       WholeNumber(pattern.GetChannelAbsoluteDCFrequency(c)));
    }
    if (!pattern.DoTotalTmCheck(c, count)) {
      throw ChannelConstraintException(Code::HS_ACTIVE_TIME_EXC, c,
                                       PulsePattern::GetTotalTmTime(c));
    }
  }
}

// Keeps the period at least 50 ns longer than the sequence where the program decides the pace. A
// frequency taken from the settings is refused if it breaks this, while a high-speed frequency
// derived from the duty cycle is lowered. The frequency must not be 0, which the quantisation
// before the call ensures.
std::uint32_t PulseGenerator::ApplyFiftyNanosecondRule(const PulsePattern& pattern,
                                                       std::uint32_t frequency,
                                                       USBTrigger_Mode mode) const {
  const double period = MICROSECONDS_PER_SECOND / frequency;
  const std::uint32_t limiting = pattern.GetLimitingChannel();
  double gap = period - pattern.GetChannelTimeInMicroSeconds(limiting);
  // Rounding to three decimals compares whole nanoseconds, so a gap of 0.0499999 left by
  // floating-point subtraction counts as 0.05 and passes.
  if (!(RoundHalfEven(gap, 3) < MINIMUM_GAP_MICROSECONDS)) {
    return frequency;
  }
  const bool refuses = IsHighSpeed()
                           ? frequencyHighSpeedEnabled_ &&
                                 (IsInternalTrigger() || mode == USBTrigger_ModeExtIntSettings)
                           : FollowsInternalSettings();
  if (refuses) {
    throw ChannelConstraintException(Code::HW_BUG_50NS, limiting, period);
  }
  if (!IsHighSpeed()) {
    return frequency;  // external sync: the trigger sets the pace
  }
  // Lengthen the period by the smallest step of 10 ns that leaves a gap.
  for (double step : {0.01, 0.02, 0.03, 0.04, 0.05}) {
    if (step > gap) {
      gap = step;
      break;
    }
  }
  return QuantisedFrequency(MICROSECONDS_PER_SECOND / (period + gap), limiting);
}

// Runs the checks from the cheapest pattern rules to the limits that depend on the trigger and
// speed settings, then fills the buffer field by field. The frequency passes through several steps
// whose order matters: choice, quantisation, the single-run case and the 50 ns rule.
SignalBuffer PulseGenerator::BuildSignalBuffer(const PulsePattern& pattern) {
  CheckChannelConstraints(pattern);
  // The count is tested first so that an empty pattern is not asked for its limiting channel. The
  // negated comparison rejects a length of NaN as well as zero.
  if (pattern.GetChannelCount() == 0 ||
      !(pattern.GetChannelTimeInMicroSeconds(pattern.GetLimitingChannel()) > 0.0)) {
    throw BufferConstraintException(BufferConstraintException::BUFFER_EMPTY);
  }
  CheckActiveTimeWindows(pattern);
  const std::optional<ChannelConstraintException> pendingDc = CheckDutyCycle(pattern);

  SignalBuffer buffer{};
  auto [mode, count] = ChooseRunModeAndCount();
  buffer[signal_buffer::RUN_MODE_OFFSET] = static_cast<std::uint8_t>(mode);
  for (std::uint32_t v = 0; v < NUM_LASERS; ++v) {
    buffer[signal_buffer::VOLTAGES_OFFSET + v] =
        static_cast<std::uint8_t>(PulsePattern::GetVoltage(v) & 0xFF);
  }
  // Without an external trigger this byte is 1 too; only the falling edge gives 0.
  buffer[signal_buffer::TRIGGER_EDGE_OFFSET] = extTriggerType_ == ExtTriggerTypeFallingEdge ? 0 : 1;

  std::uint32_t frequency = 0;
  if (IsHighSpeed()) {
    frequency = ChooseHighSpeedFrequency(pattern, mode);
    // The trigger sets the pace in these modes, so the burst length is not converted into a count.
    if (mode == USBTrigger_ModeExtRepeat || mode == USBTrigger_ModeExtInfinite) {
      count = 1;
    } else {
      const double period = 1.0 / frequency;
      // The number of whole sequences that fit into the burst, at least one. A burst of 0.0105 s
      // at 1000 Hz gives 10.5, cut to 10; one of 0.00001 s gives 0.01, raised to 1.
      const double sequences = repeatForHighSpeedSeconds_ / period;
      count = sequences < 1.0 ? 1 : static_cast<std::uint32_t>(sequences);
    }
    // The violation held back by CheckDutyCycle is settled here, now that frequency and count are
    // known. Without a fixed frequency it stands and is thrown; with one, the burst check has the
    // last word.
    if (pendingDc) {
      if (!frequencyHighSpeedEnabled_) {
        throw *pendingDc;
      }
      CheckHighSpeedBurst(pattern, frequency, count);
    }
  } else {
    double requested = intRepeatFreq_;
    if (extTriggerType_ != ExtTriggerTypeNone &&
        extTriggerMode_ != ExtTriggerModeInternalSettings) {
      const std::uint32_t d = pattern.GetLimitingDCChannel(SpeedModeNormal);
      requested = pattern.GetChannelDCFrequency(d, SpeedModeNormal);
    }
    // Capping one hertz above the fastest frequency keeps the cast in range yet leaves the value
    // too high, so QuantisedFrequency below still refuses it instead of running at the cap.
    frequency = static_cast<std::uint32_t>(std::min(requested, FASTEST_REPEAT_FREQUENCY + 1.0));
  }
  frequency = QuantisedFrequency(frequency, pattern.GetLimitingDCChannel(speedMode_));
  // A sequence played once has no repeat to time. At 1 Hz the period is a full second, so the 50
  // ns rule does not refuse a short sequence over a repeat frequency that has no effect.
  if ((mode == USBTrigger_ModeIntRepeat || mode == USBTrigger_ModeExtIntSettings) && count == 1) {
    frequency = 1;
  }
  frequency = ApplyFiftyNanosecondRule(pattern, frequency, mode);

  signal_buffer::WriteU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET, frequency);
  signal_buffer::WriteU32(buffer, signal_buffer::COUNT_OFFSET, count);
  signal_buffer::WriteU32(buffer, signal_buffer::TRIGGER_DELAY_OFFSET,
                          signal_buffer::EncodeDurationNs(triggerDelayUs_));
  const ChannelDataBlock channelData = pattern.ConstructBuffer();
  std::copy(channelData.begin(), channelData.end(),
            buffer.begin() + signal_buffer::CHANNEL_DATA_OFFSET);
  // The one call here that changes this object. It comes after every step that can refuse the
  // pattern, so a refused run leaves the recorded cooling time as it was; keep new checks above
  // it.
  buffer[signal_buffer::COOLING_TIME_OFFSET] = PrepareCoolingTimeByte(pattern);
  buffer[signal_buffer::FLAGS_OFFSET] = static_cast<std::uint8_t>(
      (IsHighSpeed() ? signal_buffer::FLAG_HIGH_SPEED : 0) |
      (frequencyHighSpeedEnabled_ ? signal_buffer::FLAG_FIXED_HIGH_SPEED_FREQUENCY : 0));
  return buffer;
}

PulseGenerator::RunRepeat PulseGenerator::ChooseRunRepeat(const PulsePattern& pattern) const {
  // The preparation itself decides, on a copy: the cooling time it records stays untouched here.
  PulseGenerator trial = *this;
  const SignalBuffer buffer = trial.BuildSignalBuffer(pattern);
  const auto mode = static_cast<USBTrigger_Mode>(buffer[signal_buffer::RUN_MODE_OFFSET]);
  RunRepeat run;
  // An external trigger that follows the internal settings is not counted, since its run repeats
  // at the internal frequency once started.
  run.externallyPaced = mode == USBTrigger_ModeExtRepeat || mode == USBTrigger_ModeExtInfinite;
  run.frequency = signal_buffer::ReadU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET);
  run.count = signal_buffer::ReadU32(buffer, signal_buffer::COUNT_OFFSET);
  return run;
}
