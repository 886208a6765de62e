// Laser cooling time after a high-speed burst.
#include <algorithm>
#include <cmath>

#include "generator/pulse_generator.h"

void PulseGenerator::SetSettingCoolingTimeInSeconds(std::uint32_t seconds) {
  if (seconds == 0) {
    seconds = static_cast<std::uint32_t>(DEFAULT_SAFE_COOLING_TIME);
  }
  // After this call the stored time is never 0. That value remains only from the defaults, where
  // GetSafeCoolingTimeInSeconds reads it as not configured.
  coolingTime_ = std::min(seconds, static_cast<std::uint32_t>(DEFAULT_HW_MAX_COOLING_TIME));
}

double PulseGenerator::GetSafeCoolingTimeInSeconds() const {
  return coolingTime_ > 0 ? static_cast<double>(coolingTime_) : DEFAULT_SAFE_COOLING_TIME;
}

bool PulseGenerator::CanOptimizeCoolingTime() const {
  return speedMode_ == SpeedModeHigh &&
         (triggerMode_ == TriggerModeInternal || extTriggerMode_ == ExtTriggerModeInternalSettings);
}

double PulseGenerator::ComputeOptimalCoolingTime(std::uint32_t channel, const PulsePattern* pattern,
                                                 bool& ok) const {
  // Stays false on each early return, so the caller can tell the safe time from a computed one of
  // the same length.
  ok = false;
  const double safe = GetSafeCoolingTimeInSeconds();
  if (pattern == nullptr || channel >= pattern->GetChannelCount()) {
    return safe;
  }
  // The bound is tested first because the enabled state and the type are looked up by channel
  // index.
  if (channel >= NUM_CHANNELS || !PulsePattern::GetChannelEnabled(channel) ||
      PulsePattern::GetChannelType(channel) != ChannelTypeLaser) {
    return safe;
  }
  if (!CanOptimizeCoolingTime()) {
    return safe;
  }
  const double eq = PulsePattern::GetCoolingTimeEqDc(channel);
  // This is the divisor below, so zero, negative values and NaN end the computation.
  if (!(eq > 0.0)) {
    return safe;
  }
  const double burst = repeatForHighSpeedSeconds_;
  double frequency = 0.0;
  if (frequencyHighSpeedEnabled_) {
    frequency = freqHighSpeed_;
  } else {
    const double dcTime = pattern->GetChannelDCTimeInMicroSeconds(channel, SpeedModeHigh);
    frequency = dcTime == 0.0 ? 0.0 : 1000000.0 / dcTime;
  }
  const double up = pattern->GetChannelUpTimeInMicroSeconds(channel) / 1000000.0;
  // Frequency times burst length is the number of sequences, and times the up time it is the total
  // time on. At 1000 Hz for 2 s with 100 µs up that is 0.2 s; divided by an eq of 0.01 it gives 20
  // s.
  double cooling = frequency * burst * up / eq;
  if (cooling > DEFAULT_HW_MAX_COOLING_TIME) {
    cooling = DEFAULT_HW_MAX_COOLING_TIME;
  }
  // Zero is a valid answer only for a channel that is never on. Otherwise it comes from a
  // frequency of 0, and the safe time is returned.
  if (cooling > 0.0 || up == 0.0) {
    ok = true;
    return cooling;
  }
  return safe;
}

double PulseGenerator::FindOptimalCoolingTimeInSeconds(const PulsePattern* pattern) const {
  if (pattern == nullptr || !CanOptimizeCoolingTime()) {
    return GetSafeCoolingTimeInSeconds();
  }
  double result = 0.0;
  // Visits the odd channel indexes. An enabled one that is not of laser type cannot be computed
  // and so leads to the safe time for the whole pattern. With none enabled the result is 0.
  for (std::uint32_t c = 1; c < pattern->GetChannelCount() && c < NUM_CHANNELS; c += 2) {
    if (!PulsePattern::GetChannelEnabled(c)) {
      continue;
    }
    bool ok = false;
    const double cooling = ComputeOptimalCoolingTime(c, pattern, ok);
    if (!ok) {
      return GetSafeCoolingTimeInSeconds();
    }
    result = std::max(result, cooling);
  }
  return result;
}

std::uint32_t PulseGenerator::GetCurrentCoolingTimeInSeconds() const {
  if (optimalCoolingTime_ >= 0.0) {
    return static_cast<std::uint32_t>(std::ceil(optimalCoolingTime_));
  }
  return static_cast<std::uint32_t>(GetSafeCoolingTimeInSeconds());
}

std::uint8_t PulseGenerator::PrepareCoolingTimeByte(const PulsePattern& pattern) {
  // Outside high speed the recorded cooling time is left as it was.
  if (speedMode_ != SpeedModeHigh) {
    return 0;
  }
  double cooling = static_cast<double>(static_cast<std::int64_t>(GetSafeCoolingTimeInSeconds()));
  if (CanOptimizeCoolingTime()) {
    const double optimal = FindOptimalCoolingTimeInSeconds(&pattern);
    cooling = std::ceil(optimal);
    // The unrounded time is recorded, and GetCurrentCoolingTimeInSeconds rounds it up in the same
    // way, so 12.3 s gives 13 both in the buffer and in the program's wait.
    optimalCoolingTime_ = optimal;
  } else {
    optimalCoolingTime_ = cooling;
  }
  if (cooling > DEFAULT_HW_MAX_COOLING_TIME) {
    return static_cast<std::uint8_t>(DEFAULT_HW_MAX_COOLING_TIME);
  }
  return cooling >= 0.0 ? static_cast<std::uint8_t>(cooling) : 0;
}
