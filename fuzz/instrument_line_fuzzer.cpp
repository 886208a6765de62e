// The instrument port's line reader and parser: a text stream cut into arbitrary pieces. Input:
// one byte n (cuts = n % 16), then that many piece lengths, then the stream. The lines must not
// depend on where the stream was cut, the reader must stay bounded, and every command parsed
// must obey its row and read back the same when written out again.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_support.h"
#include "remote/instrument_protocol.h"

namespace {

using Lines = std::vector<InstrumentLine>;
using Parsed = std::variant<InstrumentCommand, InstrumentError>;

// Serves both as the limit handed to ParseSeconds and as the bound its result is checked against,
// so the two cannot drift apart.
constexpr double MAX_SECONDS = 3600.0;

// Feeds the stream in pieces: each cut length in turn (wrapping round), the rest at the end.
Lines ReadPieces(std::span<const std::uint8_t> stream, std::span<const std::uint8_t> cuts) {
  // A new reader for each call, so an unfinished line left by one way of cutting cannot leak into
  // the next run and spoil the comparison.
  InstrumentLineReader reader;
  Lines lines;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    std::size_t length = stream.size() - at;
    // Zero lengths are allowed and feed an empty piece, so cuts of zeros alone would never move
    // at. The cap ends that: for a 5-byte stream the cuts apply up to i = 26, and at i = 27 the
    // whole rest goes in. Cuts with few non-zero lengths can reach the cap too, which changes only
    // the pieces, not the bytes fed.
    if (!cuts.empty() && i <= stream.size() * 2 + 16) {  // only empty pieces: the rest at once
      length = std::min<std::size_t>(length, cuts[i % cuts.size()]);
    }
    const Lines got = reader.Feed(stream.subspan(at, length));
    lines.insert(lines.end(), got.begin(), got.end());
    at += length;
    // Checked after every piece, not just at the end, so a long run without an LF cannot pile up
    // unnoticed in between.
    FUZZ_CHECK(reader.BufferedBytes() <= InstrumentLineReader::MAX_LINE + 1,
               "the reader keeps more than one line");
  }
  return lines;
}

void CheckLine(const InstrumentLine& line) {
  if (line.fault != InstrumentLine::Fault::None) {
    FUZZ_CHECK(line.text.empty(), "a line with a fault keeps its bytes");
    FUZZ_CHECK(InstrumentLineFaultError(line.fault).has_value(), "a fault without its error");
    return;
  }
  FUZZ_CHECK(line.text.size() <= InstrumentLineReader::MAX_LINE, "a line longer than MAX_LINE");
  // The cast matters where char is signed: a byte such as 0xC3 would then be negative and pass the
  // comparison with 0x80.
  FUZZ_CHECK(
      std::none_of(line.text.begin(), line.text.end(),
                   [](char c) { return c == '\n' || static_cast<unsigned char>(c) >= 0x80; }),
      "a good line holds an LF or a byte >= 0x80");
}

// The command written out again: long header, suffix, '?', the parameters as the row takes them.
std::string Written(const InstrumentCommand& command) {
  const InstrumentCommandRow& row = InstrumentCommandRowOf(command.id);
  std::string text;
  // Brackets are dropped but what they enclose is kept, so optional parts are always written: a
  // header "AB[:CD]<n>" with suffix 2 becomes "AB:CD2". The "<n>" test has to come before the
  // single-character copy, or the marker itself would end up in the text.
  for (std::string_view rest = row.header; !rest.empty();) {
    if (rest.starts_with("<n>")) {
      text += std::to_string(command.suffix.value_or(1));
      rest.remove_prefix(3);
      continue;
    }
    if (rest.front() != '[' && rest.front() != ']') {
      text += rest.front();
    }
    rest.remove_prefix(1);
  }
  text += command.query ? "?" : "";
  for (std::size_t i = 0; i < command.parameters.size(); ++i) {
    // A space parts the header from the first parameter and commas part the rest, so "1" and "2"
    // are written as " 1,2".
    text += i == 0 ? " " : ",";
    const std::string& parameter = command.parameters[i];
    text += row.kind == InstrumentParameterKind::String ? QuotedString(parameter) : parameter;
  }
  return text;
}

void CheckCommand(const InstrumentCommand& command) {
  const InstrumentCommandRow& row = InstrumentCommandRowOf(command.id);
  FUZZ_CHECK(command.query ? row.query : row.command, "a form the row does not allow");
  const auto count = static_cast<int>(command.parameters.size());
  FUZZ_CHECK(count >= row.minParameters && count <= row.maxParameters,
             "a parameter count outside the row's bounds");
  const bool hasSuffix = row.header.find("<n>") != std::string_view::npos;
  // value_or(0) lets an absent suffix through the sign test; whether it may be absent is settled
  // by the comparison with hasSuffix. This runs before Written, whose fallback suffix of 1 is
  // therefore not reached from here.
  FUZZ_CHECK(command.suffix.has_value() == hasSuffix && command.suffix.value_or(0) >= 0,
             "a suffix where the row has none, or a negative one");
  const std::string written = Written(command);
  const Parsed again = ParseInstrumentLine(written);
  FUZZ_CHECK(std::holds_alternative<InstrumentCommand>(again) &&
                 std::get<InstrumentCommand>(again) == command,
             "the command written out reads back otherwise: " + written);

  // Tried on every parameter whatever the row's kind; text that does not parse as seconds gives
  // the other alternative and is passed over.
  for (const std::string& parameter : command.parameters) {
    const auto seconds = ParseSeconds(parameter, MAX_SECONDS);
    if (const double* value = std::get_if<double>(&seconds)) {
      // signbit is needed for -0.0, which compares equal to zero and would pass the range test.
      FUZZ_CHECK(*value >= 0.0 && *value <= MAX_SECONDS && !std::signbit(*value),
                 "seconds outside 0 to max: " + parameter);
    }
    // The result is dropped: the call only has to survive arbitrary text.
    ParseStateName(parameter);
  }
}

void CheckError(const InstrumentError& error, InstrumentErrorQueue& queue) {
  const std::string_view standard = InstrumentErrorText(error.code);
  FUZZ_CHECK(error.code < 0 && !standard.empty() && error.text.starts_with(standard),
             "a parse error without its standard number and text: " + error.text);
  // One push and one pop per call leave the queue empty again, so the answer popped belongs to
  // this error although the queue is shared by all lines of the input.
  queue.Push(error);
  const std::string answer = queue.PopAnswer();
  FUZZ_CHECK(answer.starts_with(std::to_string(error.code) + ",\"") && answer.ends_with('"'),
             "an error answer not in SCPI's form: " + answer);
  // CheckLine lets control characters other than LF through, so a tab or CR in the input must not
  // surface in the answer.
  FUZZ_CHECK(std::none_of(answer.begin(), answer.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
             "an error answer that is not one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // Bounded by the bytes present: a first byte of 18 asks for 2 cuts, but an input of that byte
  // alone gets none and an empty stream. The size check above keeps size - 1 from wrapping.
  const std::size_t cutCount = std::min<std::size_t>(data[0] % 16, size - 1);
  const std::span<const std::uint8_t> cuts(data + 1, cutCount);
  const std::span<const std::uint8_t> stream(data + 1 + cutCount, size - 1 - cutCount);

  const Lines whole = ReadPieces(stream, {});
  FUZZ_CHECK(ReadPieces(stream, cuts) == whole, "lines depend on where the stream was cut");
  // Named because the span below only refers to it and does not own the value.
  const std::uint8_t one = 1;
  FUZZ_CHECK(ReadPieces(stream, std::span(&one, 1)) == whole, "byte by byte reads otherwise");
  // Lines with a fault and blank lines count as well, while bytes after the last LF make no line:
  // "A\nB" gives one.
  FUZZ_CHECK(whole.size() == static_cast<std::size_t>(
                                 std::count(stream.begin(), stream.end(), std::uint8_t{'\n'})),
             "not one line per LF");

  InstrumentErrorQueue queue;
  for (const InstrumentLine& line : whole) {
    CheckLine(line);
    if (line.fault != InstrumentLine::Fault::None || IsBlankInstrumentLine(line.text)) {
      continue;
    }
    const Parsed parsed = ParseInstrumentLine(line.text);
    if (const auto* command = std::get_if<InstrumentCommand>(&parsed)) {
      CheckCommand(*command);
    } else {
      CheckError(std::get<InstrumentError>(parsed), queue);
    }
  }
  return 0;
}
