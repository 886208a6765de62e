/*
 * Stores a pattern as a list of channels, each a list of pulses, and keeps a pulse's time ×
 * multiplier between its min_ and max_. The channels belong to one pattern object, while limits,
 * enabled flags, shown pulse counts and voltages sit in static tables shared by all patterns.
 * Setting a time or multiplier corrects that pulse at once through ValidatePulse. Validate sweeps
 * the whole pattern and clears pulses that the tables mark as disabled or not shown, so the tables
 * have to be set before it runs.
 */
#include "pattern/pulse_pattern.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Being constexpr, it can serve the constinit tables below. N defaults to one entry per channel;
// the voltage table has one per laser and names its size.
template <typename Value, std::size_t N = NUM_CHANNELS>
constexpr std::array<Value, N> Filled(Value value) {
  std::array<Value, N> table{};
  table.fill(value);
  return table;
}

}  // namespace

// Constant-initialised, so they hold their start values before any code runs.
constinit PulsePattern::ChannelTable<ChannelLimits> PulsePattern::channelLimits_ =
    Filled(ChannelLimits{});
constinit PulsePattern::ChannelTable<bool> PulsePattern::channelsEnabled_ = Filled(true);
constinit PulsePattern::ChannelTable<std::uint32_t> PulsePattern::showPulses_ =
    Filled(MAX_NUM_CAMERA_PULSES);
constinit std::array<std::int32_t, NUM_LASERS> PulsePattern::voltages_ =
    Filled<std::int32_t, NUM_LASERS>(0);

// Repeats the start values of the definitions above, so the two have to be changed together.
// Pulses of existing patterns stay as they are until their next Validate.
void PulsePattern::ResetChannelTables() {
  channelLimits_.fill(ChannelLimits{});
  channelsEnabled_.fill(true);
  // A count above a channel's number of pulses shows them all, since Validate also stops at the
  // channel's end.
  showPulses_.fill(MAX_NUM_CAMERA_PULSES);
  voltages_.fill(0);
}

PulsePattern PulsePattern::CreateDefault(std::int32_t nChannels) {
  // A count out of range is not moved to the nearest bound: 0 and -3 both give the full set of
  // channels.
  if (nChannels < 1 || nChannels > static_cast<std::int32_t>(NUM_CHANNELS)) {
    nChannels = NUM_CHANNELS;
  }
  PulsePattern pattern;
  pattern.channels_.reserve(static_cast<std::size_t>(nChannels));
  for (std::int32_t i = 0; i < nChannels; ++i) {
    pattern.channels_.push_back(CreateChannelDefault(Pulse::TypeOfChannel(i)));
  }
  return pattern;
}

PulsePattern::Channel PulsePattern::CreateChannelDefault(ChannelType type) {
  const std::uint32_t slots =
      type == ChannelTypeCamera ? MAX_NUM_CAMERA_PULSES : MAX_NUM_LASER_PULSES;
  Channel channel;
  channel.reserve(slots);
  for (std::uint32_t k = 0; k < slots; ++k) {
    // Even slots are low and odd ones high, so a new channel starts low and alternates.
    channel.push_back(Pulse::ForChannel(type, static_cast<std::int32_t>(k % 2)));
  }
  return channel;
}

// An index at or past the end appends a single empty channel, however far past it lies: with two
// channels, index 5 yields channel 2. Channels therefore have to be filled in index order. Growth
// may invalidate references to channels taken earlier.
PulsePattern::Channel& PulsePattern::GetChannel(std::uint32_t channelIndex) {
  if (channelIndex >= channels_.size()) {
    channels_.emplace_back();
    return channels_.back();
  }
  return channels_[channelIndex];
}

// Null means there is no such pulse, but the channel itself has to exist. The pointer must not be
// kept across an AddPulse to the same channel, which may move the pulses.
Pulse* PulsePattern::GetPulse(std::uint32_t channelIndex, std::uint32_t pulseIndex) {
  Channel& channel = channels_[channelIndex];
  return pulseIndex < channel.size() ? &channel[pulseIndex] : nullptr;
}

const Pulse* PulsePattern::GetPulse(std::uint32_t channelIndex, std::uint32_t pulseIndex) const {
  const Channel& channel = channels_[channelIndex];
  return pulseIndex < channel.size() ? &channel[pulseIndex] : nullptr;
}

std::uint32_t PulsePattern::GetPulseCount(std::uint32_t channelIndex) const {
  return static_cast<std::uint32_t>(channels_[channelIndex].size());
}

// The pulse is stored as given; its time and multiplier are corrected only by a later call that
// validates.
void PulsePattern::AddPulse(std::uint32_t channelIndex, const Pulse& pulse) {
  GetChannel(channelIndex).push_back(pulse);
}

// Changes the state alone and leaves time and limits as they were. Neither index is checked, so
// both have to name an existing pulse.
void PulsePattern::SetPulseState(std::uint32_t channelIndex, std::uint32_t pulseIndex,
                                 std::int32_t value) {
  channels_[channelIndex][pulseIndex].state_ = value;
}

std::int32_t PulsePattern::GetPulseState(std::uint32_t channelIndex,
                                         std::uint32_t pulseIndex) const {
  return channels_[channelIndex][pulseIndex].state_;
}

// Rounds the time to two decimals, then limits the effective duration and not the time itself.
// With multiplier 4 and max_ 10, a time of 3 would last 12, so 2.5 is stored. The returned time
// can therefore differ from the one asked for.
double PulsePattern::SetPulseTime(std::uint32_t channelIndex, std::uint32_t pulseIndex,
                                  const Decimal& time) {
  Pulse& pulse = channels_[channelIndex][pulseIndex];
  Decimal rounded = time.RoundHalfEven(2);
  // Has to come before the multiplier is read: it raises it to at least 1, which the divisions
  // below rely on.
  ValidatePulse(pulse);
  const std::int32_t m = pulse.multiplier_;
  // The bounds are compared exactly; only their division by the multiplier is binary.
  const auto effective = rounded * m;
  const auto max = Decimal::FromDouble(pulse.max_);
  const auto min = Decimal::FromDouble(pulse.min_);
  double stored = rounded.ToDouble();
  // A bound without a decimal form, such as infinity, skips its exact test and is left to the
  // ValidatePulse call below.
  if (max && effective > *max) {
    stored = pulse.max_ / m;
  } else if (min && effective < *min) {
    stored = pulse.min_ / m;
  }
  pulse.time_ = stored;
  ValidatePulse(pulse);
  return pulse.time_;
}

double PulsePattern::SetPulseTime(std::uint32_t channelIndex, std::uint32_t pulseIndex,
                                  double time) {
  if (auto exact = Decimal::FromDouble(time)) {
    return SetPulseTime(channelIndex, pulseIndex, *exact);
  }
  // NaN or infinity: no decimal form; the pulse's own validation decides.
  Pulse& pulse = channels_[channelIndex][pulseIndex];
  ValidatePulse(pulse);
  // With finite bounds, infinity becomes max_ / multiplier in the validation that follows, and
  // minus infinity min_ / multiplier.
  pulse.time_ = time;
  ValidatePulse(pulse);
  return pulse.time_;
}

// Not const, because reading first corrects the stored pulse, for instance one that AddPulse took
// in unvalidated.
double PulsePattern::GetPulseTime(std::uint32_t channelIndex, std::uint32_t pulseIndex) {
  Pulse& pulse = channels_[channelIndex][pulseIndex];
  ValidatePulse(pulse);
  return pulse.time_;
}

// The time gives way, not the multiplier: at max_ 10 and time 5, a multiplier of 4 would last 20,
// so the time drops to 2.5. Values below 1 become 1.
std::int32_t PulsePattern::SetPulseMultiplier(std::uint32_t channelIndex, std::uint32_t pulseIndex,
                                              std::int32_t value) {
  Pulse& pulse = channels_[channelIndex][pulseIndex];
  pulse.multiplier_ = value;
  ValidatePulse(pulse);
  return pulse.multiplier_;
}

std::int32_t PulsePattern::GetPulseMultiplier(std::uint32_t channelIndex,
                                              std::uint32_t pulseIndex) {
  Pulse& pulse = channels_[channelIndex][pulseIndex];
  ValidatePulse(pulse);
  return pulse.multiplier_;
}

double PulsePattern::GetPulseIncrement(std::uint32_t channelIndex, std::uint32_t pulseIndex) const {
  return channels_[channelIndex][pulseIndex].increment_;
}

std::int32_t PulsePattern::GetPulseDecimals(std::uint32_t channelIndex,
                                            std::uint32_t pulseIndex) const {
  return channels_[channelIndex][pulseIndex].decimals_;
}

double PulsePattern::GetPulseMin(std::uint32_t channelIndex, std::uint32_t pulseIndex) const {
  return channels_[channelIndex][pulseIndex].min_;
}

// Lowers max_ in the pulse itself, so later validations use the tighter bound. The time is not
// corrected here.
double PulsePattern::GetPulseMax(std::uint32_t channelIndex, std::uint32_t pulseIndex) {
  Pulse& pulse = channels_[channelIndex][pulseIndex];
  if (pulse.max_ > SPIN_BOX_MAX_VALUE) {
    pulse.max_ = SPIN_BOX_MAX_VALUE;
  }
  // Odd indexes are lasers, as in Pulse::TypeOfChannel; the extra cap applies only to their low
  // pulses.
  if (channelIndex % 2 == 1 && pulse.state_ == 0 && pulse.max_ > DEFAULT_LASER_LO_MAX) {
    pulse.max_ = DEFAULT_LASER_LO_MAX;
  }
  return pulse.max_;
}

// The multiplier is repaired first so that the divisions are defined. The minimum is tested last
// and so wins if the two bounds ever contradict each other.
void PulsePattern::ValidatePulse(Pulse& pulse) {
  if (pulse.multiplier_ < 1) {
    pulse.multiplier_ = 1;
  }
  const double m = pulse.multiplier_;
  if (pulse.time_ * m > pulse.max_) {
    pulse.time_ = pulse.max_ / m;
  }
  if (pulse.time_ * m < pulse.min_) {
    pulse.time_ = pulse.min_ / m;
  }
}

void PulsePattern::Validate() {
  for (std::uint32_t c = 0; c < channels_.size(); ++c) {
    // The tables end at NUM_CHANNELS. Testing the index first keeps the lookups in range, and
    // channels beyond it count as disabled.
    const bool enabled = c < NUM_CHANNELS && channelsEnabled_[c];
    const std::uint32_t shown = c < NUM_CHANNELS ? showPulses_[c] : 0;
    Channel& channel = channels_[c];
    for (std::uint32_t i = 0; i < channel.size(); ++i) {
      if (enabled && i < shown) {
        ValidatePulse(channel[i]);
      } else {
        // The old time is overwritten, so enabling the channel again does not bring it back. min_
        // is not applied here, and the state stays.
        channel[i].multiplier_ = 1;
        channel[i].time_ = 0.0;
      }
    }
  }
}

std::uint32_t PulsePattern::SlotCount(std::uint32_t channelIndex) {
  return GetChannelType(channelIndex) == ChannelTypeCamera ? MAX_NUM_CAMERA_PULSES
                                                           : MAX_NUM_LASER_PULSES;
}

// The reference points into the shared table, so it shows later changes to this channel's limits.
const ChannelLimits& PulsePattern::GetChannelLimits(std::uint32_t channelIndex) {
  return channelLimits_[channelIndex];
}

// CoolingTimeEqDcKept is applied here as in SetCoolingTimeEqDc, so both ways of setting the field
// follow one rule.
void PulsePattern::SetChannelLimits(std::uint32_t channelIndex, const ChannelLimits& limits) {
  channelLimits_[channelIndex] = limits;
  channelLimits_[channelIndex].coolingTimeEqDc =
      ChannelLimits::CoolingTimeEqDcKept(limits.coolingTimeEqDc);
}

// The value is stored as given; among the single-field limit setters only SetCoolingTimeEqDc
// adjusts its value first.
void PulsePattern::SetMaxDcTime(std::uint32_t channelIndex, double value) {
  channelLimits_[channelIndex].maxDcTime = value;
}

void PulsePattern::SetMaxHSDcTime(std::uint32_t channelIndex, double value) {
  channelLimits_[channelIndex].maxHSDcTime = value;
}

void PulsePattern::SetAbsoluteDcTime(std::uint32_t channelIndex, double value) {
  channelLimits_[channelIndex].absoluteDcTime = value;
}

void PulsePattern::SetTcTime(std::uint32_t channelIndex, double value) {
  channelLimits_[channelIndex].tcTime = value;
}

void PulsePattern::SetTmTime(std::uint32_t channelIndex, double value) {
  channelLimits_[channelIndex].tmTime = value;
}

void PulsePattern::SetTotalTmTime(std::uint32_t channelIndex, double value) {
  channelLimits_[channelIndex].totalTmTime = value;
}

double PulsePattern::GetTotalTmTime(std::uint32_t channelIndex) {
  return channelLimits_[channelIndex].totalTmTime;
}

void PulsePattern::SetCoolingTimeEqDc(std::uint32_t channelIndex, double value) {
  channelLimits_[channelIndex].coolingTimeEqDc = ChannelLimits::CoolingTimeEqDcKept(value);
}

double PulsePattern::GetCoolingTimeEqDc(std::uint32_t channelIndex) {
  return channelLimits_[channelIndex].coolingTimeEqDc;
}

// Only the shared flag changes; pulses of a disabled channel are cleared when their pattern next
// runs Validate.
void PulsePattern::SetChannelEnabled(std::uint32_t channelIndex, bool enabled) {
  channelsEnabled_[channelIndex] = enabled;
}

bool PulsePattern::GetChannelEnabled(std::uint32_t channelIndex) {
  return channelsEnabled_[channelIndex];
}

void PulsePattern::SetChannelShowPulses(std::uint32_t channelIndex, std::int32_t n) {
  // The bound is made signed so that a negative n clamps to 0 and does not turn into a huge
  // unsigned count.
  const auto bound = static_cast<std::int32_t>(SlotCount(channelIndex));
  showPulses_[channelIndex] = static_cast<std::uint32_t>(std::clamp(n, 0, bound));
}

std::uint32_t PulsePattern::GetChannelShowPulses(std::uint32_t channelIndex) {
  return showPulses_[channelIndex];
}

ChannelType PulsePattern::GetChannelType(std::uint32_t channelIndex) {
  return Pulse::TypeOfChannel(channelIndex);
}

// The index counts lasers, not channels.
void PulsePattern::SetVoltage(std::uint32_t voltageIndex, std::int32_t value) {
  voltages_[voltageIndex] = value;
}

std::int32_t PulsePattern::GetVoltage(std::uint32_t voltageIndex) {
  return voltages_[voltageIndex];
}

void PulsePattern::SetLaserVoltages(std::span<const double> values) {
  // Surplus values are ignored, and lasers without a value keep their voltage.
  const std::size_t n = std::min(values.size(), voltages_.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The clamp below has to precede the cast, which is undefined for doubles outside the 32-bit
    // range: 3e9 becomes 2147483647, while infinity becomes 0.
    const double rounded = RoundHalfEven(values[i], 0);
    // A value outside the 32-bit range (or not a number) cannot be a power setting.
    voltages_[i] =
        std::isfinite(rounded)
            ? static_cast<std::int32_t>(std::clamp(rounded, double{INT32_MIN}, double{INT32_MAX}))
            : 0;
  }
}

std::uint32_t PulsePattern::GetNumberOfEnabledCameraLaserChannelPairs() {
  std::uint32_t pairs = 0;
  // One enabled member is enough: with only channels 1, 2 and 3 enabled the result is 2. The loop
  // bound keeps c + 1 inside the table.
  for (std::uint32_t c = 0; c + 1 < NUM_CHANNELS; c += 2) {
    if (channelsEnabled_[c] || channelsEnabled_[c + 1]) {
      ++pairs;
    }
  }
  return pairs;
}
