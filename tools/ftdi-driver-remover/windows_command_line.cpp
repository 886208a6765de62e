/*
 * Converts between one command-line string and separate words under Windows quoting rules.
 * Splitting is a single scan from left to right: the reading helpers take a position, append what
 * they accept to the caller's string and return where they stopped, so the next helper goes on
 * from there. Quoting handles one argument and produces text that ReadArgument turns back into the
 * same argument.
 */
#include "windows_command_line.h"

#include <cstddef>
#include <utility>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The program name: quotes only group, and the name ends at a blank outside quotes.
std::size_t ReadProgramName(std::string_view line, std::size_t pos, std::string& name) {
  bool inQuotes = false;
  for (; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if (!inQuotes && IsBlank(c)) {
      break;
    } else {
      name += c;
    }
  }
  return pos;
}

// One argument by the C runtime's rules; returns the position after it.
std::size_t ReadArgument(std::string_view line, std::size_t pos, std::string& argument) {
  bool inQuotes = false;
  while (pos < line.size()) {
    std::size_t backslashes = 0;
    while (pos < line.size() && line[pos] == '\\') {
      ++backslashes;
      ++pos;
    }
    bool copyChar = true;
    if (pos < line.size() && line[pos] == '"') {
      // An even count leaves the quote a delimiter, an odd one makes it literal; either way half
      // the backslashes remain. Three before a quote give 3 / 2 = 1 backslash and a copied quote.
      if (backslashes % 2 == 0) {
        if (inQuotes && pos + 1 < line.size() && line[pos + 1] == '"') {
          ++pos;  // "" inside quotes stands for one quote
        } else {
          copyChar = false;
          inQuotes = !inQuotes;
        }
      }
      backslashes /= 2;
    }
    argument.append(backslashes, '\\');
    // Tested after the append, so backslashes at the very end of the line are kept.
    if (pos >= line.size() || (!inQuotes && IsBlank(line[pos]))) {
      break;
    }
    if (copyChar) {
      argument += line[pos];
    }
    ++pos;
  }
  return pos;
}

std::size_t SkipBlanks(std::string_view line, std::size_t pos) {
  while (pos < line.size() && IsBlank(line[pos])) {
    ++pos;
  }
  return pos;
}

// An empty argument must be quoted or it would vanish when split. Backslashes alone need no
// quotes, as they are literal unless a quote follows.
bool NeedsQuotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> splitWindowsCommandLine(std::string_view commandLine) {
  std::vector<std::string> words;
  std::size_t pos = SkipBlanks(commandLine, 0);
  if (pos >= commandLine.size()) {
    return words;
  }
  std::string program;
  pos = ReadProgramName(commandLine, pos, program);
  words.push_back(std::move(program));
  for (pos = SkipBlanks(commandLine, pos); pos < commandLine.size();
       pos = SkipBlanks(commandLine, pos)) {
    std::string argument;
    pos = ReadArgument(commandLine, pos, argument);
    words.push_back(std::move(argument));
  }
  return words;
}

std::string quoteWindowsArgument(std::string_view argument) {
  if (!NeedsQuotes(argument)) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  // No bound here: the exit is inside, after trailing backslashes have been counted.
  for (std::size_t pos = 0;; ++pos) {
    std::size_t backslashes = 0;
    while (pos < argument.size() && argument[pos] == '\\') {
      ++backslashes;
      ++pos;
    }
    if (pos == argument.size()) {
      quoted.append(backslashes * 2, '\\');  // they stand before the closing quote
      break;
    }
    if (argument[pos] == '"') {
      // One backslash before a quote becomes 1 * 2 + 1 = 3, which ReadArgument halves back to one
      // and a literal quote.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    quoted += argument[pos];
  }
  quoted += '"';
  return quoted;
}
