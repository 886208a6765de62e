#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "driver_package.h"
#include "process_runner.h"

// The command that lists the installed driver packages.
inline constexpr std::string_view LISTING_COMMAND = "\"pnputil.exe\" -e";
// The command that deletes a package, without its published name.
inline constexpr std::string_view REMOVAL_COMMAND_PREFIX = "\"pnputil.exe\" -f -d ";
// The provider whose packages are removed, compared exactly.
inline constexpr std::string_view FTDI_PROVIDER = "FTDI";
// The exit code by which a removal reports success that needs a reboot.
inline constexpr std::uint32_t EXIT_CODE_REBOOT_REQUIRED = 3010;

// Exit codes of the program. A removal result (0, 1 or 2) is negated when a removed package needs
// a reboot: -1 and -2.
inline constexpr int EXIT_NOTHING_REMOVED = 0;  // no FTDI package, or listing not recognised
inline constexpr int EXIT_ALL_REMOVED = 1;      // every package removed, no reboot needed
inline constexpr int EXIT_REMOVAL_FAILED = 2;   // at least one removal failed
inline constexpr int EXIT_ERROR = 3;            // an error stopped the program
inline constexpr int EXIT_LISTING_TIMEOUT = 4;  // the listing did not end in time

// The line written on the wide output when an error stops the program (no line end).
inline constexpr std::wstring_view ERROR_LINE = L"Error: An exception was thrown!";
// Written when a removal command did not end in time (no line end).
inline constexpr std::string_view NOT_TERMINATED_TEXT = "pnputil.exe did not terminate correctly.";

// Returns the command that deletes the package. The published name is appended as it is; a name
// that a Windows command line would split or unquote is quoted so that it stays one argument.
std::string buildRemovalCommand(std::string_view publishedName);

// Deletes each package in order through the runner, writing one result per package to out.
// Returns 1 (all removed), 2 (some failed; also when none was removed) or 0 (empty list),
// negated when a removed package needs a reboot.
int removeDriverPackages(const std::vector<DriverPackage>& packages, ProcessRunner& runner,
                         std::ostream& out);

// The whole program: lists the packages, removes the FTDI ones and returns the exit code. An
// error on the way writes the error line to errorOut and gives 3.
int runFtdiDriverRemover(ProcessRunner& runner, std::ostream& out, std::wostream& errorOut);
