/*
 * Turns the exceptions that refuse a run into the title and text shown to the operator. The error
 * code picks the wording, and the limit carried by the exception is formatted and inserted where
 * the text quotes a frequency, a time or a period. Both functions build their strings from their
 * arguments alone and keep no state, so the order of calls does not matter.
 */
#include "generator/constraint_messages.h"

#include "pattern/number_format.h"

namespace {

using Code = ChannelConstraintException::ErrorCode;

std::string Quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

}  // namespace

OperatorMessage ChannelConstraintMessage(const ChannelConstraintException& violation,
                                         std::string_view channelName, const NumberFormat& format) {
  const std::string name(channelName);
  const std::string quoted = Quoted(channelName);
  // Formatted before the switch, so also for codes whose text leaves it out, such as
  // ACTIVE_TIME_EXC. The number carries no unit; each message adds its own, so a new case must
  // know what its thrower passes as the limit.
  const std::string limit = format.FormatDecimal(violation.Limit());
  switch (violation.Error()) {
    case Code::ACTIVE_TIME_EXC:
      return {"Safety check failed: tm/tc.", "Laser active time on channel " + quoted +
                                                 " during control time interval is too high."};
    case Code::ACTIVE_TIME_EXC_CONT:
      return {"Safety check failed: tm/tc.",
              "Laser active time on channel " + quoted +
                  " during control time interval is too high when run continuously."};
    case Code::DC:
      return {"Safety check failed: dc.", "Laser duty cycle on channel " + quoted +
                                              " is too high. Maximum repeat frequency is " + limit +
                                              " Hz."};
    case Code::HS_ACTIVE_TIME_EXC:
      return {"Safety check failed: ttm.", "Total laser active time on channel " + quoted +
                                               " is too high for this duty cycle. Ttm limit is " +
                                               limit + "."};
    case Code::HS_DC:
      return {"Safety check failed: hsdcm.", "Laser duty cycle on channel " + quoted +
                                                 " is too high. Maximum repeat frequency is " +
                                                 limit + " Hz."};
    case Code::HS_FREQ:
      return {"Safety check failed: hsfreq.", "The sequence on channel " + quoted +
                                                  " limits repeat frequency to " + limit + " Hz."};
    // The limit is a period in microseconds here, not a frequency: ApplyFiftyNanosecondRule passes
    // 1000000 / frequency, so a run at 500000 Hz reports a T of 2 us.
    case Code::HW_BUG_50NS:
      return {"Safety check failed",
              "T of channel " + quoted +
                  " is too long. T should be at least 50ns shorter than T of repeat frequency "
                  "(T=" +
                  limit + "us)."};
    case Code::HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS:
      return {name + " pulse pattern check failed",
              name + " does not currently support 20 ns pulse duration.\r\n" +
                  "Please, use other pulse duration or other laser channel (if available)."};
    case Code::MIDDLE_STATE_TIME_ZERO:
      return {"Pulse pattern check failed",
              "Error: Channel " + name +
                  ": Pulses of zero duration are not supported between two\r\n" +
                  "pulses of nonzero duration."};
    case Code::FIRST_1_STATE_TIME_ZERO:
      return {"Pulse pattern check failed",
              "Channel: " + name + "\r\n" + "Error: First 1-state must be nonzero."};
  }
  // Reached by a code that has no case above. The text is then the exception's own, without the
  // channel name or the limit being added.
  return {"Safety check failed", violation.what()};
}

// One code is tested by name and whatever else arrives gets the text for an empty buffer, so a
// further error code would need its own branch.
OperatorMessage BufferConstraintMessage(const BufferConstraintException& violation) {
  if (violation.Error() == BufferConstraintException::BUFFER_SIZE_EXC) {
    return {"Signal buffer too large.",
            "The signal cannot be generated, since the buffer would exceed the set limit.\n"
            "Try decreasing the number of repeats."};
  }
  return {"Empty signal buffer.",
          "The signal cannot be generated, since the buffer length is zero.\n"
          "Try adding some pulse patterns to channels."};
}
