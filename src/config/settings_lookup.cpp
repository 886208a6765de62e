/*
 * Finds settings in a parsed document by walking it in document order. LookUpSetting first
 * requires an appSettings element and then takes the first matching entry, which need not lie
 * inside it.
 */
#include "config/settings_lookup.h"

#include <cstring>
#include <pugixml.hpp>

namespace {

bool IsElementNamed(const pugi::xml_node& node, const char* name) {
  return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

}  // namespace

// Leaves out parse_eol and parse_wconv_attribute, which pugixml's defaults include, so CR LF is
// not turned into LF.
const unsigned CONFIG_PARSE_FLAGS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_comments |
                                    pugi::parse_pi | pugi::parse_declaration | pugi::parse_doctype |
                                    pugi::parse_ws_pcdata;

pugi::xml_node FindAppSettings(const pugi::xml_document& document) {
  // find_node walks the tree without recursion, so a deeply nested file cannot exhaust the stack.
  return document.find_node(
      [](const pugi::xml_node& node) { return IsElementNamed(node, "appSettings"); });
}

pugi::xml_node FindSettingElement(const pugi::xml_document& document, std::string_view key) {
  return document.find_node([key](const pugi::xml_node& node) {
    if (!IsElementNamed(node, "add")) {
      return false;
    }
    const pugi::xml_attribute attribute = node.attribute("key");
    // A missing attribute also reads as empty text; testing it first keeps such an element from
    // matching an empty key.
    return attribute && std::string_view(attribute.value()) == key;
  });
}

std::optional<std::string> LookUpSetting(const pugi::xml_document& document, std::string_view key) {
  if (!FindAppSettings(document)) {
    return std::nullopt;
  }
  const pugi::xml_node entry = FindSettingElement(document, key);
  if (!entry) {
    return std::nullopt;
  }
  return std::string(entry.attribute("value").value());
}
