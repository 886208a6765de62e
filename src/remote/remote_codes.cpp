/*
 * Turns reply codes into printable names by indexing a constant table, after a range check.
 */
#include "remote/remote_codes.h"

#include <array>

std::string_view RemoteCodeName(int code) {
  // Each name's position is its code, so the order must match the constants; a code added after
  // REMOTE_ERROR_USB needs the size changed too.
  static constexpr std::array<std::string_view, REMOTE_ERROR_USB + 1> NAMES = {
      "REMOTE_ERROR_NONE",         "REMOTE_ERROR_FAILURE",
      "REMOTE_ERROR_GENERATING",   "REMOTE_ERROR_FILE_NOT_FOUND",
      "REMOTE_ERROR_FILE_FORMAT",  "REMOTE_ERROR_STATE",
      "REMOTE_ERROR_TM_DC",        "REMOTE_ERROR_TM_DC_CONTONOUS",
      "REMOTE_ERROR_FREQ",         "REMOTE_ERROR_PATTERN_EMPTY",
      "REMOTE_ERROR_PATTERN_SIZE", "REMOTE_ERROR_PATTERN",
      "REMOTE_ERROR_USB",
  };
  // Codes 0 to 12 pass; -1 or 13 would index outside the table.
  if (code < 0 || code >= static_cast<int>(NAMES.size())) {
    return "unknown";
  }
  return NAMES[static_cast<std::size_t>(code)];
}
