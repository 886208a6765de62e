/*
 * Checks the text side of the pulse table: parsing single pulses, whole channel tables, voltage
 * tables and old pattern files, and writing log entries. In a table a line is a channel, tabs
 * separate its pulses, and blanks separate state, time and multiplier, with numbers read through a
 * NumberFormat. Faults in a whole table come back as an empty optional with a description, while
 * AddPulse throws for a field that is not a number. Which lines are read depends on the static
 * enabled flags.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "pattern/number_format.h"
#include "pattern/pulse_pattern.h"
#include "support/scratch_dir.h"

namespace {

class PulsePatternTextTest : public ::testing::Test {
 protected:
  // Enabled flags and voltages belong to the process, not to a pattern. Resetting on both sides
  // keeps a channel disabled in one test from changing what the next one parses.
  void SetUp() override { PulsePattern::ResetChannelTables(); }
  void TearDown() override { PulsePattern::ResetChannelTables(); }

  // The first character is the decimal separator; with the two swapped, 1,5 is read as 1.5.
  const NumberFormat dot_{'.', ','};
};

TEST_F(PulsePatternTextTest, AddPulseNeedsExactlyThreeBlankSeparatedFields) {
  const struct {
    const char* text;
    bool added;
  } cases[] = {
      {"1 2.5 3", true}, {"0  2 1", false}, {" 0 2 1", false}, {"0 2 1 ", false},
      {"0 2", false},    {"", false},       {"0\t2 1", false}, {"0 2 1 4", false},
  };
  // A blank separates wherever it stands, so two in a row, or one at either end, produce an extra
  // empty field and the pulse is refused.
  for (const auto& c : cases) {
    PulsePattern pattern;
    bool added = false;
    try {
      added = pattern.AddPulse(0, c.text, dot_);
    } catch (const std::invalid_argument&) {
      added = false;  // "0\t2" as a state is not a number: also not added
    }
    EXPECT_EQ(added, c.added) << "'" << c.text << "'";
    // A refused pulse still leaves its channel behind, so a caller cannot take an unchanged
    // channel count as the sign of failure.
    EXPECT_EQ(pattern.GetChannelCount(), 1u) << "the channel is made before the text is read";
    EXPECT_EQ(pattern.GetPulseCount(0), c.added ? 1u : 0u);
  }
}

TEST_F(PulsePatternTextTest, AddPulseConvertsLimitsAndGivesTheKindDefaults) {
  PulsePattern pattern;
  ASSERT_TRUE(pattern.AddPulse(0, "1 2.5 3", dot_));
  ASSERT_TRUE(pattern.AddPulse(1, "0 -4 0", dot_));    // multiplier 0 → 1, negative time → 0
  ASSERT_TRUE(pattern.AddPulse(1, "1 5000 2", dot_));  // no kind limit applies while parsing
  const Pulse& camera = *pattern.GetPulse(0, 0);
  EXPECT_EQ(camera.state_, 1);
  EXPECT_EQ(camera.time_, 2.5);
  EXPECT_EQ(camera.multiplier_, 3);
  EXPECT_EQ(camera.max_, DEFAULT_CAMERA_HI_MAX);
  const Pulse& laserLow = *pattern.GetPulse(1, 0);
  EXPECT_EQ(laserLow.time_, 0.0);
  EXPECT_EQ(laserLow.multiplier_, 1);
  EXPECT_EQ(laserLow.max_, DEFAULT_LASER_LO_MAX);
  EXPECT_EQ(pattern.GetPulse(1, 1)->time_, 5000.0);

  // All three fields are present here but one is not a number. That is thrown, not returned as
  // false, so callers have to be ready for the exception as well as the result.
  EXPECT_THROW(pattern.AddPulse(0, "x 1 1", dot_), std::invalid_argument);
  EXPECT_THROW(pattern.AddPulse(0, "0 1.5 y", dot_), std::invalid_argument);
  ASSERT_TRUE(pattern.AddPulse(2, "0 1,5 1", NumberFormat(',', '.')));
  EXPECT_EQ(pattern.GetPulse(2, 0)->time_, 1.5);
}

TEST_F(PulsePatternTextTest, InternalizeTextReadsEnabledChannelsAndDefaultsDisabledOnes) {
  PulsePattern::SetChannelEnabled(1, false);
  const std::string text = "\r\n0 1 1\t1 2 1\r\n9 9 9\r\n0 3 2\n";
  std::string failure;
  const auto pattern = PulsePattern::Internalize(std::string_view(text), dot_, &failure);
  ASSERT_TRUE(pattern) << failure;
  ASSERT_EQ(pattern->GetChannelCount(), 8u);
  EXPECT_EQ(pattern->GetPulseCount(0), 2u);
  EXPECT_EQ(pattern->GetPulse(0, 1)->time_, 2.0);
  EXPECT_EQ(pattern->GetPulseCount(1), MAX_NUM_LASER_PULSES) << "disabled: a default channel";
  EXPECT_EQ(pattern->GetPulse(1, 0)->time_, 0.0);
  EXPECT_EQ(pattern->GetPulse(2, 0)->multiplier_, 2);
}

std::string ChannelLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += "0 1 1\r\n";
  }
  return lines;
}

TEST_F(PulsePatternTextTest, InternalizeTextRejects) {
  const struct {
    const char* name;
    std::string text;
    const char* failure;  // part of the description
  } cases[] = {
      {"empty line of an enabled channel", "\r\n0 1 1\r\n\r\n", "line 3 (channel 2)"},
      {"two blanks in a pulse", "\r\n0 1 1\t0  1 1\r\n", "pulse 2"},
      {"a field that is not a number", "\r\n0 x 1\r\n", "not a number"},
      {"ninth channel line", "\r\n" + ChannelLines(9), "more than 8 channel lines"},
  };
  for (const auto& c : cases) {
    std::string failure;
    EXPECT_FALSE(PulsePattern::Internalize(std::string_view(c.text), dot_, &failure)) << c.name;
    EXPECT_NE(failure.find(c.failure), std::string::npos) << c.name << ": " << failure;
  }
  // Eight lines is the largest table that loads; the ninth line in the case above turns the same
  // text into a refusal.
  EXPECT_EQ(PulsePattern::Internalize(std::string_view("\r\n" + ChannelLines(8)), dot_)
                ->GetChannelCount(),
            8u);
}

// Every view walks channels 7 down to 0: a table of fewer lines (or none) is filled with
// default channels of the right kind.
TEST_F(PulsePatternTextTest, PatternsOfFewerChannelLinesAreFilledToEight) {
  ScratchDir dir;
  const struct {
    const char* name;
    std::optional<PulsePattern> pattern;
    std::uint32_t lines;
  } cases[] = {
      {"one line", PulsePattern::Internalize(std::string_view("\r\n0 7 1\r\n"), dot_), 1},
      {"empty table", PulsePattern::Internalize(std::string_view(""), dot_), 0},
      {"old file of three lines",
       PulsePattern::InternalizeOld(dir.Write("old.txt", "2888176542\r\n" + ChannelLines(3)), dot_),
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.pattern);
    ASSERT_EQ(c.pattern->GetChannelCount(), 8u);
    if (c.lines > 0) {
      EXPECT_EQ(c.pattern->GetPulseCount(0), 1u) << "the file's own channel stays";
    }
    // Channels below c.lines came from the text, so the comparison with a default channel starts
    // at that index. For the empty table this covers all eight.
    for (std::uint32_t k = c.lines; k < 8; ++k) {
      const ChannelType kind = Pulse::TypeOfChannel(k);
      const PulsePattern::Channel expected = PulsePattern::CreateChannelDefault(kind);
      // GetChannel can append a channel, so it needs a pattern that may change; the one in the
      // const case is copied first.
      PulsePattern copy = *c.pattern;
      const PulsePattern::Channel& channel = copy.GetChannel(k);
      ASSERT_EQ(channel.size(), expected.size()) << "channel " << k;
      for (std::size_t j = 0; j < channel.size(); ++j) {
        EXPECT_EQ(channel[j].state_, expected[j].state_);
        EXPECT_EQ(channel[j].time_, expected[j].time_);
        EXPECT_EQ(channel[j].max_, expected[j].max_) << "the kind's limits, channel " << k;
      }
    }
  }
}

// The unit sends slot k of a channel as k mod 2 whatever the file says; a file whose states
// differ would hide a laser's on-time from the safety checks and is not valid.
TEST_F(PulsePatternTextTest, StatesOtherThanTheUnitSendsAreRefused) {
  ScratchDir dir;
  const struct {
    const char* name;
    std::string lines;  // channel lines
    const char* failure;
  } cases[] = {
      {"laser's high row marked low", "0 1 1\t1 1 1\r\n1 0.01 1\t0 1000 1\r\n",
       "line 3 (channel 2), pulse 1 '1 0.01 1': row 1 of channel 2 has state 1, but the unit "
       "sends that row as 0"},
      {"a later row", "0 1 1\t1 1 1\t0 1 1\t0 1 1\r\n", "row 4 of channel 1 has state 0"},
      {"a state that is neither", "0 1 1\t2 1 1\r\n", "row 2 of channel 1 has state 2"},
  };
  // Both forms put exactly one line before the channels, an empty one or the marker line, so the
  // same line number is expected from both readers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string failure;
    EXPECT_FALSE(PulsePattern::Internalize(std::string_view("\r\n" + c.lines), dot_, &failure));
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    // Cleared so that the check on the old file cannot pass on the description left by the first
    // reader.
    failure.clear();
    EXPECT_FALSE(PulsePattern::InternalizeOld(dir.Write("old.txt", "2888176542\r\n" + c.lines),
                                              dot_, &failure));
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
  }
  // A disabled channel's line is not read from a settings file (it becomes a default channel),
  // so its states do not matter there; an old file reads every line.
  PulsePattern::SetChannelEnabled(1, false);
  const std::string lines = "0 1 1\r\n1 5 1\t1 5 1\r\n";
  EXPECT_TRUE(PulsePattern::Internalize(std::string_view("\r\n" + lines), dot_));
  EXPECT_FALSE(PulsePattern::InternalizeOld(dir.Write("old.txt", "2888176542\r\n" + lines), dot_));
}

TEST_F(PulsePatternTextTest, InternalizeVoltagesKeepsWhatWasReadBeforeAFault) {
  EXPECT_TRUE(PulsePattern::InternalizeVoltages("\r\n10\t20\t30\t40\r\n", dot_));
  EXPECT_EQ(PulsePattern::GetVoltage(3), 40);

  // Values are stored one by one and not rolled back: 1 and 2 replace 10 and 20, x stops the
  // reading, and 30 and 40 stay.
  EXPECT_FALSE(PulsePattern::InternalizeVoltages("\r\n1\t2\tx\t4\r\n", dot_));
  EXPECT_EQ(PulsePattern::GetVoltage(1), 2);
  EXPECT_EQ(PulsePattern::GetVoltage(2), 30) << "entries after the fault are untouched";

  // The first four values are already stored when the fifth is found to be one too many, so the
  // call fails with 5 to 8 in place.
  EXPECT_FALSE(PulsePattern::InternalizeVoltages("\r\n5\t6\t7\t8\t9\r\n", dot_)) << "fifth value";
  EXPECT_EQ(PulsePattern::GetVoltage(3), 8);
}

TEST_F(PulsePatternTextTest, OldPatternFiles) {
  ScratchDir dir;
  // The marker has to end the first line: text before it is accepted, a blank after it is not. The
  // byte order mark has a literal of its own because a hex escape takes in every hex digit that
  // follows, and \xBF would swallow the marker's digits. An empty channels value means the file
  // must be refused.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> channels;
  } cases[] = {
      {"marker and two lines", "My pattern 2888176542\r\n0 1 1\t1 2 1\r\n0 3 1\r\n", 8},
      {"UTF-8 byte order mark",
       "\xEF\xBB\xBF"
       "2888176542\n0 1 1\n",
       8},
      {"no marker", "My pattern\r\n0 1 1\r\n", std::nullopt},
      {"marker not at the end", "2888176542 \r\n0 1 1\r\n", std::nullopt},
      {"empty file", "", std::nullopt},
      {"rejected pulse", "2888176542\r\n0 1 1\t0 1\r\n", std::nullopt},
      {"nine channel lines", "2888176542\r\n" + std::string(9, '\n'), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = dir.Write("old.txt", c.text);
    const auto pattern = PulsePattern::InternalizeOld(path, dot_);
    ASSERT_EQ(pattern.has_value(), c.channels.has_value()) << c.name;
    if (pattern) {
      EXPECT_EQ(pattern->GetChannelCount(), *c.channels) << c.name;
    }
  }
  // Every line is read, disabled channels too, and nothing is validated.
  PulsePattern::SetChannelEnabled(0, false);
  const auto pattern =
      PulsePattern::InternalizeOld(dir.Write("old.txt", "2888176542\r\n0 5000 1\r\n"), dot_);
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->GetPulse(0, 0)->time_, 5000.0);
  EXPECT_FALSE(PulsePattern::InternalizeOld(dir / "missing.txt", dot_));
}

TEST_F(PulsePatternTextTest, UserLogEntry) {
  PulsePattern two;
  two.GetChannel(0);  // channel 1 without pulses
  ASSERT_TRUE(two.AddPulse(1, "0 2 1", dot_));
  ASSERT_TRUE(two.AddPulse(1, "1 0.25 2", dot_));

  // tm_year counts from 1900, tm_mon from 0 for January and tm_wday from 0 for Sunday, so these
  // values mean Tuesday, 5 March 2024. Nothing here derives the weekday from the date, so the two
  // must be kept in step by hand.
  std::tm time{};
  time.tm_year = 2024 - 1900;
  time.tm_mon = 2;
  time.tm_mday = 5;
  time.tm_hour = 14;
  time.tm_min = 7;
  time.tm_sec = 9;
  time.tm_wday = 2;
  const std::string rule = "-------------------------------\r\n";
  // The printed t is the effective duration, 0.25 × 2 = 0.5, padded on the right to 25 characters:
  // "2" takes 24 blanks and "0.5" takes 22. A tab separates the pulses.
  const std::string channel2 = "Channel 2: s: 0 t: 2" + std::string(24, ' ') + "\ts: 1 t: 0.5" +
                               std::string(22, ' ') + "\r\n";
  EXPECT_EQ(two.FormatLogEntry("Mode: normal", dot_, time),
            "\r\nLog Entry: 14:07:09 Tuesday, 05 March 2024\r\n" + rule +
                "Additional Information:\r\nMode: normal\r\n" + rule + "Channel 1: \r\n" +
                channel2);
  // Without additional text its heading and the second rule are left out too. The number format
  // changes 0.5 to 0,5 but not the date line.
  EXPECT_EQ(two.FormatLogEntry(std::nullopt, NumberFormat(',', '.'), time),
            "\r\nLog Entry: 14:07:09 Tuesday, 05 March 2024\r\n" + rule + "Channel 1: \r\n" +
                "Channel 2: s: 0 t: 2" + std::string(24, ' ') + "\ts: 1 t: 0,5" +
                std::string(22, ' ') + "\r\n");

  ScratchDir dir;
  // An empty optional means success here, since the returned value is the reason for a failure.
  EXPECT_EQ(two.AppendLog(dir / "log.txt", "first", dot_), std::nullopt);
  EXPECT_EQ(two.AppendLog(dir / "log.txt", "second", dot_), std::nullopt);
  const std::string log = ScratchDir::Read(dir / "log.txt");
  EXPECT_NE(log.find("first"), std::string::npos);
  EXPECT_LT(log.find("first"), log.find("second")) << "entries are appended";
  // A log that cannot be written raises nothing; the reason comes back for the operator.
  EXPECT_EQ(two.AppendLog(dir / "no-such-folder" / "log.txt", "x", dot_),
            "No such file or directory");
  EXPECT_EQ(two.AppendLog(dir.Path(), "x", dot_), "not a regular file");
}

}  // namespace
