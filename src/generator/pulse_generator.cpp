/*
 * Keeps the settings of a generator within their ranges and converts repeat frequencies to whole
 * period ticks. The constructors start from the same defaults that RestoreDefaultSettings sets
 * later, and the setters store values that the preparation of a run reads. Nothing here checks a
 * pattern or uses the control-unit link.
 */
#include "generator/pulse_generator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr double MIN_FREQUENCY = 1.0;
constexpr double MAX_FREQUENCY = 1000000.0;
constexpr double MIN_BURST_SECONDS = 0.00001;
constexpr double TICKS_PER_SECOND = 100000000.0;  // the unit counts periods in 10 ns ticks

}  // namespace

PulseGenerator::PulseGenerator(Pod* pod, double maxHighSpeedRepeatInSec, ILogger* logger)
    : pod_(pod), maxHighSpeedRepeatTimeSec_(maxHighSpeedRepeatInSec), logger_(logger) {
  RestoreDefaultSettings();
}

PulseGenerator::PulseGenerator(Pod* pod, double maxHighSpeedRepeatInSec)
    : PulseGenerator(pod, maxHighSpeedRepeatInSec, nullptr) {}

void PulseGenerator::RestoreDefaultSettings() {
  speedMode_ = SpeedModeNormal;
  triggerMode_ = TriggerModeInternal;
  intTriggerMode_ = IntTriggerModeInfinite;
  extTriggerMode_ = ExtTriggerModeRepeat;
  extTriggerType_ = ExtTriggerTypeNone;
  intRepeatFreq_ = 1.0;
  intRepeatStopAfter_ = 1;
  extContStopAfter_ = 1;
  repeatForHighSpeedSeconds_ = 1.0;
  frequencyHighSpeedEnabled_ = false;
  freqHighSpeed_ = 1.0;
  triggerDelayUs_ = 0.0;
  runOnceFlags_ = {};
  coolingTime_ = 0;
  // A negative value marks that no cooling time has been computed, which makes
  // GetCurrentCoolingTimeInSeconds fall back to the safe one.
  optimalCoolingTime_ = -1.0;
}

void PulseGenerator::SetSpeedModeAndUpdateTriggerModes(SpeedMode mode) {
  // Going back to normal speed does not bring back the earlier repeat modes; they stay infinite
  // until set again.
  if (mode == SpeedModeHigh) {
    intTriggerMode_ = IntTriggerModeInfinite;
    extTriggerMode_ = ExtTriggerModeInfinite;
  }
  speedMode_ = mode;
}

void PulseGenerator::SetExtTriggerType(ExtTriggerType type) {
  triggerMode_ = type == ExtTriggerTypeNone ? TriggerModeInternal : TriggerModeExternal;
  extTriggerType_ = type;
}

void PulseGenerator::SetInternalRepeatFreq(double value) {
  intRepeatFreq_ = std::clamp(value, MIN_FREQUENCY, MAX_FREQUENCY);
}

double PulseGenerator::SetFrequencyHighSpeed(double frequency) {
  freqHighSpeed_ = std::clamp(frequency, MIN_FREQUENCY, MAX_FREQUENCY);
  return freqHighSpeed_;
}

void PulseGenerator::SetRepeatForHighSpeedSeconds(double seconds) {
  if (seconds < MIN_BURST_SECONDS) {
    seconds = MIN_BURST_SECONDS;
  }
  // The upper bound is applied last, so it wins should the configured greatest burst be shorter
  // than the minimum.
  if (seconds > maxHighSpeedRepeatTimeSec_) {
    seconds = maxHighSpeedRepeatTimeSec_;
  }
  repeatForHighSpeedSeconds_ = seconds;
}

std::int32_t PulseGenerator::ValidateRepeatFreq(std::int32_t newValue, std::int32_t oldValue,
                                                Going going) {
  if (newValue < 1 || oldValue < 1) {
    throw std::invalid_argument("repeat frequency below 1 Hz");
  }
  // The period in ticks, shortened (frequency rounded up) for the new value.
  auto newTicks = static_cast<std::int64_t>((1.0 / newValue) * TICKS_PER_SECOND);
  const auto oldTicks =
      static_cast<std::int64_t>(std::nearbyint((1.0 / oldValue) * TICKS_PER_SECOND));
  // A step must change the period even when both frequencies fall on the same tick. Going UP from
  // 3000000 to 3000001 Hz gives 33 ticks for both, so 32 is used and the result is 3125000 Hz.
  if (going == UP && oldTicks <= newTicks) {
    newTicks = oldTicks - 1;
  } else if (going == DOWN && oldTicks >= newTicks) {
    newTicks = oldTicks + 1;
  }
  // Stepping UP from a period of one tick arrives at 0 and is refused here, before the division
  // below.
  if (newTicks < 1) {
    throw std::invalid_argument("repeat period shorter than one 10 ns tick");
  }
  return static_cast<std::int32_t>(static_cast<std::int64_t>(TICKS_PER_SECOND) / newTicks);
}
