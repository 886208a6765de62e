#pragma once

#include <cstdint>

#include "pattern/constants.h"

// One row of a channel: a state held for time_ × multiplier_ µs (the effective duration).
class Pulse {
 public:
  // The starting form of a pulse parsed from text: low, time 0, multiplier 1, unbounded.
  Pulse() = default;

  // A pulse with the limits and editor settings of the channel kind and state, time 0.
  static Pulse ForChannel(ChannelType type, std::int32_t state);
  // Kind of the channel with this index: even indexes are cameras, odd ones lasers.
  static ChannelType TypeOfChannel(std::uint32_t channelIndex);

  // A field-by-field copy.
  Pulse Clone() const { return *this; }

  // multiplier_ × time_, in µs.
  double EffectiveDuration() const { return static_cast<double>(multiplier_) * time_; }
  // Only state 1 counts as high.
  bool IsHigh() const { return state_ == 1; }

  std::int32_t state_ = 0;
  double time_ = 0.0;
  std::int32_t multiplier_ = 1;
  double increment_ = 0.01;
  double min_ = 0.0;
  double max_ = UNBOUNDED_PULSE_MAX;
  std::int32_t decimals_ = 2;
};
