#pragma once

#include <cstdint>
#include <locale>
#include <optional>
#include <string>
#include <string_view>

// The number format of a locale: its decimal point and thousands separator.
//
// Settings files, the user log and regional configuration values use the current locale's
// separators. Nothing here depends on the C library's global locale: numbers are converted with
// std::to_chars / std::from_chars and the separators are put in and taken out by hand, so a
// caller (or a test) can pass any format without changing process-wide state.
class NumberFormat {
 public:
  // "." as decimal point and "," as thousands separator (the "en-US" form).
  NumberFormat() = default;
  // A format with the given separators; '\0' as thousands separator means none.
  NumberFormat(char decimalPoint, char thousandsSeparator);

  // The separators of the locale's numpunct facet; the locale is kept for date and time texts.
  static NumberFormat FromLocale(const std::locale& locale);
  // The format of the environment's locale (std::locale("")); the "C" locale when the
  // environment names a locale that does not exist.
  static NumberFormat Current();

  char DecimalPoint() const { return decimalPoint_; }
  // '\0' when the format has none.
  char ThousandsSeparator() const { return thousandsSeparator_; }
  // The locale the format came from (the classic locale for a format made from separators).
  const std::locale& Locale() const { return locale_; }

  // value rounded to 15 significant digits, in plain notation without exponent or grouping,
  // with this format's decimal point ("1.5", "0.02", "1000", "0.00001"). Throws
  // std::invalid_argument for NaN and infinities, which have no such form.
  std::string FormatDecimal(double value) const;

  // A decimal: surrounding white space, a leading sign, thousands separators in the integer
  // part and a decimal point; no exponent. Nothing when the text is not such a number or the
  // value is not finite.
  std::optional<double> ParseDecimal(std::string_view text) const;
  // As ParseDecimal, and an exponent ("1.5e-3") is allowed too.
  std::optional<double> ParseNumber(std::string_view text) const;

  // A signed 32-bit integer: surrounding white space and a leading sign allowed.
  static std::optional<std::int32_t> ParseInt32(std::string_view text);
  // An unsigned 32-bit integer: surrounding white space and a leading "+" allowed.
  static std::optional<std::uint32_t> ParseUInt32(std::string_view text);
  // The words true and false in any letter case, surrounding white space ignored.
  static std::optional<bool> ParseBoolean(std::string_view text);

  // text without leading and trailing white space (blank, tab, CR, LF, VT, FF).
  static std::string_view Trim(std::string_view text);

 private:
  std::optional<double> Parse(std::string_view text, bool allowExponent) const;

  char decimalPoint_ = '.';
  char thousandsSeparator_ = ',';
  std::locale locale_ = std::locale::classic();
};
