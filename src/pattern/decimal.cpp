/*
 * Does exact decimal arithmetic on a 128-bit coefficient and a power of ten. Parsed, converted and
 * computed values pass through the private constructor, whose Normalize strips trailing zeros, so
 * equal numbers have one representation. Coefficients stay at 37 digits or fewer: Parse stops at
 * 36 and multiplication refuses more, which leaves the comparison room to scale one operand.
 * Doubles go in and out as text, which avoids scaling them in binary.
 */
#include "pattern/decimal.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace {

// 10^38 is the largest power of ten below 2^127 (about 1.7 × 10^38), so the table holds all that
// fit.
constexpr int MAX_DIGITS = 38;
constexpr int MAX_PARSED_DIGITS = 36;

constexpr std::array<DecimalInt, MAX_DIGITS + 1> MakePowersOfTen() {
  std::array<DecimalInt, MAX_DIGITS + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) {
    powers[i] = powers[i - 1] * 10;
  }
  return powers;
}

constexpr auto POW10 = MakePowersOfTen();

DecimalInt Abs(DecimalInt v) {
  return v < 0 ? -v : v;
}

int DigitCount(DecimalInt v) {
  v = Abs(v);
  int digits = 1;
  while (digits < MAX_DIGITS && v >= POW10[digits]) {
    ++digits;
  }
  return digits;
}

// The decimal digits of |v|; the coefficient may exceed 64 bits.
std::string SpellMagnitude(DecimalInt v) {
  char digits[MAX_DIGITS + 1];
  char* first = digits + sizeof digits;
  v = Abs(v);
  do {
    *--first = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return std::string(first, digits + sizeof digits);
}

}  // namespace

Decimal::Decimal(DecimalInt coefficient, int exponent)
    : coefficient_(coefficient), exponent_(exponent) {
  Normalize();
}

void Decimal::Normalize() {
  // Zero leaves early: it stays divisible by 10, so the loop below would not end.
  if (coefficient_ == 0) {
    exponent_ = 0;
    return;
  }
  while (coefficient_ % 10 == 0) {
    coefficient_ /= 10;
    ++exponent_;
  }
}

Decimal Decimal::FromInteger(std::int64_t value) {
  return Decimal(value, 0);
}

std::optional<Decimal> Decimal::FromDouble(double value) {
  std::array<char, 64> text{};
  // Infinity and NaN are spelled without digits, so Parse turns them away.
  auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{}) {
    return std::nullopt;
  }
  return Parse(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  DecimalInt coefficient = 0;
  int exponent = 0;
  int significant = 0;
  bool anyDigit = false;
  bool inFraction = false;
  for (; pos < text.size(); ++pos) {
    char ch = text[pos];
    if (ch == '.' && !inFraction) {
      inFraction = true;
      continue;
    }
    if (ch < '0' || ch > '9') {
      break;
    }
    anyDigit = true;
    // Leading zeros are not significant: "0.001" counts one digit and becomes 1 with exponent -3.
    // The limit is tested before the digit is added, so the coefficient cannot overflow.
    if (coefficient != 0 || ch != '0') {
      if (++significant > MAX_PARSED_DIGITS) {
        return std::nullopt;
      }
    }
    coefficient = coefficient * 10 + (ch - '0');
    if (inFraction) {
      --exponent;
    }
  }
  if (!anyDigit) {
    return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    // One sign at most: from_chars below takes a '-' of its own.
    if (pos < text.size() && text[pos] == '+') {
      // to_chars writes exponents as in "1e+22", but from_chars accepts no leading plus sign.
      ++pos;
      if (pos < text.size() && text[pos] == '-') {
        return std::nullopt;
      }
    }
    int scale = 0;
    auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), scale);
    if (ec != std::errc{} || scale > 400 || scale < -400) {
      return std::nullopt;
    }
    pos = static_cast<std::size_t>(end - text.data());
    exponent += scale;
  }
  if (pos != text.size()) {
    return std::nullopt;
  }
  return Decimal(negative ? -coefficient : coefficient, exponent);
}

// Lets from_chars convert a text such as "15e-1" in one correctly rounded step; scaling by a power
// of ten in binary could round twice.
double Decimal::ToDouble() const {
  std::string text = SpellMagnitude(coefficient_);
  if (coefficient_ < 0) {
    text.insert(text.begin(), '-');
  }
  text += 'e';
  text += std::to_string(exponent_);
  double result = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}

std::string Decimal::ToString() const {
  std::string digits = SpellMagnitude(coefficient_);
  if (exponent_ >= 0) {
    if (coefficient_ != 0) {
      digits.append(static_cast<std::size_t>(exponent_), '0');
    }
  } else {
    auto fraction = static_cast<std::size_t>(-exponent_);
    // For 125 with exponent -4, fraction is 4, so two zeros give "00125" and the point before the
    // last four digits gives "0.0125".
    if (digits.size() <= fraction) {
      digits.insert(0, fraction - digits.size() + 1, '0');
    }
    digits.insert(digits.size() - fraction, 1, '.');
  }
  return coefficient_ < 0 ? "-" + digits : digits;
}

Decimal Decimal::RoundHalfEven(int places) const {
  const int target = -places;
  if (exponent_ >= target) {
    return *this;
  }
  const int dropped = target - exponent_;
  // With 39 or more digits dropped, the value is under half a unit of the last place kept, so it
  // rounds to zero.
  if (dropped > MAX_DIGITS) {
    return Decimal();
  }
  const DecimalInt divisor = POW10[dropped];
  DecimalInt quotient = coefficient_ / divisor;
  const DecimalInt remainder = Abs(coefficient_ % divisor);
  const DecimalInt rest = divisor - remainder;  // remainder vs. half, without overflow
  const int sign = coefficient_ < 0 ? -1 : 1;
  // Division truncates towards zero, so rounding up means a step away from it. -3.5 to 0 places
  // has quotient -3, remainder 5 and rest 5; -3 is odd, so the result is -4, while -2.5 stays at
  // -2.
  if (remainder > rest || (remainder == rest && quotient % 2 != 0)) {
    quotient += sign;
  }
  return Decimal(quotient, target);
}

Decimal Decimal::operator*(std::int64_t factor) const {
  DecimalInt product = 0;
  // The digit count is taken before Normalize strips zeros; it keeps coefficients at 37 digits,
  // the room operator<=> needs to scale.
  if (__builtin_mul_overflow(coefficient_, static_cast<DecimalInt>(factor), &product) ||
      DigitCount(product) >= MAX_DIGITS) {
    throw std::overflow_error("decimal product out of range");
  }
  return Decimal(product, exponent_);
}

Decimal Decimal::operator-() const {
  return Decimal(-coefficient_, exponent_);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const int signA = (a.coefficient_ > 0) - (a.coefficient_ < 0);
  const int signB = (b.coefficient_ > 0) - (b.coefficient_ < 0);
  if (signA != signB || signA == 0) {
    return signA <=> signB;
  }
  // Same sign, both non-zero: compare magnitudes, then apply the sign.
  const int orderA = DigitCount(a.coefficient_) + a.exponent_;
  const int orderB = DigitCount(b.coefficient_) + b.exponent_;
  std::strong_ordering magnitude = std::strong_ordering::equal;
  // The order places the leading digit: 1.5 is 15 with exponent -1, order 1, and 0.02 is 2 with
  // exponent -2, order -1, so these two need no scaling.
  if (orderA != orderB) {
    magnitude = orderA <=> orderB;
  } else {
    DecimalInt ca = Abs(a.coefficient_);
    DecimalInt cb = Abs(b.coefficient_);
    // Equal order of magnitude: the exponents differ by less than the digit counts.
    if (a.exponent_ > b.exponent_) {
      // 1.5 against 1.501: 15 is scaled by 100 to 1500 and compared with 1501.
      ca *= POW10[a.exponent_ - b.exponent_];
    } else if (b.exponent_ > a.exponent_) {
      cb *= POW10[b.exponent_ - a.exponent_];
    }
    magnitude = ca <=> cb;
  }
  // Of two negative numbers the one with the larger magnitude is smaller; putting 0 on the left
  // reverses the ordering.
  return signA > 0 ? magnitude : 0 <=> magnitude;
}

double RoundHalfEven(double value, int places) {
  auto decimal = Decimal::FromDouble(value);
  if (!decimal) {
    return value;
  }
  return decimal->RoundHalfEven(places).ToDouble();
}
