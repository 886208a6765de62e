/*
 * Translates the reasons for refusing a run's set-up into one-byte codes for remote clients.
 * Several reasons share a code, so the reply tells the kind of violation, not the exact one.
 */
#include "remote/constraint_remote_codes.h"

#include "remote/remote_codes.h"

std::uint8_t RemoteCodeForConstraint(ChannelConstraintException::ErrorCode code) {
  using Code = ChannelConstraintException::ErrorCode;
  switch (code) {
    case Code::ACTIVE_TIME_EXC:
    case Code::HS_ACTIVE_TIME_EXC:
    case Code::HW_BUG_50NS:
      return REMOTE_ERROR_TM_DC;
    case Code::ACTIVE_TIME_EXC_CONT:
      return REMOTE_ERROR_TM_DC_CONTONOUS;
    case Code::DC:
    case Code::HS_DC:
    case Code::HS_FREQ:
      return REMOTE_ERROR_FREQ;
    case Code::HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS:
    case Code::MIDDLE_STATE_TIME_ZERO:
    case Code::FIRST_1_STATE_TIME_ZERO:
      return REMOTE_ERROR_PATTERN;
  }
  // Reached for a value that no case lists.
  return REMOTE_ERROR_FAILURE;
}

std::uint8_t RemoteCodeForConstraint(BufferConstraintException::ErrorCode code) {
  // A buffer error other than the size counts as an empty pattern.
  return code == BufferConstraintException::BUFFER_SIZE_EXC ? REMOTE_ERROR_PATTERN_SIZE
                                                            : REMOTE_ERROR_PATTERN_EMPTY;
}
