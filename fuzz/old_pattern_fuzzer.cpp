// Old pattern text files: a marker line, then one line of tab-separated "state time multiplier"
// pulses per channel. A file that loads, written back in the same form, loads to the same pattern.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "pattern/number_format.h"
#include "pattern/pulse_pattern.h"

namespace {

// The pattern as an old pattern file (the program no longer writes them, so the fuzzer does).
std::string OldText(const PulsePattern& pattern, const NumberFormat& format) {
  std::string text = "KORVENT pattern " + std::string(PulsePattern::OLD_PATTERN_FILE_MARKER);
  for (std::uint32_t c = 0; c < pattern.GetChannelCount(); ++c) {
    text += "\r\n";
    for (std::uint32_t j = 0; j < pattern.GetPulseCount(c); ++j) {
      const Pulse& pulse = *pattern.GetPulse(c, j);
      text += (j > 0 ? "\t" : "") + std::to_string(pulse.state_) + ' ' +
              format.FormatDecimal(pulse.time_) + ' ' + std::to_string(pulse.multiplier_);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const NumberFormat& format : {NumberFormat('.', ','), NumberFormat(',', '.')}) {
    PulsePattern::ResetChannelTables();
    std::string failure;
    const auto pattern = PulsePattern::InternalizeOldText(text, format, &failure);
    if (!pattern) {
      FUZZ_CHECK(!failure.empty(), "a refused file says why");
      continue;
    }
    FUZZ_CHECK(failure.empty(), "a loaded file has no failure: " + failure);
    FUZZ_CHECK(pattern->GetChannelCount() == NUM_CHANNELS, "a loaded pattern has 8 channels");

    // Times are written with at most 15 significant digits, which read back exactly.
    const std::string written = OldText(*pattern, format);
    std::string again;
    const auto reread = PulsePattern::InternalizeOldText(written, format, &again);
    FUZZ_CHECK(reread.has_value(),
               "a loaded pattern written back loads again: " + again + "\n" + written);
    const std::string rewritten = OldText(*reread, format);
    FUZZ_CHECK(rewritten == written,
               "an old pattern file changes when read:\n" + written + "\n---\n" + rewritten);
  }
  return 0;
}
