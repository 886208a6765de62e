/*
 * Converts text between UTF-8 and masked UTF-16 bytes. ScrambleText decodes one code point at a
 * time, splits those above U+FFFF into surrogate pairs and masks the units; UnscrambleText takes
 * the same steps backwards. The two differ on bad input: scrambling throws, while unscrambling
 * substitutes a replacement character and carries on.
 */
#include "config/obfuscated_text.h"

#include <stdexcept>

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

void AppendUnit(std::string& out, std::uint16_t unit) {
  // XOR is its own inverse, so UnscrambleText applies the same mask: 'A' (0x0041) becomes 0x6B0C,
  // stored as 0C 6B.
  const auto scrambled = static_cast<std::uint16_t>(unit ^ CONFIG_SCRAMBLE_MASK);
  out += static_cast<char>(scrambled & 0xFF);
  out += static_cast<char>(scrambled >> 8);
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the code point starting at text[pos] and advances pos; throws for invalid UTF-8
// (bad or missing continuation bytes, overlong forms, surrogates, values above U+10FFFF).
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) {
    return lead;
  }
  int extra = 0;
  char32_t cp = 0;
  // The smallest value that needs this sequence length; a lower result is an overlong form, such
  // as C0 80 for 0.
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, least = 0x10000;
  } else {
    throw std::invalid_argument("text is not valid UTF-8");
  }
  for (int i = 0; i < extra; ++i) {
    if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
      throw std::invalid_argument("text is not valid UTF-8");
    }
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
  }
  // Must follow the loop, since the value is complete only then: ED A0 80 has well-formed bytes
  // but yields the surrogate 0xD800.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    throw std::invalid_argument("text is not valid UTF-8");
  }
  return cp;
}

}  // namespace

std::string ScrambleText(std::string_view utf8) {
  std::string out;
  // Enough for any valid text: an ASCII byte becomes two bytes, and longer sequences grow by less
  // or not at all.
  out.reserve(utf8.size() * 2);
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = NextCodePoint(utf8, pos);
    if (cp < 0x10000) {
      AppendUnit(out, static_cast<std::uint16_t>(cp));
    } else {
      const char32_t v = cp - 0x10000;
      // The upper ten bits go first: for U+1F600, v is 0xF600, which gives 0xD83D and then 0xDE00.
      AppendUnit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      AppendUnit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string UnscrambleText(std::string_view bytes) {
  const std::size_t units = bytes.size() / 2;
  auto unitAt = [bytes](std::size_t i) {
    const auto low = static_cast<unsigned char>(bytes[2 * i]);
    const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<std::uint16_t>((low | (high << 8)) ^ CONFIG_SCRAMBLE_MASK);
  };
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint16_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const std::uint16_t next = unitAt(i + 1);
      // If next is no low surrogate, it is not consumed; the current unit is replaced and next is
      // handled in its own round.
      if (next >= 0xDC00 && next <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? REPLACEMENT : unit);
  }
  return out;
}
