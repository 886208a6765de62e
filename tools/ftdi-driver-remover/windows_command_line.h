#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits a command line the way Windows programs see it: the program name as CreateProcess
// finds it (quotes group, no escapes), then the arguments by the C runtime's rules (blanks and
// tabs separate, quotes group, backslashes escape only before a quote, "" inside quotes is a
// quote). Returns the program name followed by the arguments; empty for a blank line.
std::vector<std::string> splitWindowsCommandLine(std::string_view commandLine);

// Returns the argument unchanged when the C runtime would read it back as one argument as it
// stands, otherwise the argument in double quotes with quotes and the backslashes before them
// escaped.
std::string quoteWindowsArgument(std::string_view argument);
