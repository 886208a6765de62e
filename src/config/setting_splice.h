#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
}

// Changes one setting in the configuration text itself, so that every other byte of the file
// (declaration, comments, blank lines, quoting, " />" and escapes) stays exactly as it was.
//
// document is text parsed by pugixml; it decides which element is the key's (the first <add>
// with that key in document order) and where appSettings is. The text is then edited at that
// element: its value attribute is replaced (or added after the last attribute), or a new
// <add key="..." value="..." /> followed by CR LF is inserted before </appSettings> (expanding
// an empty <appSettings/>). Nothing when the text cannot be matched up with the document; the
// caller then serialises the document instead.
std::optional<std::string> SpliceSetting(std::string_view text, const pugi::xml_document& document,
                                         std::string_view key, std::string_view value);
