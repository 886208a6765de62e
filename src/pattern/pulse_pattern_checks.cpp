// Timing and safety computations of PulsePattern: pure functions of the pattern and the
// class-wide limit tables.
#include "pattern/pulse_pattern.h"

// Derives duty-cycle pauses, repeat frequencies, on-time window checks and zero-slot tests from
// the effective pulse durations of a channel. Two sums carry most of it: the total time T and the
// high time U, recomputed on each call, so edits to a pulse take effect at once. The duty-cycle
// functions turn T and U into off-time, and the frequency and limiting-channel functions build on
// that. The Tm checks slide a window over the high pulses through the ranged up-time overload. The
// channel index is used unchecked, so it must name an existing channel.
double PulsePattern::GetChannelTimeInMicroSeconds(std::uint32_t c) const {
  double total = 0.0;
  for (const Pulse& pulse : channels_[c]) {
    total += pulse.EffectiveDuration();
  }
  return total;
}

double PulsePattern::GetChannelUpTimeInMicroSeconds(std::uint32_t c) const {
  double up = 0.0;
  for (const Pulse& pulse : channels_[c]) {
    if (pulse.IsHigh()) {
      up += pulse.EffectiveDuration();
    }
  }
  return up;
}

double PulsePattern::GetChannelUpTimeInMicroSeconds(std::uint32_t c, std::uint32_t startIndex,
                                                    double range) const {
  const Channel& channel = channels_[c];
  double elapsed = 0.0;
  double up = 0.0;
  for (std::size_t j = startIndex; j < channel.size(); ++j) {
    if (elapsed >= range) {
      break;
    }
    const double d = channel[j].EffectiveDuration();
    elapsed += d;
    if (channel[j].IsHigh()) {
      // A high pulse that crosses the window's end counts only up to that end. With range 50 and
      // pulses high 30, low 10, high 20, elapsed reaches 60, so the last pulse adds 20 - 10 = 10
      // and the result is 40.
      up += elapsed > range ? d - (elapsed - range) : d;
    }
  }
  return up;
}

double PulsePattern::DcLimit(std::uint32_t c, SpeedMode speedMode) const {
  return speedMode == SpeedModeHigh ? channelLimits_[c].maxHSDcTime : channelLimits_[c].maxDcTime;
}

double PulsePattern::DoDcCheck(std::uint32_t c, SpeedMode speedMode) const {
  const double limit = DcLimit(c, speedMode);
  const double u = GetChannelUpTimeInMicroSeconds(c);
  const double t = GetChannelTimeInMicroSeconds(c);
  // Returning early avoids dividing by a zero T or limit. The negated comparison also catches a
  // limit of −1 or NaN.
  if (u == 0.0 || t == 0.0 || !(limit > 0.0)) {
    return 0.0;
  }
  // Solves U / (T + off) = limit for off. With U = 20, T = 100 and a limit of 0.1, the result is
  // 20 / 0.1 - 100 = 100 µs, and 20 / 200 meets the limit.
  return u / t > limit ? u / limit - t : 0.0;
}

double PulsePattern::DoAbsoluteDcCheck(std::uint32_t c) const {
  const double a = channelLimits_[c].absoluteDcTime;
  const double u = GetChannelUpTimeInMicroSeconds(c);
  const double t = GetChannelTimeInMicroSeconds(c);
  if (!(t > 0.0) || !(u > 0.0)) {
    return 0.0;
  }
  // Deliberately no test that the limit is positive (see the header).
  return u / t > a ? u / a - t : 0.0;
}

double PulsePattern::GetChannelDCTimeInMicroSeconds(std::uint32_t c, SpeedMode speedMode) const {
  return DoDcCheck(c, speedMode) + GetChannelTimeInMicroSeconds(c);
}

double PulsePattern::GetChannelDCFrequency(std::uint32_t c, SpeedMode speedMode) const {
  // The period is converted from microseconds to seconds before inversion: 200 µs gives 5000 Hz.
  return 1.0 / ((DoDcCheck(c, speedMode) + GetChannelTimeInMicroSeconds(c)) / 1000000.0);
}

double PulsePattern::GetChannelAbsoluteDCFrequency(std::uint32_t c) const {
  return 1.0 / ((DoAbsoluteDcCheck(c) + GetChannelTimeInMicroSeconds(c)) / 1000000.0);
}

namespace {

// The index whose value is strictly greatest; ties keep the lower index, NaN never wins.
template <typename ValueOf>
std::uint32_t IndexOfGreatest(std::uint32_t count, ValueOf valueOf) {
  // Starts below every possible duration. A count of 0 also returns index 0, so the result alone
  // does not show that a channel exists.
  double best = -1.0;
  std::uint32_t bestIndex = 0;
  for (std::uint32_t c = 0; c < count; ++c) {
    const double value = valueOf(c);
    if (value > best) {
      best = value;
      bestIndex = c;
    }
  }
  return bestIndex;
}

}  // namespace

std::uint32_t PulsePattern::GetLimitingChannel() const {
  return IndexOfGreatest(GetChannelCount(),
                         [this](std::uint32_t c) { return GetChannelTimeInMicroSeconds(c); });
}

std::uint32_t PulsePattern::GetLimitingDCChannel(SpeedMode speedMode) const {
  return IndexOfGreatest(GetChannelCount(), [this, speedMode](std::uint32_t c) {
    return GetChannelTimeInMicroSeconds(c) + DoDcCheck(c, speedMode);
  });
}

bool PulsePattern::TmCheck(std::uint32_t c, std::int32_t& errorPulseIndex, double& excess,
                           bool& wrapped) const {
  const double tc = channelLimits_[c].tcTime;
  const double tm = channelLimits_[c].tmTime;
  // Without both a positive Tc and a positive Tm the check passes, leaving the out-values
  // untouched.
  if (!(tc > 0.0) || !(tm > 0.0)) {
    return true;
  }
  const double t = GetChannelTimeInMicroSeconds(c);
  double offset = 0.0;
  for (std::uint32_t i = 0; const Pulse* pulse = GetPulse(c, i); ++i) {
    if (pulse->IsHigh()) {
      if (t - offset < tc) {
        // The window runs past the end: the rest of this sequence plus the start of the next.
        const double rest = t - offset;
        // The window is counted in two parts. With T = 100, Tc = 60 and a high pulse starting at
        // 80, rest is 20: the first call covers 80 to 100, the second the first 40 µs of the next
        // repetition.
        const double up = GetChannelUpTimeInMicroSeconds(c, i, rest) +
                          GetChannelUpTimeInMicroSeconds(c, 0, tc - rest);
        if (up > tm) {
          errorPulseIndex = static_cast<std::int32_t>(i);
          excess = up - tm;
          wrapped = true;
          return false;
        }
        // Later high pulses wrap as well and are not examined.
        return true;
      }
      const double up = GetChannelUpTimeInMicroSeconds(c, i, tc);
      if (up > tm) {
        errorPulseIndex = static_cast<std::int32_t>(i);
        excess = up - tm;
        wrapped = false;
        return false;
      }
    }
    // Low pulses advance the offset too, and only after the test, so it is the start time of pulse
    // i when that pulse is examined.
    offset += pulse->EffectiveDuration();
  }
  return true;
}

bool PulsePattern::TmCheckSingleSequence(std::uint32_t c, std::int32_t& errorPulseIndex,
                                         double& excess) const {
  const double tc = channelLimits_[c].tcTime;
  const double tm = channelLimits_[c].tmTime;
  if (!(tc > 0.0) || !(tm > 0.0)) {
    return true;
  }
  for (std::uint32_t i = 0; const Pulse* pulse = GetPulse(c, i); ++i) {
    if (!pulse->IsHigh()) {
      continue;
    }
    // The full Tc is passed even near the end, because the sum stops at the last pulse and so cuts
    // the window there.
    const double up = GetChannelUpTimeInMicroSeconds(c, i, tc);
    if (up > tm) {
      errorPulseIndex = static_cast<std::int32_t>(i);
      excess = up - tm;
      return false;
    }
  }
  return true;
}

bool PulsePattern::DoTotalTmCheck(std::uint32_t c, std::uint32_t repeats) const {
  const double total = static_cast<double>(repeats) * GetChannelUpTimeInMicroSeconds(c);
  // A channel without high time passes whatever its limit. Otherwise a limit of −1 lies below the
  // total and the check fails.
  return !(total > 0.0 && total > channelLimits_[c].totalTmTime);
}

bool PulsePattern::IsFirstOneStatePulseZero(std::uint32_t c) const {
  // Works on slot positions (odd slots are high), as the control unit sees the channel.
  const Channel& channel = channels_[c];
  if (channel.size() < 2) {
    return false;
  }
  // A non-zero low slot 0 ends the test as well: the result is true only when both leading slots
  // are empty.
  if (channel[0].EffectiveDuration() != 0.0 || channel[1].EffectiveDuration() != 0.0) {
    return false;
  }
  for (std::size_t k = 3; k < channel.size(); k += 2) {
    if (channel[k].EffectiveDuration() != 0.0) {
      return true;
    }
  }
  return false;
}

bool PulsePattern::IsZeroTimePulsesBetweenNonZero(std::uint32_t c) const {
  const Channel& channel = channels_[c];
  std::optional<std::size_t> lastNonZero;
  for (std::size_t i = 0; i < channel.size(); ++i) {
    if (channel[i].EffectiveDuration() == 0.0) {
      continue;
    }
    // A gap in the indexes means zero slots were skipped: durations 5, 0, 3 give i = 2 against 0 +
    // 1. Leading and trailing zeros leave no such gap.
    if (lastNonZero && i > *lastNonZero + 1) {
      return true;
    }
    lastNonZero = i;
  }
  return false;
}

bool PulsePattern::IsAnyPulseTimeGivenTime(std::uint32_t c, double t) const {
  for (const Pulse& pulse : channels_[c]) {
    if (pulse.EffectiveDuration() == t) {
      return true;
    }
  }
  return false;
}
