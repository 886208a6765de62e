/*
 * Checks the pair that turns UTF-8 text into masked UTF-16 bytes and back. Units are unmasked here
 * by hand as well as by UnscrambleText, so a mistake made alike in both directions would still
 * show.
 */
#include "config/obfuscated_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ObfuscatedTextTest, EachUtf16UnitIsMaskedAndStoredLowByteFirst) {
  const std::string bytes = ScrambleText("<a\xC3\xA9\xF0\x9F\x98\x80");  // <, a, é, U+1F600
  // Five units of two bytes: one each for <, a and é, and two for the character above U+FFFF.
  ASSERT_EQ(bytes.size(), 10u);
  auto unit = [&bytes](std::size_t i) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8) ^
                                      CONFIG_SCRAMBLE_MASK);
  };
  EXPECT_EQ(unit(0), u'<');
  EXPECT_EQ(unit(2), 0x00E9);
  EXPECT_EQ(unit(3), 0xD83D);  // surrogate pair
  EXPECT_EQ(unit(4), 0xDE00);
  EXPECT_EQ(UnscrambleText(bytes), "<a\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(ObfuscatedTextTest, DecodingIsTolerantAndEncodingIsStrict) {
  EXPECT_EQ(UnscrambleText(ScrambleText("ab") + "x"), "ab") << "odd last byte";
  EXPECT_EQ(UnscrambleText(""), "");
  // A lone surrogate cannot be UTF-8: it becomes U+FFFD.
  std::string lone = ScrambleText("ab");
  // Once unmasked, the two bytes give 0xD800, a high surrogate followed by b instead of a low
  // surrogate.
  lone[0] = static_cast<char>(0x00 ^ (CONFIG_SCRAMBLE_MASK & 0xFF));
  lone[1] = static_cast<char>(0xD8 ^ (CONFIG_SCRAMBLE_MASK >> 8));
  EXPECT_EQ(UnscrambleText(lone),
            "\xEF\xBF\xBD"
            "b");

  // In order: a byte UTF-8 never uses, a truncated sequence, an overlong form, an encoded
  // surrogate, and a code point above U+10FFFF.
  for (const char* invalid : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_THROW(ScrambleText(invalid), std::invalid_argument) << invalid;
  }
}

}  // namespace
