/*
 * Checks the conversion between numbers and text for a given decimal point and grouping character.
 * A NumberFormat, built from two characters or from a locale, writes and reads decimals with them,
 * while the integer and boolean parsers are static and use neither. Text that cannot be read gives
 * an empty optional; a value that cannot be written throws.
 */
#include "pattern/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>

namespace {

// A locale whose numbers use "," as decimal point and "." for grouping, made without touching
// the process's global locale (no such locale needs to be installed).
class CommaNumpunct : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with the value 3, not the digit: groups of three.
  std::string do_grouping() const override { return "\3"; }
};

TEST(NumberFormatTest, FromLocaleTakesTheSeparatorsOfTheFacet) {
  // The locale takes ownership of the facet and deletes it with the last locale that uses it, so
  // the bare new needs no delete.
  const std::locale comma(std::locale::classic(), new CommaNumpunct);
  const NumberFormat format = NumberFormat::FromLocale(comma);
  EXPECT_EQ(format.DecimalPoint(), ',');
  EXPECT_EQ(format.ThousandsSeparator(), '.');
  EXPECT_EQ(format.FormatDecimal(1.5), "1,5");
  // Grouping characters are dropped before the decimal point is read: "1.000,25" counts as
  // 1000,25. Formatting writes no groups.
  EXPECT_EQ(format.ParseDecimal("1.000,25"), 1000.25);

  const NumberFormat classic = NumberFormat::FromLocale(std::locale::classic());
  EXPECT_EQ(classic.DecimalPoint(), '.');
}

// Digits beyond the fifteenth are rounded away and filled with zeros, so 123456789012345678 ends
// in 346000. Negative zero loses its sign.
TEST(NumberFormatTest, FormatDecimalWritesUpTo15SignificantDigitsWithoutExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},
      {0.02, "0.02"},
      {1000, "1000"},
      {0, "0"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.3"},  // 0.30000000000000004 has 17 significant digits
      {0.00001, "0.00001"},
      {-12.25, "-12.25"},
      {123456789012345678.0, "123456789012346000"},
      {1e20, "100000000000000000000"},
      {7.922816251426434e27, "7922816251426430000000000000"},
  };
  const NumberFormat dot('.', ',');
  const NumberFormat comma(',', '.');
  for (const auto& c : cases) {
    EXPECT_EQ(dot.FormatDecimal(c.value), c.text) << c.value;
    std::string commaText = c.text;
    for (char& ch : commaText) {
      // Swapping the point is enough to get the expected comma text, because the output contains
      // no grouping characters.
      ch = ch == '.' ? ',' : ch;
    }
    EXPECT_EQ(comma.FormatDecimal(c.value), commaText) << c.value;
  }
  EXPECT_THROW(dot.FormatDecimal(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(dot.FormatDecimal(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

// Groups need not have three digits, so "1,5" reads as 15 when the comma groups, but a grouping
// character may not come first. The two parsers differ only in the rows with a valid exponent;
// "1e999" is refused, not turned into infinity.
TEST(NumberFormatTest, ParseDecimalAndNumber) {
  const NumberFormat dot('.', ',');
  const NumberFormat comma(',', '.');
  const struct {
    const NumberFormat* format;
    const char* text;
    std::optional<double> decimal;  // ParseDecimal
    std::optional<double> number;   // ParseNumber (exponent allowed)
  } cases[] = {
      {&dot, "1.5", 1.5, 1.5},
      {&dot, "  -2.25\t", -2.25, -2.25},
      {&dot, "+3", 3, 3},
      {&dot, ".5", 0.5, 0.5},
      {&dot, "5.", 5, 5},
      {&dot, "1,000.5", 1000.5, 1000.5},
      {&dot, "1e-3", std::nullopt, 0.001},
      {&dot, "2E+2", std::nullopt, 200},
      {&dot, "1,5", 15, 15},  // "," groups in this format
      {&comma, "1,5", 1.5, 1.5},
      {&comma, "0.5", 5, 5},  // "." groups in a comma format, as the locale says
      {&dot, "", std::nullopt, std::nullopt},
      {&dot, "-", std::nullopt, std::nullopt},
      {&dot, ",5", std::nullopt, std::nullopt},
      {&dot, "1.2.3", std::nullopt, std::nullopt},
      {&dot, "1 2", std::nullopt, std::nullopt},
      {&dot, "1e", std::nullopt, std::nullopt},
      {&dot, "NaN", std::nullopt, std::nullopt},
      {&dot, "Infinity", std::nullopt, std::nullopt},
      {&dot, "1e999", std::nullopt, std::nullopt},
      {&dot, "abc", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing optionals checks both whether the text was accepted and the exact value.
    EXPECT_EQ(c.format->ParseDecimal(c.text), c.decimal) << "'" << c.text << "'";
    EXPECT_EQ(c.format->ParseNumber(c.text), c.number) << "'" << c.text << "'";
  }
}

// White space around the text and one sign are accepted, but no fraction or grouping.
TEST(NumberFormatTest, IntegerAndBooleanForms) {
  EXPECT_EQ(NumberFormat::ParseInt32(" -12 "), -12);
  EXPECT_EQ(NumberFormat::ParseInt32("+7"), 7);
  // One above the largest 32-bit value; it must be refused, not wrapped to a negative number.
  EXPECT_EQ(NumberFormat::ParseInt32("2147483648"), std::nullopt);
  EXPECT_EQ(NumberFormat::ParseInt32("1.0"), std::nullopt);
  EXPECT_EQ(NumberFormat::ParseInt32("+-1"), std::nullopt);
  EXPECT_EQ(NumberFormat::ParseInt32(""), std::nullopt);

  EXPECT_EQ(NumberFormat::ParseUInt32(" +42 "), 42u);
  EXPECT_EQ(NumberFormat::ParseUInt32("4294967295"), 4294967295u);
  EXPECT_EQ(NumberFormat::ParseUInt32("4294967296"), std::nullopt);
  // Must not wrap round to 4294967295, which is itself a valid result two lines above.
  EXPECT_EQ(NumberFormat::ParseUInt32("-1"), std::nullopt);
  EXPECT_EQ(NumberFormat::ParseUInt32("1000.5"), std::nullopt);
  EXPECT_EQ(NumberFormat::ParseUInt32("1,000"), std::nullopt);

  // Upper and lower case are treated alike, but only the two words count.
  EXPECT_EQ(NumberFormat::ParseBoolean(" TRUE "), true);
  EXPECT_EQ(NumberFormat::ParseBoolean("False"), false);
  EXPECT_EQ(NumberFormat::ParseBoolean("yes"), std::nullopt);
  EXPECT_EQ(NumberFormat::ParseBoolean(""), std::nullopt);
}

}  // namespace
