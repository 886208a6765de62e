#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the program lives and where its log files go. The main window uses these for the user
// log; they live here, outside the window, because the configuration store and the command-line
// tool need the program's folder too.

// Full path of the running program file.
std::filesystem::path GetExecutablePath();

// The folder of the program file, always ending with the native separator.
std::string getExeDirectory();

// Resolves a log file path against the program's folder:
//  - an absent or empty path is returned unchanged;
//  - a bare file name ("log.txt") is placed in the program's folder;
//  - a path of the form "\log.txt" (a separator, then the name) becomes the program's folder
//    followed by the name;
//  - any other path is returned unchanged.
// Both "\" and "/" count as separators.
std::optional<std::string> validateLogFilePath(const std::optional<std::string>& path);

// The same rules with the given program folder (which ends with a separator).
std::optional<std::string> validateLogFilePath(const std::optional<std::string>& path,
                                               std::string_view exeDirectory);

// The user's own folders for KORVENT's files, "korvent" (Linux) or "KORVENT" (Windows) inside
// the platform's folder: configuration (XDG_CONFIG_HOME, else ~/.config; %APPDATA%) and state
// (XDG_STATE_HOME, else ~/.local/state; %LOCALAPPDATA%). A relative XDG variable is ignored, as
// the XDG rules say. Empty when neither the variable nor the home folder is known.
std::filesystem::path UserConfigFolder();
std::filesystem::path UserStateFolder();
