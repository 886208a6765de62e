/*
 * Builds the exception's text and answers questions about a code by looking it up in the violation
 * catalogue; a code without an entry is named "UNKNOWN" and carries no limit.
 */
#include "pattern/channel_constraint_exception.h"

#include <string>

#include "pattern/violation_catalogue.h"

namespace {

// A code that carries a limit, raised for index 0 with limit 0.5, ends in " on channel 1, limit
// 0.500000": channels are shown counting from 1 and std::to_string writes six decimals.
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
  const ChannelViolationEntry* entry = FindViolation(code);
  return entry != nullptr ? entry->name : "UNKNOWN";
}

bool ChannelConstraintException::CarriesLimit(ErrorCode code) {
  const ChannelViolationEntry* entry = FindViolation(code);
  return entry != nullptr && entry->carriesLimit;
}
