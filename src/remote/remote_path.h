#pragma once

#include <string>
#include <string_view>

// A LOAD path travels as one byte per character, the byte being the character's code (ISO 8859-1);
// inside the program paths are UTF-8 text. These convert between the two.

// The UTF-8 text of a path received as ISO 8859-1 bytes.
std::string Latin1ToUtf8(std::string_view latin1);

// Outcome of turning a UTF-8 path into the bytes sent on the wire.
struct Latin1Encoding {
  bool ok = false;
  std::string bytes;  // the ISO 8859-1 bytes when ok
  std::string error;  // why the path cannot be sent when not ok
};

// The ISO 8859-1 bytes of a UTF-8 path; fails on malformed UTF-8 and on characters above U+00FF.
Latin1Encoding Utf8ToLatin1(std::string_view utf8);
