// The user log: one entry per started run, appended to a text file.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <string>
#include <system_error>

#include "pattern/number_format.h"
#include "pattern/pulse_pattern.h"

namespace {

// The file is opened in binary mode, so each CR LF has to be spelled out here.
constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view RULE = "-------------------------------";
constexpr std::size_t DURATION_WIDTH = 25;

// std::put_time takes its month and weekday names from the stream's locale, so the locale is
// imbued before anything is written.
std::string FormatTime(const std::tm& time, const std::locale& locale, const char* pattern) {
  std::ostringstream out;
  out.imbue(locale);
  out << std::put_time(&time, pattern);
  return out.str();
}

// Both branches fill a caller-owned std::tm instead of the static one std::localtime shares. The
// two functions take their arguments in opposite order.
std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

std::FILE* OpenForAppending(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"ab");
#else
  return std::fopen(path.c_str(), "ab");
#endif
}

}  // namespace

// The time is passed in, so the text follows from the arguments and the pattern alone. The leading
// line end leaves an empty line between entries.
std::string PulsePattern::FormatLogEntry(const std::optional<std::string_view>& additionalInfo,
                                         const NumberFormat& format,
                                         const std::tm& localTime) const {
  std::string entry(LINE_END);
  // The locale's long time, then its date with the weekday and month written out.
  entry.append("Log Entry: ")
      .append(FormatTime(localTime, format.Locale(), "%X"))
      .append(" ")
      .append(FormatTime(localTime, format.Locale(), "%A, %d %B %Y"))
      .append(LINE_END);
  entry.append(RULE).append(LINE_END);
  // This tests for presence, not for text: an empty string still gets the heading, an empty line
  // and the closing rule.
  if (additionalInfo) {
    entry.append("Additional Information:").append(LINE_END);
    entry.append(*additionalInfo).append(LINE_END);
    entry.append(RULE).append(LINE_END);
  }
  for (std::size_t c = 0; c < channels_.size(); ++c) {
    entry.append("Channel ").append(std::to_string(c + 1)).append(": ");
    const Channel& channel = channels_[c];
    for (std::size_t j = 0; j < channel.size(); ++j) {
      if (j > 0) {
        entry += '\t';
      }
      std::string duration = format.FormatDecimal(channel[j].EffectiveDuration());
      // Pads to a minimum width and never cuts: a 4-character duration gets 21 blanks, one of 25
      // or more gets none.
      if (duration.size() < DURATION_WIDTH) {
        duration.append(DURATION_WIDTH - duration.size(), ' ');
      }
      entry.append("s: ").append(std::to_string(channel[j].state_)).append(" t: ").append(duration);
    }
    entry.append(LINE_END);
  }
  return entry;
}

std::optional<std::string> PulsePattern::AppendLog(
    const std::filesystem::path& path, const std::optional<std::string_view>& additionalInfo,
    const NumberFormat& format) const {
  try {
    const std::string entry = FormatLogEntry(additionalInfo, format, LocalTimeNow());
    // Opening a FIFO or a device for writing could block the run; only files are logs.
    std::error_code ec;
    // A missing file, or a status that cannot be read, does not count as existing and goes on to
    // the open, which creates the file or gives the reason.
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
      return std::string("not a regular file");
    }
    std::FILE* file = OpenForAppending(path);
    if (file == nullptr) {
      return std::generic_category().message(errno);
    }
    const bool written = std::fwrite(entry.data(), 1, entry.size(), file) == entry.size();
    // errno is saved before fclose can overwrite it.
    int error = written ? 0 : errno;
    // Buffered bytes may reach the disk only on closing, so a full disk can first show here. An
    // earlier write error takes precedence.
    if (std::fclose(file) != 0 && error == 0) {
      error = errno;
    }
    if (!written || error != 0) {
      return std::generic_category().message(error != 0 ? error : EIO);
    }
    return std::nullopt;
  } catch (const std::exception& error) {
    // A log that cannot be written never stops a run.
    return std::string(error.what());
  }
}
