#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

// Look-ups in a parsed configuration document, shared by the store's reads and writes.

// How the configuration text is parsed: everything is kept (whitespace, comments, declaration,
// line ends and attribute whitespace as written), so values read exactly as stored.
extern const unsigned CONFIG_PARSE_FLAGS;

// The first appSettings element in document order, or a null node.
pugi::xml_node FindAppSettings(const pugi::xml_document& document);

// The first <add> element anywhere in the document whose key attribute equals key exactly, or a
// null node.
pugi::xml_node FindSettingElement(const pugi::xml_document& document, std::string_view key);

// The value of the key's element (the empty text when it has no value attribute); nothing when
// the document has no appSettings element or no element for the key.
std::optional<std::string> LookUpSetting(const pugi::xml_document& document, std::string_view key);
