#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The scrambled form of the configuration file: the document text as UTF-16 code units, each
// XOR-ed with a fixed mask and stored low byte first, without byte-order mark, length or
// checksum. It keeps the file from casual editing; it is not a protection of any secret.

// The fixed mask; a file can only be read with the mask it was written with.
inline constexpr std::uint16_t CONFIG_SCRAMBLE_MASK = 0x6B4D;
// A configuration file longer than this counts as having no content.
inline constexpr std::size_t MAX_CONFIG_FILE_BYTES = 16777215;

// The scrambled bytes of a UTF-8 text. Throws std::invalid_argument when the text is not
// valid UTF-8 (it would not come back unchanged).
std::string ScrambleText(std::string_view utf8);

// The UTF-8 text of scrambled bytes. An odd last byte is ignored; a code unit that is not part
// of a valid UTF-16 sequence (a lone surrogate) becomes U+FFFD.
std::string UnscrambleText(std::string_view bytes);
