/*
 * Turns a constraint violation into the forms in which it is reported: a title and text for the
 * operator, a numbered one-line instrument error, a remote code, a highlight choice and a dry-run
 * line. Two constant tables hold the wording and the numbers, with the entry for code i at index
 * i, and static assertions stop the build if that order breaks or an instrument number is used
 * twice. The FindViolation overloads look entries up and give null for a code outside the table,
 * for which each caller has its own fallback. The dry-run lines bypass the tables and take their
 * names from the exception classes.
 */
#include "pattern/violation_catalogue.h"

#include <iterator>

#include "pattern/decimal.h"
#include "pattern/number_format.h"
#include "remote/remote_codes.h"

namespace {

using ChannelCode = ChannelConstraintException::ErrorCode;
using BufferCode = BufferConstraintException::ErrorCode;
using enum ViolationHighlight;

// Readable values for the third field of a channel entry. The flag does not depend on the wording:
// the 20 ns entry sets it although its text has no {limit}.
constexpr bool WITH_LIMIT = true;
constexpr bool NO_LIMIT = false;

// Entries must stand in the order of the enum values, so a new code goes in at its own index.
// Remote codes may repeat, as REMOTE_ERROR_FREQ does for DC, HS_DC and HS_FREQ, but instrument
// numbers may not. Titles can hold placeholders too, as the 20 ns entry shows.
constexpr ChannelViolationEntry CHANNEL_VIOLATIONS[] = {
    {ChannelConstraintException::ACTIVE_TIME_EXC, "ACTIVE_TIME_EXC", NO_LIMIT,
     "Safety check failed: tm/tc.",
     "Laser active time on channel \"{name}\" during control time interval is too high.",
     REMOTE_ERROR_TM_DC, 101, EVERY_ROW},
    {ChannelConstraintException::ACTIVE_TIME_EXC_CONT, "ACTIVE_TIME_EXC_CONT", NO_LIMIT,
     "Safety check failed: tm/tc.",
     "Laser active time on channel \"{name}\" during control time interval is too high when run "
     "continuously.",
     REMOTE_ERROR_TM_DC_CONTONOUS, 102, EVERY_ROW},
    {ChannelConstraintException::DC, "DC", WITH_LIMIT, "Safety check failed: dc.",
     "Laser duty cycle on channel \"{name}\" is too high. Maximum repeat frequency is {limit} Hz.",
     REMOTE_ERROR_FREQ, 103, EVERY_ROW},
    {ChannelConstraintException::HS_ACTIVE_TIME_EXC, "HS_ACTIVE_TIME_EXC", WITH_LIMIT,
     "Safety check failed: ttm.",
     "Total laser active time on channel \"{name}\" is too high for this duty cycle. Ttm limit is "
     "{limit}.",
     REMOTE_ERROR_TM_DC, 104, EVERY_ROW},
    {ChannelConstraintException::HS_DC, "HS_DC", WITH_LIMIT, "Safety check failed: hsdcm.",
     "Laser duty cycle on channel \"{name}\" is too high. Maximum repeat frequency is {limit} Hz.",
     REMOTE_ERROR_FREQ, 105, EVERY_ROW},
    {ChannelConstraintException::HS_FREQ, "HS_FREQ", WITH_LIMIT, "Safety check failed: hsfreq.",
     "The sequence on channel \"{name}\" limits repeat frequency to {limit} Hz.", REMOTE_ERROR_FREQ, 106,
     EVERY_ROW},
    {ChannelConstraintException::HW_BUG_50NS, "HW_BUG_50NS", WITH_LIMIT, "Safety check failed",
     "T of channel \"{name}\" is too long. T should be at least 50ns shorter than T of repeat "
     "frequency (T={limit}us).",
     REMOTE_ERROR_TM_DC, 107, EVERY_ROW},
    {ChannelConstraintException::HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS,
     "HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS", WITH_LIMIT, "{name} pulse pattern check failed",
     "{name} does not currently support 20 ns pulse duration.\r\n"
     "Please, use other pulse duration or other laser channel (if available).",
     REMOTE_ERROR_PATTERN, 108, ROWS_WITH_LIMIT},
    {ChannelConstraintException::MIDDLE_STATE_TIME_ZERO, "MIDDLE_STATE_TIME_ZERO", NO_LIMIT,
     "Pulse pattern check failed",
     "Error: Channel {name}: Pulses of zero duration are not supported between two\r\n"
     "pulses of nonzero duration.",
     REMOTE_ERROR_PATTERN, 109, MIDDLE_ZERO_ROWS},
    {ChannelConstraintException::FIRST_1_STATE_TIME_ZERO, "FIRST_1_STATE_TIME_ZERO", NO_LIMIT,
     "Pulse pattern check failed", "Channel: {name}\r\nError: First 1-state must be nonzero.",
     REMOTE_ERROR_PATTERN, 110, FIRST_HIGH_ROW},
};

// These texts are copied as they stand, so a placeholder put in here would reach the operator
// unfilled.
constexpr BufferViolationEntry BUFFER_VIOLATIONS[] = {
    {BufferConstraintException::BUFFER_EMPTY, "BUFFER_EMPTY", "Empty signal buffer.",
     "The signal cannot be generated, since the buffer length is zero.\n"
     "Try adding some pulse patterns to channels.",
     REMOTE_ERROR_PATTERN_EMPTY, 201},
    {BufferConstraintException::BUFFER_SIZE_EXC, "BUFFER_SIZE_EXC", "Signal buffer too large.",
     "The signal cannot be generated, since the buffer would exceed the set limit.\n"
     "Try decreasing the number of repeats.",
     REMOTE_ERROR_PATTERN_SIZE, 202},
};

// Entry i describes code i, so a code finds its entry by index.
template <typename Entry, std::size_t N>
constexpr bool IndexedByCode(const Entry (&entries)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(entries[i].code) != i) {
      return false;
    }
  }
  return true;
}

// The order check alone would pass on a table that merely ends too early; comparing the count
// catches a code left without an entry.
static_assert(std::size(CHANNEL_VIOLATIONS) == ChannelConstraintException::ERROR_CODE_COUNT,
              "every ChannelConstraintException code needs one entry");
static_assert(IndexedByCode(CHANNEL_VIOLATIONS), "entry i must describe code i");
static_assert(std::size(BUFFER_VIOLATIONS) == BufferConstraintException::ERROR_CODE_COUNT,
              "every BufferConstraintException code needs one entry");
static_assert(IndexedByCode(BUFFER_VIOLATIONS), "entry i must describe code i");

// A client that reads an instrument error number must be able to tell every refusal apart.
constexpr bool InstrumentCodesDistinct() {
  for (const auto& a : CHANNEL_VIOLATIONS) {
    for (const auto& b : CHANNEL_VIOLATIONS) {
      // Comparing addresses skips an entry paired with itself. Pairs across the two tables need no
      // such test.
      if (&a != &b && a.instrumentCode == b.instrumentCode) {
        return false;
      }
    }
    for (const auto& b : BUFFER_VIOLATIONS) {
      if (a.instrumentCode == b.instrumentCode) {
        return false;
      }
    }
  }
  // Pairs with the channel table were already compared above, so only buffer entries are left.
  for (const auto& a : BUFFER_VIOLATIONS) {
    for (const auto& b : BUFFER_VIOLATIONS) {
      if (&a != &b && a.instrumentCode == b.instrumentCode) {
        return false;
      }
    }
  }
  return true;
}
static_assert(InstrumentCodesDistinct(), "every refusal needs its own instrument error number");

template <typename Entry, std::size_t N, typename Code>
const Entry* Find(const Entry (&entries)[N], Code code) {
  // Widening to a signed type lets one range test reject negative and too large codes before
  // indexing. With ten channel entries, code 9 finds the last and code 10 gives null.
  const auto i = static_cast<std::int64_t>(code);
  return i >= 0 && i < static_cast<std::int64_t>(N) ? &entries[i] : nullptr;
}

// The text with "{name}" and "{limit}" put in; what is put in is not searched again.
std::string Fill(std::string_view text, std::string_view name, std::string_view limit) {
  constexpr std::string_view NAME = "{name}";
  constexpr std::string_view LIMIT = "{limit}";
  std::string filled;
  // The loop header has no step because each branch advances i itself: 6 characters past "{name}",
  // 7 past "{limit}", otherwise 1. Any other text in braces is copied unchanged.
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with(NAME)) {
      filled += name;
      i += NAME.size();
    } else if (text.substr(i).starts_with(LIMIT)) {
      filled += limit;
      i += LIMIT.size();
    } else {
      filled += text[i++];
    }
  }
  return filled;
}

// The shortest decimal that reads back as the same double, without exponent.
std::string ShortestDecimal(double value) {
  const auto decimal = Decimal::FromDouble(value);
  // std::to_string stands in for a value that Decimal cannot represent.
  return decimal ? decimal->ToString() : std::to_string(value);
}

}  // namespace

// The span refers to a constant table that lives as long as the program, so callers may keep it.
std::span<const ChannelViolationEntry> ChannelViolations() {
  return CHANNEL_VIOLATIONS;
}

std::span<const BufferViolationEntry> BufferViolations() {
  return BUFFER_VIOLATIONS;
}

// The enum type of the code selects the overload and with it the table. The entry belongs to the
// table and must not be freed.
const ChannelViolationEntry* FindViolation(ChannelCode code) {
  return Find(CHANNEL_VIOLATIONS, code);
}

const BufferViolationEntry* FindViolation(BufferCode code) {
  return Find(BUFFER_VIOLATIONS, code);
}

OperatorMessage ChannelConstraintMessage(const ChannelConstraintException& violation,
                                         std::string_view channelName, const NumberFormat& format) {
  // The limit is formatted for every violation; where the wording has no {limit}, Fill simply
  // leaves it unused.
  const std::string limit = format.FormatDecimal(violation.Limit());
  const ChannelViolationEntry* entry = FindViolation(violation.Error());
  if (entry == nullptr) {
    // A code without an entry still gives a message, with the exception's own text under a general
    // title.
    return {"Safety check failed", violation.what()};
  }
  return {Fill(entry->title, channelName, limit), Fill(entry->text, channelName, limit)};
}

OperatorMessage BufferConstraintMessage(const BufferConstraintException& violation) {
  const BufferViolationEntry* entry = FindViolation(violation.Error());
  if (entry == nullptr) {
    // This second lookup cannot give null, because BUFFER_EMPTY is in the table and the assertions
    // above keep it at its index.
    entry = FindViolation(BufferConstraintException::BUFFER_EMPTY);
  }
  return {std::string(entry->title), std::string(entry->text)};
}

namespace {

// The message on one line: the title, then the text, its line breaks as spaces.
std::string OneLine(const OperatorMessage& message) {
  std::string text = message.title + " " + message.text;
  std::string line;
  for (const char c : text) {
    // Dropping CR and turning LF into a blank makes CR LF one blank, not two, and handles the bare
    // LF of the buffer texts as well. Line breaks inside a channel name are flattened the same
    // way, since the name is already filled in.
    if (c == '\r') {
      continue;
    }
    line += c == '\n' ? ' ' : c;
  }
  return line;
}

}  // namespace

InstrumentViolation InstrumentErrorForConstraint(const ChannelConstraintException& violation,
                                                 std::string_view channelName,
                                                 const NumberFormat& format) {
  const ChannelViolationEntry* entry = FindViolation(violation.Error());
  // An unknown code borrows number 101 from the first entry, while its text comes from the
  // fallback in ChannelConstraintMessage, so the number alone does not identify it.
  const int code = (entry != nullptr ? *entry : CHANNEL_VIOLATIONS[0]).instrumentCode;
  return {code, OneLine(ChannelConstraintMessage(violation, channelName, format))};
}

InstrumentViolation InstrumentErrorForConstraint(const BufferConstraintException& violation) {
  const BufferViolationEntry* entry = FindViolation(violation.Error());
  // Here number and text agree for an unknown code: entry 0 is BUFFER_EMPTY, which is also the
  // fallback of BufferConstraintMessage.
  const int code = (entry != nullptr ? *entry : BUFFER_VIOLATIONS[0]).instrumentCode;
  return {code, OneLine(BufferConstraintMessage(violation))};
}

std::uint8_t RemoteCodeForConstraint(ChannelCode code) {
  const ChannelViolationEntry* entry = FindViolation(code);
  // Unlike the instrument number, the remote code for an unknown channel violation is not borrowed
  // from a table entry.
  return entry != nullptr ? entry->remoteCode : REMOTE_ERROR_FAILURE;
}

std::uint8_t RemoteCodeForConstraint(BufferCode code) {
  const BufferViolationEntry* entry = FindViolation(code);
  // The fallback equals the remote code of the BUFFER_EMPTY entry, in line with the other buffer
  // fallbacks.
  return entry != nullptr ? entry->remoteCode : REMOTE_ERROR_PATTERN_EMPTY;
}

ViolationHighlight HighlightForConstraint(ChannelCode code) {
  const ChannelViolationEntry* entry = FindViolation(code);
  // An unknown code is highlighted like entries 101 to 107.
  return entry != nullptr ? entry->highlight : EVERY_ROW;
}

// Channels count from 1 in the output: index 1 with a limit of 12.5 gives the code name followed
// by " channel=2 limit=12.5". No NumberFormat is involved, so the line does not vary with the
// user's number settings.
std::string DryRunResult(const ChannelConstraintException& violation) {
  std::string line(ChannelConstraintException::CodeName(violation.Error()));
  line += " channel=" + std::to_string(violation.ChannelIndex() + 1);
  // The limit is left out for codes that carry none, so a reader must not expect the field on
  // every line.
  if (ChannelConstraintException::CarriesLimit(violation.Error())) {
    line += " limit=" + ShortestDecimal(violation.Limit());
  }
  return line;
}

// A buffer violation is reported without a channel or a limit, so the code name is the whole line.
std::string DryRunResult(const BufferConstraintException& violation) {
  return std::string(BufferConstraintException::CodeName(violation.Error()));
}
