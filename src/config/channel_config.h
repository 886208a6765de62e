#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pattern/channel_limits.h"

// The configured name, enable flag, shown-row count and safety limits of one output channel.
// A limit of −1 means that it is not configured.
struct ChannelConfig {
  // Index (0..7) of the channel the record describes: channel number - 1.
  std::uint32_t channelIndex = 0;
  std::string Name;
  double Tm = -1.0;              // greatest active time within one control interval, µs
  double Tc = -1.0;              // length of the control interval, µs
  double Dc = -1.0;              // greatest duty cycle, normal speed
  double HSDc = -1.0;            // greatest duty cycle, high speed
  double AbsoluteDc = -1.0;      // greatest absolute duty cycle, high speed
  double TotalTm = -1.0;         // greatest total active time of one high-speed burst, µs
  double coolingTimeEqDc = 0.0;  // duty cycle the laser cooling time is computed against
  bool enabled = false;
  std::uint32_t showPulses = 2;

  // The record's safety limits as the pattern model keeps them.
  ChannelLimits Limits() const;
};

// Puts channel records into the pattern model's class-wide tables as the start-up does: every
// channel first gets 2 shown rows, then each record sets the limits, enable flag and shown-row
// count of the channel it names (its channelIndex, not its position in the list, so a missing
// record cannot shift its neighbours' limits). Channels without a record keep their values.
void ApplyChannelConfigCollection(const std::vector<ChannelConfig>& records);
