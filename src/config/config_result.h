#pragma once

// Result codes of the configuration accessors, also returned by settings-file loading and
// interpreted by the remote-control server.

// Success.
inline constexpr int APP_CFG_ERROR_NONE = 0;
// The key (or, for file loading, the file) does not exist.
inline constexpr int APP_CFG_ERROR_NOT_FOUND = 1;
// The stored text cannot be converted (or the file content is not acceptable).
inline constexpr int APP_CFG_ERROR_INVALID = 2;
