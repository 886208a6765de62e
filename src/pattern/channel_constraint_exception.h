#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

// A channel breaks a safety limit or a pattern rule; raised while a run is prepared.
class ChannelConstraintException : public std::runtime_error {
 public:
  enum ErrorCode : std::int32_t {
    ACTIVE_TIME_EXC = 0,
    ACTIVE_TIME_EXC_CONT = 1,
    DC = 2,
    HS_ACTIVE_TIME_EXC = 3,
    HS_DC = 4,
    HS_FREQ = 5,
    HW_BUG_50NS = 6,
    HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS = 7,
    MIDDLE_STATE_TIME_ZERO = 8,
    FIRST_1_STATE_TIME_ZERO = 9,
    // Not a code: the number of codes. New codes go above it, with an entry in
    // violation_catalogue.cpp (the build fails without one).
    ERROR_CODE_COUNT
  };

  ChannelConstraintException(ErrorCode errorCode, std::uint32_t channelIndex, double limit = 0.0);

  ErrorCode Error() const { return errorCode_; }
  // 0-based channel index.
  std::uint32_t ChannelIndex() const { return channelIndex_; }
  // The limit the code carries, 0.0 for codes without one.
  double Limit() const { return limit_; }

  // The code's name, "DC" for DC; "UNKNOWN" for a value outside the enumeration.
  static std::string_view CodeName(ErrorCode code);
  // True for the codes that carry a limit.
  static bool CarriesLimit(ErrorCode code);

 private:
  ErrorCode errorCode_;
  std::uint32_t channelIndex_;
  double limit_;
};
