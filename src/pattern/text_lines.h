#pragma once

#include <string_view>
#include <vector>

// Splitting of the text tables in settings files and pattern files.

// The lines of text, ended by CR LF, CR or LF; a line end at the very end of the text starts no
// further line, so "a\r\n" is one line and "" none.
std::vector<std::string_view> SplitLines(std::string_view text);

// The parts of text between separators: "a,,b" gives three parts and "" one empty part.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);
