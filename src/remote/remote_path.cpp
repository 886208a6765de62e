/*
 * Converts remote paths between ISO 8859-1 bytes and UTF-8 text. Going to UTF-8 cannot fail, since
 * each byte value is itself a code point. The way back decodes one character at a time and stops
 * at the first that is malformed or does not fit in one byte, reporting it in the result.
 */
#include "remote/remote_path.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

struct DecodedChar {
  std::uint32_t code;
  std::size_t length;
};

// Decodes the UTF-8 sequence at text[pos]; nullopt when it is malformed, overlong or a surrogate.
std::optional<DecodedChar> DecodeUtf8(std::string_view text, std::size_t pos) {
  // The caller must pass a pos below text.size(); only the bytes after the lead are checked
  // against the end.
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    return DecodedChar{lead, 1};
  }
  std::size_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + length > text.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    code = (code << 6) | (next & 0x3Fu);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, which is below the 0x80 that two bytes
  // must reach.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return DecodedChar{code, length};
}

std::string CodePointText(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string utf8;
  utf8.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8.push_back(c);
    } else {
      // Two bytes suffice up to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return utf8;
}

Latin1Encoding Utf8ToLatin1(std::string_view utf8) {
  Latin1Encoding result;
  result.bytes.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::optional<DecodedChar> decoded = DecodeUtf8(utf8, pos);
    if (!decoded) {
      result.error = "the path is not valid UTF-8 text (byte " + std::to_string(pos) + ")";
      // ok stays false, while bytes still holds the characters converted so far, so callers must
      // test ok first.
      return result;
    }
    if (decoded->code > 0xFF) {
      result.error = "the path has the character " + CodePointText(decoded->code) +
                     ", which is outside ISO 8859-1; the remote protocol sends one byte per "
                     "character";
      return result;
    }
    result.bytes.push_back(static_cast<char>(decoded->code));
    pos += decoded->length;
  }
  result.ok = true;
  return result;
}
