#include "pattern/channel_constraint_exception.h"

#include <string>

namespace {

std::string Describe(ChannelConstraintException::ErrorCode code, std::uint32_t channelIndex,
                     double limit) {
  std::string text(ChannelConstraintException::CodeName(code));
  text += " on channel " + std::to_string(channelIndex + 1);
  if (ChannelConstraintException::CarriesLimit(code)) {
    text += ", limit " + std::to_string(limit);
  }
  return text;
}

}  // namespace

ChannelConstraintException::ChannelConstraintException(ErrorCode errorCode,
                                                       std::uint32_t channelIndex, double limit)
    : std::runtime_error(Describe(errorCode, channelIndex, limit)),
      errorCode_(errorCode),
      channelIndex_(channelIndex),
      limit_(limit) {}

std::string_view ChannelConstraintException::CodeName(ErrorCode code) {
  switch (code) {
    case ACTIVE_TIME_EXC:
      return "ACTIVE_TIME_EXC";
    case ACTIVE_TIME_EXC_CONT:
      return "ACTIVE_TIME_EXC_CONT";
    case DC:
      return "DC";
    case HS_ACTIVE_TIME_EXC:
      return "HS_ACTIVE_TIME_EXC";
    case HS_DC:
      return "HS_DC";
    case HS_FREQ:
      return "HS_FREQ";
    case HW_BUG_50NS:
      return "HW_BUG_50NS";
    case HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS:
      return "HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS";
    case MIDDLE_STATE_TIME_ZERO:
      return "MIDDLE_STATE_TIME_ZERO";
    case FIRST_1_STATE_TIME_ZERO:
      return "FIRST_1_STATE_TIME_ZERO";
  }
  return "UNKNOWN";
}

bool ChannelConstraintException::CarriesLimit(ErrorCode code) {
  switch (code) {
    case DC:
    case HS_ACTIVE_TIME_EXC:
    case HS_DC:
    case HS_FREQ:
    case HW_BUG_50NS:
    case HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS:
      return true;
    default:
      return false;
  }
}
