#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An exact decimal number: coefficient × 10^exponent.
//
// A double enters through its shortest round-trip text, so 1.005 is the decimal 1.005 and not
// the binary neighbour 1.00499999999999989...; rounding then behaves as an operator reading the
// number expects (1.005 → 1.00 and 1.015 → 1.02 with halves to even).
// 128-bit arithmetic is a compiler extension of GCC and Clang.
__extension__ typedef __int128 DecimalInt;

class Decimal {
 public:
  Decimal() = default;

  // The decimal of an integer.
  static Decimal FromInteger(std::int64_t value);
  // The decimal that the shortest round-trip text of value spells; nothing for NaN or infinity.
  static std::optional<Decimal> FromDouble(double value);
  // Parses "[-+]digits[.digits][e[-+]digits]" with "." as separator; nothing when the text is
  // not such a number or holds more than 36 significant digits.
  static std::optional<Decimal> Parse(std::string_view text);

  // The nearest double.
  double ToDouble() const;
  // Plain notation without exponent, "." as separator, no trailing zeros ("1.5", "-20", "0").
  std::string ToString() const;

  // Rounded to `places` decimal places, halves to the even neighbour.
  Decimal RoundHalfEven(int places) const;
  // Exact product; throws std::overflow_error when the coefficient would not fit.
  Decimal operator*(std::int64_t factor) const;
  Decimal operator-() const;

  bool IsZero() const { return coefficient_ == 0; }
  bool IsNegative() const { return coefficient_ < 0; }

  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }

 private:
  Decimal(DecimalInt coefficient, int exponent);
  void Normalize();

  DecimalInt coefficient_ = 0;
  int exponent_ = 0;
};

// value rounded to `places` decimal places with halves to even, in exact decimal arithmetic.
// NaN and infinities are returned unchanged.
double RoundHalfEven(double value, int places);
