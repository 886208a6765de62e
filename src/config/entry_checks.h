#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Checks of what the operator types into the pod-number and pod-id boxes. They live in the core
// so that they are tested without a display; the dialogs only forward to them.

// The pod-number entry check: true when the text holds only the digits 0-9 and ".", ends with a
// digit and contains at most one dot (12, 1.5 and .5 pass; 5., 1.2.3, -1, +1, " 1" and the empty
// text fail). Passing says nothing about the value being a whole number in range.
bool IsPositiveNumber(std::string_view text);

// The pod-id entry: decimal digits with optional surrounding blanks and an optional leading sign,
// as an unsigned 32-bit number; nothing when the text is not such a number or the value lies
// outside 0 .. 4,294,967,295 (so "-1" fails while "-0" is 0).
std::optional<std::uint32_t> ParsePodIdText(std::string_view text);
