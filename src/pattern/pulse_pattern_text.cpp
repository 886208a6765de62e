// The pulse and voltage tables of settings files and the old pattern text files.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "pattern/file_io.h"
#include "pattern/number_format.h"
#include "pattern/pulse_pattern.h"
#include "pattern/text_lines.h"

namespace {

// Old pattern files are a few hundred bytes; anything this large is not one.
constexpr std::size_t MAX_OLD_PATTERN_FILE_BYTES = 1 << 20;

enum class PulseText { Added, NotThreeFields, NotANumber };

struct PulseFields {
  std::int32_t state = 0;
  double time = 0.0;
  std::int32_t multiplier = 1;
};

// Splits "state time multiplier" at single blanks and converts the fields.
PulseText ParsePulse(std::string_view text, const NumberFormat& format, PulseFields& fields) {
  const std::vector<std::string_view> parts = SplitAt(text, ' ');
  if (parts.size() != 3) {
    return PulseText::NotThreeFields;
  }
  const auto state = NumberFormat::ParseInt32(parts[0]);
  // The general number format writes very small or large times with an exponent ("1E-05").
  const auto time = format.ParseNumber(parts[1]);
  const auto multiplier = NumberFormat::ParseInt32(parts[2]);
  if (!state || !time || !multiplier) {
    return PulseText::NotANumber;
  }
  fields = {*state, *time, *multiplier < 1 ? 1 : *multiplier};
  return PulseText::Added;
}

std::string Quoted(std::string_view text) {
  constexpr std::size_t SHOWN_CHARS = 40;
  std::string quoted = "'";
  quoted.append(text.substr(0, SHOWN_CHARS));
  if (text.size() > SHOWN_CHARS) {
    quoted += "...";
  }
  return quoted + "'";
}

void SetFailure(std::string* failure, std::string text) {
  if (failure != nullptr && failure->empty()) {
    *failure = std::move(text);
  }
}

// The unit sends slot k of every channel low for even k and high for odd k whatever a file
// says, and the safety checks count the up-time from the stored states: a row with the other
// state would hide on-time from them. Empty when the row's state is the one sent.
std::string StateMismatch(const PulsePattern::Channel& channel, std::uint32_t channelIndex) {
  const std::size_t row = channel.size() - 1;
  const auto sent = static_cast<std::int32_t>(row % 2);
  if (channel.back().state_ == sent) {
    return {};
  }
  return "row " + std::to_string(row + 1) + " of channel " + std::to_string(channelIndex + 1) +
         " has state " + std::to_string(channel.back().state_) +
         ", but the unit sends that row as " + std::to_string(sent) + " (rows alternate 0 and 1)";
}

// Reads the channel lines that follow the first line. Disabled channels become default
// channels when replaceDisabled is set; otherwise every line is read. A rejected pulse, or one
// whose state is not the one the unit sends in its row, marks the read as failed but reading
// goes on; a number that does not convert or a ninth channel line ends it. Missing channel
// lines are filled with default channels, as every view of a pattern shows eight.
std::optional<PulsePattern> ReadChannelLines(const std::vector<std::string_view>& lines,
                                             const NumberFormat& format, bool replaceDisabled,
                                             std::string* failure) {
  PulsePattern pattern;
  bool rejected = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto k = static_cast<std::uint32_t>(i - 1);
    const std::string where =
        "line " + std::to_string(i + 1) + " (channel " + std::to_string(k + 1) + ")";
    if (k >= NUM_CHANNELS) {
      SetFailure(failure, where + ": more than " + std::to_string(NUM_CHANNELS) + " channel lines");
      return std::nullopt;
    }
    if (replaceDisabled && !PulsePattern::GetChannelEnabled(k)) {
      pattern.GetChannel(k) = PulsePattern::CreateChannelDefault(Pulse::TypeOfChannel(k));
      continue;
    }
    const std::vector<std::string_view> parts = SplitAt(lines[i], '\t');
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::string pulse = where + ", pulse " + std::to_string(p + 1) + " " + Quoted(parts[p]);
      try {
        if (!pattern.AddPulse(k, parts[p], format)) {
          rejected = true;
          SetFailure(failure, pulse + ": not three blank-separated fields");
        } else if (const std::string mismatch = StateMismatch(pattern.GetChannel(k), k);
                   !mismatch.empty()) {
          rejected = true;
          SetFailure(failure, pulse + ": " + mismatch);
        }
      } catch (const std::invalid_argument&) {
        SetFailure(failure, pulse + ": a field is not a number");
        return std::nullopt;
      }
    }
  }
  if (rejected) {
    return std::nullopt;
  }
  for (std::uint32_t k = pattern.GetChannelCount(); k < NUM_CHANNELS; ++k) {
    pattern.GetChannel(k) = PulsePattern::CreateChannelDefault(Pulse::TypeOfChannel(k));
  }
  return pattern;
}

}  // namespace

bool PulsePattern::AddPulse(std::uint32_t channelIndex, std::string_view text,
                            const NumberFormat& format) {
  Channel& channel = GetChannel(channelIndex);
  PulseFields fields;
  const PulseText parsed = ParsePulse(text, format, fields);
  if (parsed == PulseText::NotThreeFields) {
    return false;
  }
  if (parsed == PulseText::NotANumber) {
    throw std::invalid_argument("pulse field is not a number: " + std::string(text));
  }
  // Limited as a pulse of no channel kind first: only the multiplier and a negative time change.
  Pulse pulse;
  pulse.state_ = fields.state;
  pulse.time_ = fields.time;
  pulse.multiplier_ = fields.multiplier;
  ValidatePulse(pulse);
  Pulse kindDefaults = Pulse::ForChannel(Pulse::TypeOfChannel(channelIndex), fields.state);
  kindDefaults.time_ = pulse.time_;
  kindDefaults.multiplier_ = pulse.multiplier_;
  channel.push_back(kindDefaults);
  return true;
}

std::optional<PulsePattern> PulsePattern::Internalize(std::string_view text,
                                                      const NumberFormat& format,
                                                      std::string* failure) {
  std::string where;
  auto pattern = ReadChannelLines(SplitLines(text), format, true, &where);
  if (!pattern) {
    SetFailure(failure, "pulse table " + where);
  }
  return pattern;
}

bool PulsePattern::InternalizeVoltages(std::string_view text, const NumberFormat& /*format*/) {
  const std::vector<std::string_view> lines = SplitLines(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> parts = SplitAt(lines[i], '\t');
    for (std::size_t j = 0; j < parts.size(); ++j) {
      const auto value = NumberFormat::ParseInt32(parts[j]);
      if (j >= voltages_.size() || !value) {
        return false;
      }
      // Held to 1 .. 100, what a laser power box can show; the window further holds a slot
      // under voltage control to its configured maximum.
      voltages_[j] = std::clamp(*value, 1, 100);
    }
  }
  return true;
}

std::optional<PulsePattern> PulsePattern::InternalizeOld(const std::filesystem::path& path,
                                                         const NumberFormat& format,
                                                         std::string* failure) {
  std::optional<std::string> text;
  try {
    text = ReadFileUpTo(path, MAX_OLD_PATTERN_FILE_BYTES);
  } catch (const std::filesystem::filesystem_error& e) {
    SetFailure(failure, e.code().message());
    return std::nullopt;
  }
  if (!text) {
    SetFailure(failure, "the file is too large for a pattern file");
    return std::nullopt;
  }
  return InternalizeOldText(*text, format, failure);
}

std::optional<PulsePattern> PulsePattern::InternalizeOldText(std::string_view text,
                                                             const NumberFormat& format,
                                                             std::string* failure) {
  constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
  if (text.starts_with(UTF8_BOM)) {
    text.remove_prefix(UTF8_BOM.size());
  }
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty() || !lines.front().ends_with(OLD_PATTERN_FILE_MARKER)) {
    SetFailure(failure, "the first line does not end with the pattern file marker " +
                            std::string(OLD_PATTERN_FILE_MARKER));
    return std::nullopt;
  }
  return ReadChannelLines(lines, format, false, failure);
}
