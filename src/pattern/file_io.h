#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whole-file reads with a size bound and atomic whole-file replacement, shared by the
// settings files and the configuration store. Failures are raised as
// std::filesystem::filesystem_error carrying the operating system's message.

// The file's bytes, or nothing when it holds more than maxBytes (only maxBytes + 1 bytes are
// ever read). Raises when the file cannot be opened or read, or is not a regular file (a FIFO
// or a device would block or never end).
std::optional<std::string> ReadFileUpTo(const std::filesystem::path& path, std::size_t maxBytes);

// Replaces the file with bytes: writes a temporary file beside it, flushes it to the disk and
// renames it over the old one, so a crash or a full disk never leaves a partly written file.
// An existing file keeps its permissions; a symbolic link is followed and its target replaced.
// First removes the temporary files that writers of the same target killed before their rename
// left behind (only those of processes that have ended). Raises on any failure, leaving the old
// file as it was.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Raises the error WriteFileAtomically would raise before writing anything: the file (or the
// target of a link) is read-only for this process, or its folder cannot take the temporary
// file. Returns normally when a replacement may be tried.
void CheckReplaceable(const std::filesystem::path& path);

// Who owns the file (a link is followed), for messages: "the user root" on POSIX systems (the
// user id when it has no name), "an administrator" on Windows and when it cannot be found.
std::string FileOwnerDescription(const std::filesystem::path& path);
