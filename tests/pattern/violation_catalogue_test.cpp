/*
 * Pins what is answered for each constraint violation: its name, remote code, editor highlight,
 * operator message, dry-run line and exception text. A table row holds the expected answers for
 * one code; the loops build an exception from that code and compare the answers with the row. The
 * row counts are checked against the catalogue's own, so a violation added there fails here until
 * it gets a row. The last test covers values that have no catalogue entry.
 */
#include "pattern/violation_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pattern/number_format.h"
#include "remote/remote_codes.h"

namespace {

using Code = ChannelConstraintException::ErrorCode;
using enum ViolationHighlight;

// The expected answers for one channel code. The strings are literals, so the views that the test
// collects of the names stay valid.
struct ChannelEntryCase {
  Code code;
  const char* name;
  // Decides whether the limit appears in the dry-run line and in what(). The operator text may
  // still leave it out, as it does for HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS.
  bool carriesLimit;
  // Not unique: DC, HS_DC and HS_FREQ all answer REMOTE_ERROR_FREQ, so this number alone does not
  // tell a remote client which check failed.
  std::uint8_t remoteCode;
  ViolationHighlight highlight;
  const char* title;  // for channel name "L {limit}" and limit 12.5
  const char* text;
};

// Every channel code: what the operator, a remote client, the editor and a dry run get. The
// channel name holds a placeholder to show that a name is put in as it is.
TEST(ViolationCatalogue, EveryChannelCodeHasItsEntry) {
  const ChannelEntryCase cases[] = {
      {Code::ACTIVE_TIME_EXC, "ACTIVE_TIME_EXC", false, REMOTE_ERROR_TM_DC, EVERY_ROW,
       "Safety check failed: tm/tc.",
       "Laser active time on channel \"L {limit}\" during control time interval is too high."},
      {Code::ACTIVE_TIME_EXC_CONT, "ACTIVE_TIME_EXC_CONT", false, REMOTE_ERROR_TM_DC_CONTONOUS,
       EVERY_ROW, "Safety check failed: tm/tc.",
       "Laser active time on channel \"L {limit}\" during control time interval is too high "
       "when run continuously."},
      {Code::DC, "DC", true, REMOTE_ERROR_FREQ, EVERY_ROW, "Safety check failed: dc.",
       "Laser duty cycle on channel \"L {limit}\" is too high. Maximum repeat frequency is 12.5 "
       "Hz."},
      {Code::HS_ACTIVE_TIME_EXC, "HS_ACTIVE_TIME_EXC", true, REMOTE_ERROR_TM_DC, EVERY_ROW,
       "Safety check failed: ttm.",
       "Total laser active time on channel \"L {limit}\" is too high for this duty cycle. Ttm "
       "limit is 12.5."},
      {Code::HS_DC, "HS_DC", true, REMOTE_ERROR_FREQ, EVERY_ROW, "Safety check failed: hsdcm.",
       "Laser duty cycle on channel \"L {limit}\" is too high. Maximum repeat frequency is 12.5 "
       "Hz."},
      {Code::HS_FREQ, "HS_FREQ", true, REMOTE_ERROR_FREQ, EVERY_ROW, "Safety check failed: hsfreq.",
       "The sequence on channel \"L {limit}\" limits repeat frequency to 12.5 Hz."},
      {Code::HW_BUG_50NS, "HW_BUG_50NS", true, REMOTE_ERROR_TM_DC, EVERY_ROW, "Safety check failed",
       "T of channel \"L {limit}\" is too long. T should be at least 50ns shorter than T of "
       "repeat frequency (T=12.5us)."},
      {Code::HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS, "HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS", true,
       REMOTE_ERROR_PATTERN, ROWS_WITH_LIMIT, "L {limit} pulse pattern check failed",
       "L {limit} does not currently support 20 ns pulse duration.\r\nPlease, use other pulse "
       "duration or other laser channel (if available)."},
      {Code::MIDDLE_STATE_TIME_ZERO, "MIDDLE_STATE_TIME_ZERO", false, REMOTE_ERROR_PATTERN,
       MIDDLE_ZERO_ROWS, "Pulse pattern check failed",
       "Error: Channel L {limit}: Pulses of zero duration are not supported between two\r\n"
       "pulses of nonzero duration."},
      {Code::FIRST_1_STATE_TIME_ZERO, "FIRST_1_STATE_TIME_ZERO", false, REMOTE_ERROR_PATTERN,
       FIRST_HIGH_ROW, "Pulse pattern check failed",
       "Channel: L {limit}\r\nError: First 1-state must be nonzero."},
  };
  ASSERT_EQ(std::size(cases), ChannelViolations().size());
  const NumberFormat format;
  std::set<std::string_view> names;
  for (const ChannelEntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The channel index counts from zero, so index 4 must be shown as channel 5 in the dry-run
    // line and in what().
    const ChannelConstraintException violation(c.code, 4, 12.5);
    // An ASSERT, because the next line dereferences the result.
    ASSERT_NE(FindViolation(c.code), nullptr);
    EXPECT_EQ(FindViolation(c.code)->code, c.code);
    EXPECT_EQ(ChannelConstraintException::CodeName(c.code), c.name);
    EXPECT_EQ(ChannelConstraintException::CarriesLimit(c.code), c.carriesLimit);
    // Widened to int so that a mismatch is reported as a plain number; gtest treats a std::uint8_t
    // as a character.
    EXPECT_EQ(int{RemoteCodeForConstraint(c.code)}, int{c.remoteCode});
    EXPECT_EQ(HighlightForConstraint(c.code), c.highlight);
    // If the name went in before the limit was replaced, "L {limit}" would come out as "L 12.5"
    // and the comparisons below would fail.
    const OperatorMessage message = ChannelConstraintMessage(violation, "L {limit}", format);
    EXPECT_EQ(message.title, c.title);
    EXPECT_EQ(message.text, c.text);
    const std::string limit = c.carriesLimit ? " limit=12.5" : "";
    EXPECT_EQ(DryRunResult(violation), std::string(c.name) + " channel=5" + limit);
    // what() prints the limit with six decimals, unlike the dry-run line, which has 12.5 for the
    // same value.
    EXPECT_EQ(std::string(violation.what()),
              std::string(c.name) + " on channel 5" + (c.carriesLimit ? ", limit 12.500000" : ""));
    names.insert(c.name);
  }
  // A code has one name, so distinct names mean distinct codes. Together with the equal counts
  // above, this keeps a row entered twice from hiding a violation that has none.
  EXPECT_EQ(names.size(), std::size(cases));
}

// Buffer violations have neither channel nor limit, so both the dry-run line and what() are the
// bare name.
TEST(ViolationCatalogue, EveryBufferCodeHasItsEntry) {
  struct {
    BufferConstraintException::ErrorCode code;
    const char* name;
    std::uint8_t remoteCode;
    const char* title;
  } const cases[] = {
      {BufferConstraintException::BUFFER_EMPTY, "BUFFER_EMPTY", REMOTE_ERROR_PATTERN_EMPTY,
       "Empty signal buffer."},
      {BufferConstraintException::BUFFER_SIZE_EXC, "BUFFER_SIZE_EXC", REMOTE_ERROR_PATTERN_SIZE,
       "Signal buffer too large."},
  };
  ASSERT_EQ(std::size(cases), BufferViolations().size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BufferConstraintException violation(c.code);
    EXPECT_EQ(BufferConstraintException::CodeName(c.code), c.name);
    EXPECT_EQ(std::string(violation.what()), c.name);
    EXPECT_EQ(DryRunResult(violation), c.name);
    EXPECT_EQ(int{RemoteCodeForConstraint(c.code)}, int{c.remoteCode});
    EXPECT_EQ(BufferConstraintMessage(violation).title, c.title);
  }
  EXPECT_EQ(
      BufferConstraintMessage(BufferConstraintException(BufferConstraintException::BUFFER_EMPTY))
          .text,
      "The signal cannot be generated, since the buffer length is zero.\n"
      "Try adding some pulse patterns to channels.");
  EXPECT_EQ(
      BufferConstraintMessage(BufferConstraintException(BufferConstraintException::BUFFER_SIZE_EXC))
          .text,
      "The signal cannot be generated, since the buffer would exceed the set limit.\n"
      "Try decreasing the number of repeats.");
}

// A value outside the enumerations (only reachable through a cast) is answered as before
// the catalogue: no name, no limit, a general failure.
TEST(ViolationCatalogue, CodesOutsideTheEnumerationsGetTheGeneralAnswers) {
  // The two values try the lookup from both ends: one negative, and the count itself, which is one
  // past the last index.
  for (const int value : {-1, static_cast<int>(ChannelConstraintException::ERROR_CODE_COUNT)}) {
    const auto code = static_cast<Code>(value);
    // The limit 3.0 is passed in but must not show up, since CarriesLimit is false for an unlisted
    // code. Channel index 0 reads as channel 1.
    const ChannelConstraintException violation(code, 0, 3.0);
    EXPECT_EQ(FindViolation(code), nullptr);
    EXPECT_EQ(ChannelConstraintException::CodeName(code), "UNKNOWN");
    EXPECT_FALSE(ChannelConstraintException::CarriesLimit(code));
    EXPECT_EQ(int{RemoteCodeForConstraint(code)}, int{REMOTE_ERROR_FAILURE});
    EXPECT_EQ(HighlightForConstraint(code), EVERY_ROW);
    const OperatorMessage message = ChannelConstraintMessage(violation, "L", NumberFormat());
    EXPECT_EQ(message.title, "Safety check failed");
    EXPECT_EQ(message.text, "UNKNOWN on channel 1");
  }
  // Buffer codes fall back differently from channel codes: an unlisted value is named UNKNOWN, yet
  // it gets the remote code and the title of BUFFER_EMPTY instead of the general failure.
  const auto code = static_cast<BufferConstraintException::ErrorCode>(7);
  EXPECT_EQ(BufferConstraintException::CodeName(code), "UNKNOWN");
  EXPECT_EQ(int{RemoteCodeForConstraint(code)}, int{REMOTE_ERROR_PATTERN_EMPTY});
  EXPECT_EQ(BufferConstraintMessage(BufferConstraintException(code)).title, "Empty signal buffer.");
}

}  // namespace
