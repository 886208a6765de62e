/*
 * Builds pulses whose limits and editor settings suit a camera or laser channel, and derives that
 * channel kind from the parity of the channel index.
 */
#include "pattern/pulse.h"

Pulse Pulse::ForChannel(ChannelType type, std::int32_t state) {
  // A state other than 1 gets the low limits, yet is stored unchanged in state_.
  const bool high = state == 1;
  Pulse pulse;
  pulse.state_ = state;
  if (type == ChannelTypeCamera) {
    pulse.min_ = high ? DEFAULT_CAMERA_HI_MIN : DEFAULT_CAMERA_LO_MIN;
    pulse.max_ = high ? DEFAULT_CAMERA_HI_MAX : DEFAULT_CAMERA_LO_MAX;
    pulse.decimals_ =
        static_cast<std::int32_t>(high ? DEFAULT_CAMERA_HI_DECIMALS : DEFAULT_CAMERA_LO_DECIMALS);
    pulse.increment_ = high ? DEFAULT_CAMERA_HI_INCREMENT : DEFAULT_CAMERA_LO_INCREMENT;
  } else {
    pulse.min_ = high ? DEFAULT_LASER_HI_MIN : DEFAULT_LASER_LO_MIN;
    pulse.max_ = high ? DEFAULT_LASER_HI_MAX : DEFAULT_LASER_LO_MAX;
    pulse.decimals_ =
        static_cast<std::int32_t>(high ? DEFAULT_LASER_HI_DECIMALS : DEFAULT_LASER_LO_DECIMALS);
    pulse.increment_ = high ? DEFAULT_LASER_HI_INCREMENT : DEFAULT_LASER_LO_INCREMENT;
  }
  return pulse;
}

// Neighbouring indexes thus form camera and laser pairs: 0 and 1, 2 and 3.
ChannelType Pulse::TypeOfChannel(std::uint32_t channelIndex) {
  return channelIndex % 2 == 0 ? ChannelTypeCamera : ChannelTypeLaser;
}
