#include "config/entry_checks.h"

#include <charconv>
#include <regex>

bool IsPositiveNumber(std::string_view text) {
  // The three conditions are kept as they were defined for the entry; together they mean "ends
  // with a digit, at most one dot" for texts made of digits and dots.
  static const std::regex ONLY_DIGITS_AND_DOTS("^[0-9.]*$");
  static const std::regex NUMBER_SHAPE("^[.][0-9]+$|[0-9]*[.]*[0-9]+$");
  static const std::regex TWO_DOTS("[0-9]*[.][0-9]*[.][0-9]*");
  const std::string value(text);
  return std::regex_match(value, ONLY_DIGITS_AND_DOTS) && std::regex_search(value, NUMBER_SHAPE) &&
         !std::regex_search(value, TWO_DOTS);
}

namespace {

// The blanks a number entry may be surrounded with: space, tab, and the line-break family.
bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::optional<std::uint32_t> ParsePodIdText(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) {
    return std::nullopt;  // not all digits, or above the 32-bit range
  }
  if (negative && value != 0) {
    return std::nullopt;  // below the unsigned range
  }
  return value;
}
