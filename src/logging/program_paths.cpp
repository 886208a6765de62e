/*
 * Finds the per-user configuration and state folders and the program's own location, and places a
 * bare log file name beside the program. The user folders come from environment variables, chosen
 * at compile time for Windows or for other systems, and an empty path means that none could be
 * found. The log path check with one argument looks up the program's folder and hands over to the
 * one with two. Nothing here creates a folder or opens the log file.
 */
#include "logging/program_paths.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char ch) {
  return ch == '\\' || ch == '/';
}

// An environment variable as a path; empty when unset or empty.
fs::path EnvironmentPath(const char* name) {
#ifdef _WIN32
  // Widens the name character by character, which is enough for plain ASCII names. The wide lookup
  // keeps characters in the value that the ANSI code page lacks.
  std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
#else
  const char* value = std::getenv(name);
#endif
  return value != nullptr ? fs::path(value) : fs::path();
}

#ifndef _WIN32
// The XDG folder named by variable, else home + fallback; then "korvent" inside it.
fs::path XdgFolder(const char* variable, const char* fallback) {
  fs::path base = EnvironmentPath(variable);
  // A relative value is treated as unset, as the XDG rules ask; otherwise the folder would depend
  // on the working directory.
  if (base.empty() || base.is_relative()) {
    const fs::path home = EnvironmentPath("HOME");
    if (home.empty()) {
      return {};
    }
    base = home / fallback;
  }
  return base / "korvent";
}
#else
fs::path WindowsFolder(const char* variable) {
  const fs::path base = EnvironmentPath(variable);
  return base.empty() ? fs::path() : base / "KORVENT";
}
#endif

}  // namespace

fs::path UserConfigFolder() {
#ifdef _WIN32
  return WindowsFolder("APPDATA");
#else
  return XdgFolder("XDG_CONFIG_HOME", ".config");
#endif
}

fs::path UserStateFolder() {
#ifdef _WIN32
  return WindowsFolder("LOCALAPPDATA");
#else
  return XdgFolder("XDG_STATE_HOME", ".local/state");
#endif
}

fs::path GetExecutablePath() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                              "cannot find the program file");
    }
    // A result shorter than the buffer is the complete path. A cut-off path returns the full
    // buffer size, so the buffer doubles, from 260 to 520 characters at first, and the call is
    // repeated.
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

std::string getExeDirectory() {
  std::string folder = GetExecutablePath().parent_path().string();
  // Ends the folder with a separator so that a file name can be appended directly. The empty test
  // must come first, as back() needs a character.
  if (folder.empty() || folder.back() != static_cast<char>(fs::path::preferred_separator)) {
    folder += static_cast<char>(fs::path::preferred_separator);
  }
  return folder;
}

std::optional<std::string> validateLogFilePath(const std::optional<std::string>& path) {
  // Tested here as well, so that an unset path does not cause a lookup of the program file, which
  // can throw.
  if (!path || path->empty()) {
    return path;
  }
  return validateLogFilePath(path, getExeDirectory());
}

// The folder is joined to the name as plain text, so it must already end with a separator.
std::optional<std::string> validateLogFilePath(const std::optional<std::string>& path,
                                               std::string_view exeDirectory) {
  if (!path || path->empty()) {
    return path;
  }
  const std::string& text = *path;
  const std::size_t lastSeparator = text.find_last_of("\\/");
  // "C:run.log" has no separator but names a drive, so it is returned unchanged.
  const bool hasDrive = text.size() >= 2 && text[1] == ':';
  if (lastSeparator == std::string::npos && !hasDrive) {
    return std::string(exeDirectory) + text;
  }
  // The folder part of "\name" is the lone separator: the name goes beside the program.
  if (lastSeparator == 0 && IsSeparator(text.front())) {
    return std::string(exeDirectory) + text.substr(1);
  }
  return path;
}
