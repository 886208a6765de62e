/*
 * Turns the instrument port's bytes into checked commands, and results into answer text.
 * InstrumentLineReader collects bytes across Feed() calls and yields lines that carry either text
 * or a fault. ParseInstrumentLine() takes a line through the character checks, the header search
 * in INSTRUMENT_COMMANDS and the parameter checks against the row found, and returns a command or
 * the first error met. The values of parameters are read later, by ParseSeconds() and
 * ParseStateName(). InstrumentErrorQueue holds a bounded number of errors and gives them out
 * oldest first.
 */
#include "remote/instrument_protocol.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace {

// SCPI bounds an error's text (description and detail) to 255 characters.
constexpr std::size_t MAX_ERROR_TEXT = 255;

// The longest length a definite-length block can state: its digit count is one digit.
constexpr std::size_t MAX_BLOCK_DIGITS = 9;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsNotAscii(char c) {
  // char may be signed, which would make the bytes from 0x80 up negative; the cast keeps the
  // comparison right.
  return static_cast<unsigned char>(c) >= 0x80;
}

// TAB is white space; every other control character has no place in a command.
bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

bool IsHeaderCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == ':' || c == '*' ||
         c == '?';
}

char ToUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// This form of std::equal returns false for different lengths, so a mere prefix does not match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ToUpper(x) == ToUpper(y); });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// ---- Header patterns ------------------------------------------------------------------------

// One node of a header pattern: "SYSTem", "[:NEXT]" (optional), "CHANnel<n>" (with a suffix).
struct PatternNode {
  std::string_view mnemonic;
  bool optional = false;
  bool suffix = false;
};

constexpr std::string_view SUFFIX_MARK = "<n>";

std::vector<PatternNode> PatternNodes(std::string_view header) {
  std::vector<PatternNode> nodes;
  std::size_t pos = 0;
  while (pos < header.size()) {
    PatternNode node;
    // "SYSTem:ERRor[:NEXT]" yields SYSTem, ERRor and an optional NEXT. A colon belongs to the node
    // after it and stands inside the bracket when that node is optional; a bracket holds one node.
    if (header[pos] == '[') {
      node.optional = true;
      ++pos;
    }
    if (pos < header.size() && header[pos] == ':') {
      ++pos;
    }
    const std::size_t end = std::min(header.find_first_of(":[]", pos), header.size());
    node.mnemonic = header.substr(pos, end - pos);
    pos = end + (node.optional ? 1 : 0);  // past the ']'
    if (node.mnemonic.ends_with(SUFFIX_MARK)) {
      node.mnemonic.remove_suffix(SUFFIX_MARK.size());
      node.suffix = true;
    }
    nodes.push_back(node);
  }
  return nodes;
}

// The short form: the long form without its small letters ("SYSTem" -> "SYST").
std::string ShortForm(std::string_view mnemonic) {
  std::string shortForm;
  // Anything but a small letter stays, so "CHANnel" gives "CHAN" and "*IDN" is left as it is.
  std::copy_if(mnemonic.begin(), mnemonic.end(), std::back_inserter(shortForm),
               [](char c) { return !(c >= 'a' && c <= 'z'); });
  return shortForm;
}

// Whether word is the node, in its long or short form and any case; the digits after the
// mnemonic go to digits, which only a node with a suffix allows.
bool MatchWord(std::string_view word, const PatternNode& node,
               std::optional<std::string_view>& digits) {
  // For "CHAN2" name is "CHAN" and rest is "2". "CHAN2A" fails because its rest is not all digits,
  // and a node without a suffix takes no digits at all.
  const std::size_t split = std::min(word.find_first_of("0123456789"), word.size());
  const std::string_view name = word.substr(0, split);
  const std::string_view rest = word.substr(split);
  if (!rest.empty() && (!node.suffix || !std::all_of(rest.begin(), rest.end(), IsDigit))) {
    return false;
  }
  // Nothing between the two forms counts: CHAN and CHANnel match, CHANN does not.
  if (!EqualsIgnoringCase(name, node.mnemonic) &&
      !EqualsIgnoringCase(name, ShortForm(node.mnemonic))) {
    return false;
  }
  if (!rest.empty()) {
    digits = rest;
  }
  return true;
}

// Matches the words against the nodes from the front, skipping a node only where it is optional.
// Both lists must run out together: the words SYST and ERR match SYSTem, ERRor and an optional
// NEXT, because NEXT is skipped at the end. digits is written only on the way back from a full
// match, so an abandoned attempt leaves nothing in it; with several suffixes the first one wins.
bool MatchNodes(std::span<const std::string_view> words, std::span<const PatternNode> nodes,
                std::optional<std::string_view>& digits) {
  if (nodes.empty()) {
    return words.empty();
  }
  const PatternNode& node = nodes.front();
  std::optional<std::string_view> here;
  if (!words.empty() && MatchWord(words.front(), node, here) &&
      MatchNodes(words.subspan(1), nodes.subspan(1), digits)) {
    if (here) {
      digits = here;
    }
    return true;
  }
  return node.optional && MatchNodes(words, nodes.subspan(1), digits);
}

// The words are views into name. An empty name gives one empty word, and "A::B" has an empty word
// in the middle, so a stray colon is not lost.
std::vector<std::string_view> SplitWords(std::string_view name) {
  std::vector<std::string_view> words;
  for (;;) {
    const std::size_t colon = name.find(':');
    words.push_back(name.substr(0, colon));
    if (colon == std::string_view::npos) {
      return words;
    }
    name.remove_prefix(colon + 1);
  }
}

// digits is a view into the line being parsed and is valid only as long as that line.
struct HeaderMatch {
  const InstrumentCommandRow* row = nullptr;
  std::optional<std::string_view> digits;  // the suffix as written
};

// The row whose header name is (without its '?'); none for a header the port does not know.
std::optional<HeaderMatch> FindHeader(std::string_view name) {
  // A leading colon names the root; common commands live outside the tree and take none.
  if (!name.empty() && name.front() == ':') {
    name.remove_prefix(1);
    if (!name.empty() && name.front() == '*') {
      return std::nullopt;
    }
  }
  const std::vector<std::string_view> words = SplitWords(name);
  for (const InstrumentCommandRow& row : INSTRUMENT_COMMANDS) {
    const std::vector<PatternNode> nodes = PatternNodes(row.header);
    HeaderMatch match{&row, std::nullopt};
    if (MatchNodes(words, nodes, match.digits)) {
      return match;
    }
  }
  return std::nullopt;
}

bool HasSuffix(const InstrumentCommandRow& row) {
  return row.header.find(SUFFIX_MARK) != std::string_view::npos;
}

// ---- Line checks ------------------------------------------------------------------------------

// Whether a ';' stands outside every quoted string: SCPI's separator of commands.
bool HasCommandSeparator(std::string_view line) {
  // quote holds the quote character that is open, or 0 outside strings. Within a string the other
  // kind of quote is plain text, and so is ';'. After a quote that is never closed no ';' is
  // found, and the line is left to the later checks.
  char quote = 0;
  for (const char c : line) {
    if (quote != 0) {
      quote = c == quote ? 0 : quote;  // a doubled quote closes and opens again
    } else if (IsQuote(c)) {
      quote = c;
    } else if (c == ';') {
      return true;
    }
  }
  return false;
}

std::optional<InstrumentError> CheckCharacters(std::string_view line) {
  if (std::any_of(line.begin(), line.end(), IsNotAscii)) {
    return MakeInstrumentError(INSTRUMENT_COMMAND_ERROR, "the line is not ASCII");
  }
  if (std::any_of(line.begin(), line.end(), IsControl)) {
    return MakeInstrumentError(INSTRUMENT_SYNTAX_ERROR, "control character in the line");
  }
  if (HasCommandSeparator(line)) {
    return MakeInstrumentError(INSTRUMENT_SYNTAX_ERROR, "one command per line, no ';'");
  }
  if (Trim(line).empty()) {
    return MakeInstrumentError(INSTRUMENT_SYNTAX_ERROR, "empty line");
  }
  return std::nullopt;
}

// ---- Parameters -------------------------------------------------------------------------------

struct Parameter {
  std::string text;
  bool quoted = false;
};

using ParameterList = std::variant<std::vector<Parameter>, InstrumentError>;

InstrumentError ParameterSyntaxError(std::string_view detail) {
  return MakeInstrumentError(INSTRUMENT_SYNTAX_ERROR, detail);
}

std::size_t SkipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsBlank(text[pos])) {
    ++pos;
  }
  return pos;
}

// Reads the quoted string that starts at pos into value; false when it is not closed.
bool ReadQuoted(std::string_view text, std::size_t& pos, std::string& value) {
  // Needs text[pos] to be the opening quote. For "a""b" it appends a, finds a quote right behind
  // the closing one, appends a single quote and goes on to b, so value becomes a"b and pos ends
  // behind the last quote.
  const char quote = text[pos++];
  for (;;) {
    const std::size_t close = text.find(quote, pos);
    if (close == std::string_view::npos) {
      return false;
    }
    value.append(text.substr(pos, close - pos));
    pos = close + 1;
    if (pos < text.size() && text[pos] == quote) {
      value += quote;
      ++pos;
    } else {
      return true;
    }
  }
}

// The parameters after the header: separated by commas, white space around each ignored.
ParameterList SplitParameters(std::string_view text) {
  std::vector<Parameter> parameters;
  // Only a header with nothing after it has no parameters. From here on a comma needs a parameter
  // on both sides, so "5," fails in the second round as an empty parameter.
  if (text.empty()) {
    return parameters;
  }
  std::size_t pos = 0;
  for (;;) {
    pos = SkipBlanks(text, pos);
    if (pos == text.size() || text[pos] == ',') {
      return ParameterSyntaxError("empty parameter");
    }
    Parameter parameter;
    if (IsQuote(text[pos])) {
      parameter.quoted = true;
      if (!ReadQuoted(text, pos, parameter.text)) {
        return ParameterSyntaxError("a string is not closed");
      }
    } else {
      // An unquoted parameter ends at a blank, a comma or a quote. In "a b" the blank ends a, and
      // b, standing where a comma should be, is refused below.
      const std::size_t end = std::min(text.find_first_of(" \t,\"'", pos), text.size());
      parameter.text = text.substr(pos, end - pos);
      pos = end;
      if (pos < text.size() && IsQuote(text[pos])) {
        return ParameterSyntaxError("a quote inside an unquoted parameter");
      }
    }
    parameters.push_back(std::move(parameter));
    pos = SkipBlanks(text, pos);
    if (pos == text.size()) {
      return parameters;
    }
    if (text[pos] != ',') {
      return ParameterSyntaxError("parameters are separated by commas");
    }
    ++pos;
  }
}

std::string DisplayName(const InstrumentCommandRow& row, bool query) {
  return std::string(row.header) + (query ? "?" : "");
}

std::optional<InstrumentError> CheckParameters(const InstrumentCommandRow& row, bool query,
                                               const std::vector<Parameter>& parameters) {
  const std::string name = DisplayName(row, query);
  const auto count = static_cast<int>(parameters.size());
  if (count > row.maxParameters) {
    return MakeInstrumentError(INSTRUMENT_PARAMETER_NOT_ALLOWED,
                               row.maxParameters == 0
                                   ? name + " takes none"
                                   : name + " takes " + std::string(row.parameterNames));
  }
  if (count < row.minParameters) {
    return MakeInstrumentError(INSTRUMENT_MISSING_PARAMETER,
                               name + " needs " + std::string(row.parameterNames));
  }
  // One kind holds for all parameters of a row. A missing quote is a syntax error, while a quoted
  // string where the row wants none is a data type error.
  const bool wantQuoted = row.kind == InstrumentParameterKind::String;
  for (const Parameter& parameter : parameters) {
    if (parameter.quoted == wantQuoted) {
      continue;
    }
    if (wantQuoted) {
      return MakeInstrumentError(INSTRUMENT_SYNTAX_ERROR,
                                 name + " needs a quoted " + std::string(row.parameterNames));
    }
    return MakeInstrumentError(INSTRUMENT_DATA_TYPE_ERROR,
                               name + " takes " + std::string(row.parameterNames) + " unquoted");
  }
  return std::nullopt;
}

// ---- Numbers ----------------------------------------------------------------------------------

// The end of the digits that start at pos.
std::size_t SkipDigits(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsDigit(text[pos])) {
    ++pos;
  }
  return pos;
}

// Whether text is a decimal number as SCPI writes one: a sign, digits with one decimal point
// (a digit on at least one side), an exponent. Where its exponent is negative goes to
// negativeExponent.
bool IsDecimalNumber(std::string_view text, bool& negativeExponent) {
  // std::from_chars would also take "inf" and "nan" and stop at the first character it cannot use,
  // so the whole form is checked here first.
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    ++pos;
  }
  const std::size_t integerEnd = SkipDigits(text, pos);
  std::size_t mantissaEnd = integerEnd;
  if (mantissaEnd < text.size() && text[mantissaEnd] == '.') {
    mantissaEnd = SkipDigits(text, mantissaEnd + 1);
  }
  // The difference counts the point too: with a point read, a length of 1 means the point alone,
  // and without one a length of 0 means nothing was read. ".5" has length 2 and passes, "." has
  // length 1 and fails.
  if (mantissaEnd - pos == (mantissaEnd > integerEnd ? 1u : 0u)) {
    return false;  // no digit at all
  }
  pos = mantissaEnd;
  negativeExponent = false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negativeExponent = text[pos] == '-';
      ++pos;
    }
    const std::size_t exponentEnd = SkipDigits(text, pos);
    if (exponentEnd == pos) {
      return false;
    }
    pos = exponentEnd;
  }
  return pos == text.size();
}

std::string ShortestText(double value) {
  std::array<char, 32> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return ec == std::errc{} ? std::string(buffer.data(), end) : std::string("?");
}

}  // namespace

// ---- Errors -------------------------------------------------------------------------------------

std::string_view InstrumentErrorText(int code) {
  const auto* entry = std::find_if(INSTRUMENT_ERROR_CODES.begin(), INSTRUMENT_ERROR_CODES.end(),
                                   [code](const InstrumentErrorCode& e) { return e.code == code; });
  return entry == INSTRUMENT_ERROR_CODES.end() ? std::string_view() : entry->text;
}

// The result is the code's own text, "; " and the detail. The separator is left out when either is
// empty, as the text is for an unknown code.
InstrumentError MakeInstrumentError(int code, std::string_view detail) {
  std::string text(InstrumentErrorText(code));
  if (!detail.empty()) {
    text += text.empty() ? "" : "; ";
    text += detail;
  }
  return {code, std::move(text)};
}

// ---- Lines --------------------------------------------------------------------------------------

std::optional<InstrumentError> InstrumentLineFaultError(InstrumentLine::Fault fault) {
  switch (fault) {
    case InstrumentLine::Fault::TooLong:
      return MakeInstrumentError(
          INSTRUMENT_COMMAND_ERROR,
          "line longer than " + std::to_string(InstrumentLineReader::MAX_LINE) + " bytes");
    case InstrumentLine::Fault::NotAscii:
      return MakeInstrumentError(INSTRUMENT_COMMAND_ERROR, "the line is not ASCII");
    case InstrumentLine::Fault::None:
      break;
  }
  return std::nullopt;
}

std::vector<InstrumentLine> InstrumentLineReader::Feed(std::span<const std::uint8_t> bytes) {
  std::vector<InstrumentLine> lines;
  while (!bytes.empty()) {
    const auto lf = std::find(bytes.begin(), bytes.end(), std::uint8_t{'\n'});
    const auto pieceLength = static_cast<std::size_t>(lf - bytes.begin());
    Append(bytes.first(pieceLength));
    // What follows the last LF stays in the reader for the next Feed(): "A\r\nB" returns the line
    // A and keeps B.
    if (lf == bytes.end()) {
      break;
    }
    lines.push_back(TakeLine());
    bytes = bytes.subspan(pieceLength + 1);
  }
  return lines;
}

void InstrumentLineReader::Append(std::span<const std::uint8_t> piece) {
  // When a CR ends one Feed() and the LF opens the next, the piece before the LF is empty.
  // Returning here leaves endsWithCr_ set, so the CR is still taken off.
  if (piece.empty()) {
    return;
  }
  // length_ goes on counting bytes that are dropped, and notAscii_ stays set, so once dropping has
  // begun nothing more of this line enters buffer_.
  length_ += piece.size();
  endsWithCr_ = piece.back() == '\r';
  notAscii_ = notAscii_ || std::any_of(piece.begin(), piece.end(),
                                       [](std::uint8_t byte) { return byte >= 0x80; });
  // A line with a fault is answered without its bytes, so they are dropped as they come and
  // a client cannot make the port hold more than one line's worth.
  if (notAscii_ || length_ > MAX_LINE + 1) {
    std::string().swap(buffer_);
    return;
  }
  buffer_.append(reinterpret_cast<const char*>(piece.data()), piece.size());
}

InstrumentLine InstrumentLineReader::TakeLine() {
  InstrumentLine line;
  // The CR of a CR LF ending does not count, which is why Append() keeps up to MAX_LINE + 1 bytes.
  // MAX_LINE bytes and a CR pass; MAX_LINE bytes and one other byte are too long.
  const std::size_t textLength = length_ - (endsWithCr_ ? 1 : 0);
  if (textLength > MAX_LINE) {
    line.fault = InstrumentLine::Fault::TooLong;
  } else if (notAscii_) {
    line.fault = InstrumentLine::Fault::NotAscii;
  } else {
    // Without a fault the buffer has kept every byte of the line, so when endsWithCr_ is set its
    // last character is the CR.
    line.text = std::move(buffer_);
    if (endsWithCr_) {
      line.text.pop_back();
    }
  }
  Reset();
  return line;
}

void InstrumentLineReader::Reset() {
  std::string().swap(buffer_);
  length_ = 0;
  endsWithCr_ = false;
  notAscii_ = false;
}

bool IsBlankInstrumentLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), IsBlank);
}

// ---- Commands -----------------------------------------------------------------------------------

const InstrumentCommandRow& InstrumentCommandRowOf(InstrumentCommandId id) {
  const auto* row = std::find_if(INSTRUMENT_COMMANDS.begin(), INSTRUMENT_COMMANDS.end(),
                                 [id](const InstrumentCommandRow& r) { return r.id == id; });
  if (row == INSTRUMENT_COMMANDS.end()) {
    throw std::logic_error("Instrument command without a row in INSTRUMENT_COMMANDS.");
  }
  return *row;
}

std::variant<InstrumentCommand, InstrumentError> ParseInstrumentLine(std::string_view line) {
  if (auto error = CheckCharacters(line)) {
    return *error;
  }
  const std::string_view trimmed = Trim(line);
  const std::size_t headerEnd = std::min(trimmed.find_first_of(" \t"), trimmed.size());
  const std::string_view header = trimmed.substr(0, headerEnd);
  const std::string_view rest = Trim(trimmed.substr(headerEnd));
  if (!std::all_of(header.begin(), header.end(), IsHeaderCharacter)) {
    return MakeInstrumentError(INSTRUMENT_SYNTAX_ERROR, "invalid character in the header");
  }

  InstrumentCommand command{};
  command.query = header.ends_with('?');
  const std::optional<HeaderMatch> match =
      FindHeader(command.query ? header.substr(0, header.size() - 1) : header);
  if (!match) {
    return MakeInstrumentError(INSTRUMENT_UNDEFINED_HEADER, header);
  }
  const InstrumentCommandRow& row = *match->row;
  command.id = row.id;
  // The header is known, but not in this form. The code is the same as for an unknown header, and
  // the detail tells the two apart.
  if (command.query && !row.query) {
    return MakeInstrumentError(INSTRUMENT_UNDEFINED_HEADER,
                               DisplayName(row, false) + " has no query form");
  }
  if (!command.query && !row.command) {
    return MakeInstrumentError(INSTRUMENT_UNDEFINED_HEADER,
                               DisplayName(row, true) + " is a query only");
  }
  if (HasSuffix(row)) {
    int suffix = 1;  // SCPI: a suffix left out is 1
    if (match->digits) {
      const std::string_view digits = *match->digits;
      // MatchWord() let only digits through, so the one failure left is a number too large for
      // int. Whether the channel exists is not checked here: a suffix of 0 passes, and
      // InstrumentConnection asks the application about it.
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), suffix);
      if (ec != std::errc{}) {
        return MakeInstrumentError(INSTRUMENT_HEADER_SUFFIX_OUT_OF_RANGE, digits);
      }
    }
    command.suffix = suffix;
  }

  // A path with blanks would read as several parameters: say what is wrong with it instead.
  if (row.kind == InstrumentParameterKind::String && !rest.empty() && !IsQuote(rest.front())) {
    return MakeInstrumentError(
        INSTRUMENT_SYNTAX_ERROR,
        DisplayName(row, command.query) + " needs a quoted " + std::string(row.parameterNames));
  }
  ParameterList parameters = SplitParameters(rest);
  if (auto* error = std::get_if<InstrumentError>(&parameters)) {
    return std::move(*error);
  }
  auto& list = std::get<std::vector<Parameter>>(parameters);
  if (auto error = CheckParameters(row, command.query, list)) {
    return *error;
  }
  for (Parameter& parameter : list) {
    command.parameters.push_back(std::move(parameter.text));
  }
  return command;
}

// ---- Parameters ---------------------------------------------------------------------------------

std::variant<double, InstrumentError> ParseSeconds(std::string_view text, double max) {
  bool negativeExponent = false;
  if (!IsDecimalNumber(text, negativeExponent)) {
    return MakeInstrumentError(INSTRUMENT_DATA_TYPE_ERROR, "seconds are a decimal number");
  }
  // std::from_chars takes a '-' but no '+'. front() is valid because IsDecimalNumber() refuses an
  // empty text.
  const std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too small is as good as zero; too large is beyond any limit.
    value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc{} || end != digits.data() + digits.size()) {
    return MakeInstrumentError(INSTRUMENT_DATA_TYPE_ERROR, "seconds are a decimal number");
  }
  // Both ends of the range are allowed. A NaN would pass both comparisons, but IsDecimalNumber()
  // has already refused it.
  if (value < 0.0 || value > max) {
    return MakeInstrumentError(INSTRUMENT_DATA_OUT_OF_RANGE,
                               "seconds from 0 to " + ShortestText(max));
  }
  return value + 0.0;  // "-0" is 0, not -0
}

std::variant<RunState, InstrumentError> ParseStateName(std::string_view text) {
  if (const std::optional<RunState> state = ParseRunStateText(text)) {
    return *state;
  }
  std::string names;
  // The loop casts each number in between, so the enumerators from Change to Unknown must follow
  // one another without gaps.
  for (auto i = static_cast<int>(RunState::Change); i <= static_cast<int>(RunState::Unknown); ++i) {
    names += (names.empty() ? "" : ", ");
    names += RunStateText(static_cast<RunState>(i));
  }
  return MakeInstrumentError(INSTRUMENT_ILLEGAL_PARAMETER_VALUE, "a state is one of " + names);
}

// ---- Answers ------------------------------------------------------------------------------------

void InstrumentErrorQueue::Push(int code, std::string text) {
  // Such an entry would look to the client like the end of the queue.
  if (code == INSTRUMENT_NO_ERROR) {
    return;
  }
  // When the queue is full the newest entry gives way to the overflow mark, and later errors are
  // dropped until one is read, so the oldest survive. The next error after that stands behind the
  // mark.
  if (entries_.size() >= CAPACITY) {
    if (entries_.back().code != INSTRUMENT_QUEUE_OVERFLOW) {
      entries_.back() = MakeInstrumentError(INSTRUMENT_QUEUE_OVERFLOW);
    }
    return;
  }
  // The text becomes part of a one-line answer and its detail can come from an exception, so a
  // line feed in it would split the answer. IsControl() leaves out TAB, hence the second pass.
  std::replace_if(text.begin(), text.end(), IsControl, ' ');
  std::replace(text.begin(), text.end(), '\t', ' ');
  if (text.size() > MAX_ERROR_TEXT) {
    // Cut before the character the limit falls into, so UTF-8 stays whole.
    std::size_t cut = MAX_ERROR_TEXT;
    // A UTF-8 byte of the form 10xxxxxx continues a character. If a two-byte character fills
    // positions 254 and 255, text[255] is such a byte, so cut steps back to 254 and the whole
    // character goes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    text.resize(cut);
  }
  entries_.push_back({code, std::move(text)});
}

std::string InstrumentErrorQueue::PopAnswer() {
  // An empty queue still answers, with the no-error code, so a client can read on until that
  // comes.
  if (entries_.empty()) {
    return std::to_string(INSTRUMENT_NO_ERROR) + "," +
           QuotedString(InstrumentErrorText(INSTRUMENT_NO_ERROR));
  }
  const InstrumentError error = std::move(entries_.front());
  entries_.pop_front();
  return std::to_string(error.code) + "," + QuotedString(error.text);
}

void InstrumentErrorQueue::Clear() {
  entries_.clear();
}

std::string DefiniteLengthBlock(std::string_view bytes) {
  // The block is '#', the number of length digits, the length and the raw bytes: "abc" gives
  // "#13abc", twelve bytes begin with "#212" and no bytes give "#10".
  const std::string length = std::to_string(bytes.size());
  if (length.size() > MAX_BLOCK_DIGITS) {
    throw std::length_error("A definite-length block holds at most 999999999 bytes.");
  }
  std::string block = "#" + std::to_string(length.size()) + length;
  block.append(bytes);
  return block;
}

std::string QuotedString(std::string_view text) {
  std::string quoted = "\"";
  // ReadQuoted() undoes this doubling: a"b is written as "a""b". A single quote stays as it is,
  // since the string is enclosed in double ones.
  for (const char c : text) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  quoted += '"';
  return quoted;
}
