/*
 * Checks that a command line is split into words by the Windows rules and that quoting an argument
 * is the exact reverse of that. The first table gives lines with their expected words. The second
 * sends awkward arguments through quoteWindowsArgument and back through splitWindowsCommandLine,
 * so the two functions must agree with each other. A last test fixes which arguments stay
 * unquoted.
 */
#include "windows_command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct SplitCase {
  const char* line;
  std::vector<std::string> words;

  // Shows the case by its name in test listings.
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.line; }
};

class CommandLineSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplitTest, SplitsLikeWindows) {
  EXPECT_EQ(splitWindowsCommandLine(GetParam().line), GetParam().words) << GetParam().line;
}

// After the program name, backslashes are special only in front of a quote, where each pair
// becomes one. In a\\"b c" the two give one backslash and the quote opens a quoted part; in a\\\"b
// the third makes the quote a plain character. Elsewhere they stay as written, as in c\\d. Inside
// quotes, a doubled quote gives one quote character.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSplitTest,
    ::testing::Values(
        SplitCase{R"("pnputil.exe" -e)", {"pnputil.exe", "-e"}},
        SplitCase{R"("pnputil.exe" -f -d oem1.inf)", {"pnputil.exe", "-f", "-d", "oem1.inf"}},
        // No shell: metacharacters are plain text, blanks still separate.
        SplitCase{R"("pnputil.exe" -d a;b|c&d $(e) `f` >g)",
                  {"pnputil.exe", "-d", "a;b|c&d", "$(e)", "`f`", ">g"}},
        SplitCase{"  prog\t a  \t b  ", {"prog", "a", "b"}},
        SplitCase{R"("C:\Program Files\tool.exe" x)", {"C:\\Program Files\\tool.exe", "x"}},
        // The program name knows no escapes.
        SplitCase{R"("C:\dir\"x y)", {"C:\\dir\\x", "y"}},
        SplitCase{R"(prog "a b" c)", {"prog", "a b", "c"}},
        SplitCase{R"(prog a"b c"d)", {"prog", "ab cd"}},
        SplitCase{R"(prog a\b c\\d)", {"prog", "a\\b", "c\\\\d"}},
        SplitCase{R"(prog a\"b)", {"prog", "a\"b"}},
        SplitCase{R"(prog a\\"b c")", {"prog", "a\\b c"}},
        SplitCase{R"(prog a\\\"b)", {"prog", "a\\\"b"}},
        SplitCase{R"(prog "a""b")", {"prog", "a\"b"}}, SplitCase{R"(prog "" x)", {"prog", "", "x"}},
        SplitCase{R"(prog "unterminated arg)", {"prog", "unterminated arg"}}, SplitCase{"", {}},
        SplitCase{" \t ", {}}));

class QuoteTest : public ::testing::TestWithParam<std::string> {};

TEST_P(QuoteTest, QuotedArgumentSplitsBackToItself) {
  const std::string& argument = GetParam();
  // The argument is placed second because the first word follows the simpler rules of the program
  // name, which know no escapes.
  const std::vector<std::string> expected = {"prog", argument};
  EXPECT_EQ(splitWindowsCommandLine("prog " + quoteWindowsArgument(argument)), expected)
      << quoteWindowsArgument(argument);
}

// Arguments such as "a b\" end in a backslash and need quotes. Their last backslash has to be
// doubled, or it would turn the closing quote into text.
INSTANTIATE_TEST_SUITE_P(Arguments, QuoteTest,
                         ::testing::Values("oem1.inf", "a b", "a\"b", "\"", "a\\", "a b\\",
                                           "a\\\\\"b c", "\\\"", "", "tab\there",
                                           "oem1.inf & touch x", "$(touch x);y", "C:\\a b\\"));

TEST(QuoteTest, LeavesArgumentsThatNeedNoQuotesAsTheyAre) {
  // Shell characters and backslashes alone are no reason to quote.
  for (const std::string argument : {"oem12.inf", "a\\b", "C:\\x\\", "$(x);y|z&w", "`a`"}) {
    EXPECT_EQ(quoteWindowsArgument(argument), argument);
  }
  EXPECT_EQ(quoteWindowsArgument("a b"), "\"a b\"");
  // Without the quotes an empty argument would vanish from the command line.
  EXPECT_EQ(quoteWindowsArgument(""), "\"\"");
}

}  // namespace
