/*
 * Converts doubles, integers and booleans to and from text without touching process-wide locale
 * state. A format is built from two separators or from a locale. The decimal parser rewrites its
 * input into the plain form std::from_chars reads, with grouping removed and "." as the point.
 * Formatting runs the other way, through std::to_chars and Decimal, and puts in the format's own
 * point last. The parsers trim white space first, must consume the whole text and return nothing
 * instead of throwing.
 */
#include "pattern/number_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "pattern/decimal.h"

namespace {

// Rounding to 15 digits hides binary noise: 0.1 + 0.2 comes out as 0.3 and not as
// 0.30000000000000004.
constexpr int SIGNIFICANT_DIGITS = 15;

bool IsWhiteSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// A separator from a locale is usable only when it is one printable ASCII character: a byte of
// a multi-byte separator (as some UTF-8 locales report) would match unrelated text.
char UsableSeparator(char ch) {
  // Where char is signed, bytes above 0x7f are negative and already fail the lower bound. A digit
  // as separator could not be told from the number itself.
  return ch > ' ' && ch < 0x7f && !IsDigit(ch) ? ch : '\0';
}

// An integer with surrounding white space and a leading sign ("+" only for unsigned types).
template <typename Integer>
std::optional<Integer> ParseInteger(std::string_view text) {
  text = NumberFormat::Trim(text);
  // from_chars refuses a leading "+", so it is taken off here. Without the second test "+-5" would
  // then read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') {
      return std::nullopt;
    }
  }
  // from_chars takes a "-" only for signed types.
  Integer value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "12a", where from_chars stops at the "a"; ec reports values outside the
  // type's range.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// With equal separators Parse would skip the point as grouping and read "1.5" as 15, so the point
// wins and grouping is switched off.
NumberFormat::NumberFormat(char decimalPoint, char thousandsSeparator)
    : decimalPoint_(decimalPoint),
      thousandsSeparator_(thousandsSeparator == decimalPoint ? '\0' : thousandsSeparator) {}

NumberFormat NumberFormat::FromLocale(const std::locale& locale) {
  const auto& punct = std::use_facet<std::numpunct<char>>(locale);
  char point = UsableSeparator(punct.decimal_point());
  NumberFormat format(point == '\0' ? '.' : point, UsableSeparator(punct.thousands_sep()));
  format.locale_ = locale;
  return format;
}

NumberFormat NumberFormat::Current() {
  try {
    return FromLocale(std::locale(""));
  } catch (const std::runtime_error&) {
    return FromLocale(std::locale::classic());
  }
}

std::string NumberFormat::FormatDecimal(double value) const {
  if (!std::isfinite(value)) {
    throw std::invalid_argument("a number that is not finite has no decimal form");
  }
  std::array<char, 64> text{};
  // Scientific precision counts only the digits after the point, hence one less than the total.
  auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value,
                                 std::chars_format::scientific, SIGNIFICANT_DIGITS - 1);
  if (ec != std::errc{}) {
    throw std::invalid_argument("number cannot be formatted");
  }
  // The mantissa has 15 digits and the exponent stays within ±324, which the decimal takes.
  auto decimal = Decimal::Parse(std::string_view(text.data(), end));
  std::string plain = decimal ? decimal->ToString() : std::string("0");
  for (char& ch : plain) {
    if (ch == '.') {
      ch = decimalPoint_;
    }
  }
  return plain;
}

std::optional<double> NumberFormat::ParseDecimal(std::string_view text) const {
  return Parse(text, false);
}

std::optional<double> NumberFormat::ParseNumber(std::string_view text) const {
  return Parse(text, true);
}

// With "," as point and "." as separator, "-1.234,5" is rewritten to "-1234.5" before from_chars
// sees it. A leading "+" is dropped, because from_chars does not take one there.
std::optional<double> NumberFormat::Parse(std::string_view text, bool allowExponent) const {
  text = Trim(text);
  std::string normal;  // the number rewritten as from_chars reads it
  normal.reserve(text.size());
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    if (text[pos] == '-') {
      normal += '-';
    }
    ++pos;
  }
  bool anyDigit = false;
  for (; pos < text.size(); ++pos) {
    const char ch = text[pos];
    if (IsDigit(ch)) {
      normal += ch;
      anyDigit = true;
    } else if (anyDigit && thousandsSeparator_ != '\0' && ch == thousandsSeparator_) {
      // Group sizes are not checked: with "," as separator both "1,234" and "1,2,34" read as 1234.
      // A separator before the first digit ends the loop instead, and the text is refused.
      continue;
    } else {
      break;
    }
  }
  if (pos < text.size() && text[pos] == decimalPoint_) {
    normal += '.';
    for (++pos; pos < text.size() && IsDigit(text[pos]); ++pos) {
      normal += text[pos];
      anyDigit = true;
    }
  }
  // Digits on one side of the point are enough, so ".5" and "5." pass while "-" and "." do not.
  if (!anyDigit) {
    return std::nullopt;
  }
  if (allowExponent && pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    normal += 'e';
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      normal += text[pos++];
    }
    const std::size_t digitsStart = pos;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
      normal += text[pos];
    }
    if (pos == digitsStart) {
      return std::nullopt;
    }
  }
  // Leftover characters refuse the text; this is also how ParseDecimal turns down an exponent.
  if (pos != text.size()) {
    return std::nullopt;
  }
  double value = 0.0;
  auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (ec != std::errc{} || end != normal.data() + normal.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> NumberFormat::ParseInt32(std::string_view text) {
  return ParseInteger<std::int32_t>(text);
}

std::optional<std::uint32_t> NumberFormat::ParseUInt32(std::string_view text) {
  return ParseInteger<std::uint32_t>(text);
}

std::optional<bool> NumberFormat::ParseBoolean(std::string_view text) {
  text = Trim(text);
  // Only the text is lowered, so word has to be given in lower case.
  auto equalsIgnoringCase = [text](std::string_view word) {
    if (text.size() != word.size()) {
      return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
      char ch = text[i];
      if (ch >= 'A' && ch <= 'Z') {
        ch = static_cast<char>(ch - 'A' + 'a');
      }
      if (ch != word[i]) {
        return false;
      }
    }
    return true;
  };
  if (equalsIgnoringCase("true")) {
    return true;
  }
  if (equalsIgnoringCase("false")) {
    return false;
  }
  return std::nullopt;
}

// The result points into the caller's characters and must not outlive them; text of white space
// alone gives an empty view.
std::string_view NumberFormat::Trim(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsWhiteSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}
