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
  ChannelLimits limits;
  bool enabled = false;
  std::uint32_t showPulses = 2;
};

// Puts channel records into the pattern model's class-wide tables as the start-up does: every
// channel first gets 2 shown rows, then each record sets the limits, enable flag and shown-row
// count of the channel it names (its channelIndex, not its position in the list, so a missing
// record cannot shift its neighbours' limits). Channels without a record keep their values.
void ApplyChannelConfigCollection(const std::vector<ChannelConfig>& records);
