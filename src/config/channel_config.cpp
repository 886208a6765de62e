/*
 * Loads configured channel records into the PulsePattern tables, defaults first and then record by
 * record.
 */
#include "config/channel_config.h"

#include "pattern/pulse_pattern.h"

void ApplyChannelConfigCollection(const std::vector<ChannelConfig>& records) {
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    PulsePattern::SetChannelShowPulses(c, 2);
  }
  for (const ChannelConfig& record : records) {
    const std::uint32_t c = record.channelIndex;
    // An index computed as 0 - 1 wraps to 4294967295, so this single test rejects it too.
    if (c >= NUM_CHANNELS) {
      continue;
    }
    PulsePattern::SetChannelLimits(c, record.limits);
    PulsePattern::SetChannelEnabled(c, record.enabled);
    // showPulses is at most 10 after reading, so the conversion keeps it.
    PulsePattern::SetChannelShowPulses(c, static_cast<std::int32_t>(record.showPulses));
  }
}
