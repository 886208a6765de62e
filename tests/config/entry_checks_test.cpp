/*
 * Runs two checks of typed text over tables of inputs. IsPositiveNumber only judges the form of a
 * number, while ParsePodIdText also converts it and gives nullopt for a text it refuses.
 */
#include "config/entry_checks.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(EntryChecksTest, IsPositiveNumberAcceptsDigitsEndingWithADigitAndAtMostOneDot) {
  // 0 passes despite the name, and 4294967296 passes because no 32-bit limit applies. Signs,
  // blanks and ',' are refused.
  const struct {
    const char* text;
    bool passes;
  } cases[] = {
      {"12", true},         {"7", true},     {"0", true},   {"1.5", true}, {".5", true},
      {"7.5", true},        {"00012", true}, {"5.", false}, {".", false},  {"1.2.3", false},
      {"..5", false},       {"1..5", false}, {"-1", false}, {"+1", false}, {" 1", false},
      {"1 ", false},        {"abc", false},  {"1a", false}, {"", false},   {"1,5", false},
      {"4294967296", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPositiveNumber(c.text), c.passes) << '"' << c.text << '"';
  }
}

TEST(EntryChecksTest, PodIdTextIsAnUnsigned32BitNumberWithBlanksAndSign) {
  // Blanks at both ends and a single sign are accepted, so -0 is 0. 4294967295 is the largest
  // value; one more gives nullopt instead of wrapping to 0.
  const struct {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {" 42", 42u},
      {"42 ", 42u},
      {"\t42\r\n", 42u},
      {"+42", 42u},
      {"-0", 0u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"2147483648", 2147483648u},
      {"-1", std::nullopt},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"abc", std::nullopt},
      {"4 2", std::nullopt},
      {"1.0", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePodIdText(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
