/*
 * Checks decimal arithmetic that works on the digits a double is written with, not on its binary
 * value. Text or doubles become Decimal objects, which are then compared, multiplied or turned
 * back. Input that cannot be represented gives an empty optional, while a product that grows too
 * large throws.
 */
#include "pattern/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct RoundCase {
  double value;
  int places;
  double expected;
};

class DecimalRoundTest : public ::testing::TestWithParam<RoundCase> {};

// The double 2.675 lies just below the tie and would round to 2.67 in binary; its text is an exact
// tie and goes to the even 2.68. Likewise 1.005 goes to 1.00.
TEST_P(DecimalRoundTest, RoundsHalfToEvenOnTheDecimalText) {
  const RoundCase& c = GetParam();
  EXPECT_EQ(RoundHalfEven(c.value, c.places), c.expected) << c.value << " to " << c.places;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalRoundTest,
    ::testing::Values(RoundCase{1.005, 2, 1.0}, RoundCase{1.015, 2, 1.02},
                      RoundCase{1.025, 2, 1.02}, RoundCase{2.675, 2, 2.68},
                      RoundCase{0.005, 2, 0.0}, RoundCase{0.015, 2, 0.02},
                      RoundCase{-1.015, 2, -1.02}, RoundCase{2.5, 0, 2.0}, RoundCase{3.5, 0, 4.0},
                      RoundCase{-2.5, 0, -2.0}, RoundCase{0.0305, 3, 0.030},
                      RoundCase{19.97, 2, 19.97}, RoundCase{1e-30, 2, 0.0},
                      RoundCase{123456.0, 2, 123456.0},
                      RoundCase{7.922816251426434e27, 2, 7.922816251426434e27}));

TEST(DecimalTest, NonFiniteValuesPassThroughRounding) {
  // NaN is unequal even to itself, so EXPECT_EQ could not be used here.
  EXPECT_TRUE(std::isnan(RoundHalfEven(std::nan(""), 2)));
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::infinity(), 2),
            std::numeric_limits<double>::infinity());
  EXPECT_FALSE(Decimal::FromDouble(std::nan("")).has_value());
}

TEST(DecimalTest, ParsesAndSpellsPlainNotation) {
  struct Case {
    const char* text;
    const char* spelled;
  };
  for (const Case& c : {Case{"1.50", "1.5"}, Case{"-0.020", "-0.02"}, Case{"1e3", "1000"},
                        Case{"12.5e-3", "0.0125"}, Case{"+7", "7"}, Case{"0.000", "0"}}) {
    auto parsed = Decimal::Parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->ToString(), c.spelled) << c.text;
  }
  // "1e999999" is well formed but out of range; the others break the notation.
  for (const char* bad : {"", "-", "1.2.3", "1,5", "abc", "1e", "1e999999", "12x", "1e+-5"}) {
    EXPECT_FALSE(Decimal::Parse(bad).has_value()) << bad;
  }
}

TEST(DecimalTest, ComparesAcrossExponentsAndSigns) {
  auto d = [](const char* text) { return *Decimal::Parse(text); };
  EXPECT_LT(d("0.99"), d("1"));
  EXPECT_GT(d("1000"), d("999.999"));
  EXPECT_EQ(d("1.50"), d("1.5"));
  EXPECT_LT(d("-2"), d("-1.5"));
  EXPECT_LT(d("-0.001"), d("0"));
  // The two differ by 1 in about 1e20, which a double cannot tell apart.
  EXPECT_GT(d("1e20"), d("99999999999999999999"));
}

TEST(DecimalTest, MultipliesExactly) {
  EXPECT_EQ((*Decimal::Parse("1.015") * 3).ToString(), "3.045");
  EXPECT_EQ((*Decimal::FromDouble(0.1) * 3).ToDouble(), 0.3);  // not 0.30000000000000004
  // Too large a product is reported, not rounded to fit.
  EXPECT_THROW(*Decimal::Parse("99999999999999999999999999999999") * 1000000, std::overflow_error);
}

}  // namespace
