#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pattern/buffer_constraint_exception.h"
#include "pattern/channel_constraint_exception.h"

class NumberFormat;

// Everything the program says or does about a refused run, one entry per refusal code: the
// code's name, whether it carries a limit, the operator's message, the reply a remote client
// gets and which editor rows light up. A code added to ChannelConstraintException or
// BufferConstraintException without an entry here does not compile.

// Which rows of the refused channel the editor highlights.
enum class ViolationHighlight {
  EVERY_ROW,         // every shown row of the channel
  ROWS_WITH_LIMIT,   // the rows whose duration equals the violation's limit
  MIDDLE_ZERO_ROWS,  // the zero-duration rows between two rows of non-zero duration
  FIRST_HIGH_ROW,    // the first high row
};

// The title and text of the warning box that tells the operator why a run was refused.
struct OperatorMessage {
  std::string title;
  std::string text;  // "\r\n" and "\n" are line breaks
};

// One refusal code of a channel. Message texts hold "{name}" for the configured channel name
// and "{limit}" for the limit, written as a decimal in the current format.
struct ChannelViolationEntry {
  ChannelConstraintException::ErrorCode code;
  std::string_view name;  // the constant's name, "DC" for DC
  bool carriesLimit;
  std::string_view title;
  std::string_view text;
  std::uint8_t remoteCode;  // REMOTE_ERROR_…
  // The instrument port's error number: positive, one per code, never reused (101…).
  int instrumentCode;
  ViolationHighlight highlight;
};

// One refusal code of the signal buffer.
struct BufferViolationEntry {
  BufferConstraintException::ErrorCode code;
  std::string_view name;
  std::string_view title;
  std::string_view text;
  std::uint8_t remoteCode;
  int instrumentCode;  // the instrument port's error number (201…)
};

// Every entry, entry i for code i.
std::span<const ChannelViolationEntry> ChannelViolations();
std::span<const BufferViolationEntry> BufferViolations();

// The entry of a code; nullptr for a value outside the enumeration.
const ChannelViolationEntry* FindViolation(ChannelConstraintException::ErrorCode code);
const BufferViolationEntry* FindViolation(BufferConstraintException::ErrorCode code);

// The operator's message for a refused pattern; channelName is the configured channel name,
// the limit is written as a decimal number in the given format. A code outside the enumeration
// gets "Safety check failed" and the exception's own text.
OperatorMessage ChannelConstraintMessage(const ChannelConstraintException& violation,
                                         std::string_view channelName, const NumberFormat& format);
// The operator's message for a signal buffer that cannot be built (an unknown code is taken as
// an empty buffer).
OperatorMessage BufferConstraintMessage(const BufferConstraintException& violation);

// The reply a remote client gets when setting up a run is refused for this code:
// REMOTE_ERROR_FAILURE for an unknown channel code, REMOTE_ERROR_PATTERN_EMPTY for an unknown
// buffer code.
std::uint8_t RemoteCodeForConstraint(ChannelConstraintException::ErrorCode code);
std::uint8_t RemoteCodeForConstraint(BufferConstraintException::ErrorCode code);

// The instrument port's error for a refused set-up: the entry's number and the operator's
// message on one line (the title, then the text with the configured channel name). A code
// outside the enumeration gets the number of the catalogue's first entry of its kind.
struct InstrumentViolation {
  int code;
  std::string text;
};
InstrumentViolation InstrumentErrorForConstraint(const ChannelConstraintException& violation,
                                                 std::string_view channelName,
                                                 const NumberFormat& format);
InstrumentViolation InstrumentErrorForConstraint(const BufferConstraintException& violation);

// The rows to highlight; every row for an unknown code.
ViolationHighlight HighlightForConstraint(ChannelConstraintException::ErrorCode code);

// The refusal as one line of a dry run: "DC channel=2 limit=1250" (1-based channel, the limit
// as the shortest decimal that reads back as the same double, only for codes that carry one),
// and the name alone for a buffer refusal.
std::string DryRunResult(const ChannelConstraintException& violation);
std::string DryRunResult(const BufferConstraintException& violation);
