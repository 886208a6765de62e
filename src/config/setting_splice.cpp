/*
 * Edits one setting in the raw configuration text by lining that text up with its parsed document.
 * MarkupScanner records the byte offsets of the tags, while ElementsInOrder lists the parsed
 * elements in the same order, so one index serves both lists. SpliceSetting picks the element
 * through the parsed document and makes a single edit at the scanned offsets. The result is parsed
 * again before it is returned, and any disagreement along the way yields nothing instead of a
 * doubtful text.
 */
#include "config/setting_splice.h"

#include <cstring>
#include <pugixml.hpp>
#include <vector>

#include "config/settings_lookup.h"

namespace {

constexpr std::string_view WHITE_SPACE = " \t\r\n";

struct AttributeSpan {
  std::string_view name;
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;  // the closing quote
  char quote = '"';
};

// All positions are byte offsets into the scanned text, and the names are views of it, so that
// text must outlive the spans. endTagBegin stays npos for a self-closing element.
struct ElementSpan {
  std::string_view name;
  std::vector<AttributeSpan> attributes;
  std::size_t attributesEnd = 0;  // just after the last attribute (or the name)
  std::size_t startTagEnd = 0;    // just after '>'
  bool selfClosing = false;
  std::size_t endTagBegin = std::string_view::npos;
};

// A scanner of the markup of a document that pugixml already accepted: it finds the start and
// end tags of every element, in document order, skipping comments, CDATA sections, processing
// instructions and the document type declaration.
class MarkupScanner {
 public:
  explicit MarkupScanner(std::string_view text) : text_(text) {}

  // The elements in document order; false when the markup is not as expected.
  bool Scan(std::vector<ElementSpan>& elements) {
    // Indices into elements of the start tags still waiting for their end tag, innermost last.
    // Indices are used because growing the elements vector would invalidate pointers.
    std::vector<std::size_t> open;
    std::size_t pos = 0;
    while ((pos = text_.find('<', pos)) != std::string_view::npos) {
      // The longer prefixes must be tested before "<!", which would match them too and then read a
      // comment or CDATA section as a document type declaration.
      if (Starts(pos, "<!--")) {
        pos = After(pos + 4, "-->");
      } else if (Starts(pos, "<![CDATA[")) {
        pos = After(pos + 9, "]]>");
      } else if (Starts(pos, "<?")) {
        pos = After(pos + 2, "?>");
      } else if (Starts(pos, "<!")) {
        pos = AfterDoctype(pos + 2);
      } else if (Starts(pos, "</")) {
        if (open.empty()) {
          return false;
        }
        // The end tag's name is not compared; it closes the innermost open element. In
        // <a><b/></a>, b never enters open, so </a> closes element 0.
        elements[open.back()].endTagBegin = pos;
        open.pop_back();
        pos = After(pos + 2, ">");
      } else {
        ElementSpan element;
        pos = ScanStartTag(pos + 1, element);
        if (pos != std::string_view::npos && !element.selfClosing) {
          // The size before push_back is the index this element is about to get.
          open.push_back(elements.size());
        }
        elements.push_back(std::move(element));
      }
      if (pos == std::string_view::npos) {
        return false;
      }
    }
    // When this is true, every element that is not self-closing has its endTagBegin set, which
    // InsertEntry depends on.
    return open.empty();
  }

 private:
  bool Starts(std::size_t pos, std::string_view prefix) const {
    return text_.substr(pos, prefix.size()) == prefix;
  }

  std::size_t After(std::size_t from, std::string_view terminator) const {
    const std::size_t at = text_.find(terminator, from);
    return at == std::string_view::npos ? at : at + terminator.size();
  }

  std::size_t AfterDoctype(std::size_t pos) const {
    int depth = 0;
    for (; pos < text_.size(); ++pos) {
      const char ch = text_[pos];
      // A quoted literal is skipped as a whole because it may contain '>' or brackets.
      if (ch == '"' || ch == '\'') {
        pos = text_.find(ch, pos + 1);
        if (pos == std::string_view::npos) {
          return pos;
        }
      } else if (ch == '[') {
        ++depth;
      } else if (ch == ']') {
        --depth;
      } else if (ch == '>' && depth <= 0) {
        // Inside the brackets of an internal subset, '>' ends just one of the inner declarations,
        // so the scan goes on until depth is back at 0.
        return pos + 1;
      }
    }
    return std::string_view::npos;
  }

  std::size_t SkipWhiteSpace(std::size_t pos) const {
    const std::size_t at = text_.find_first_not_of(WHITE_SPACE, pos);
    return at == std::string_view::npos ? text_.size() : at;
  }

  std::size_t NameEnd(std::size_t pos) const {
    const std::size_t at = text_.find_first_of(" \t\r\n=/>", pos);
    // The end of the text stands in for npos, so callers can compare with size() and take
    // substrings without a special case.
    return at == std::string_view::npos ? text_.size() : at;
  }

  // Reads a start tag from just after '<'; returns the position after it or npos.
  std::size_t ScanStartTag(std::size_t pos, ElementSpan& element) const {
    std::size_t end = NameEnd(pos);
    element.name = text_.substr(pos, end - pos);
    element.attributesEnd = end;
    pos = end;
    while (true) {
      pos = SkipWhiteSpace(pos);
      if (pos >= text_.size()) {
        return std::string_view::npos;
      }
      // Has to come before the name is read: NameEnd stops at '/', so a self-closing tag would
      // otherwise be rejected for an empty name.
      if (Starts(pos, "/>")) {
        element.selfClosing = true;
        element.startTagEnd = pos + 2;
        return element.startTagEnd;
      }
      if (text_[pos] == '>') {
        element.startTagEnd = pos + 1;
        return element.startTagEnd;
      }
      AttributeSpan attribute;
      end = NameEnd(pos);
      // An empty name would mean no progress, as with a stray '=' or '/', so the tag is refused.
      if (end == pos) {
        return std::string_view::npos;
      }
      attribute.name = text_.substr(pos, end - pos);
      pos = SkipWhiteSpace(end);
      if (pos >= text_.size() || text_[pos] != '=') {
        return std::string_view::npos;
      }
      pos = SkipWhiteSpace(pos + 1);
      if (pos >= text_.size() || (text_[pos] != '"' && text_[pos] != '\'')) {
        return std::string_view::npos;
      }
      attribute.quote = text_[pos];
      attribute.valueBegin = pos + 1;
      // The search runs to the matching quote, so a '>' or the other kind of quote inside the
      // value does not end the tag.
      attribute.valueEnd = text_.find(attribute.quote, attribute.valueBegin);
      if (attribute.valueEnd == std::string_view::npos) {
        return std::string_view::npos;
      }
      pos = attribute.valueEnd + 1;
      element.attributesEnd = pos;
      element.attributes.push_back(attribute);
    }
  }

  std::string_view text_;
};

// value escaped for an attribute quoted with quote; line breaks and tabs as character
// references so that they read back unchanged.
std::string EscapeAttribute(std::string_view value, char quote) {
  std::string escaped;
  // Each input character is looked at once, so the '&' of an added escape is not escaped again:
  // a&b becomes a&amp;b.
  for (const char ch : value) {
    switch (ch) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        // Just the quote that encloses the value could end it; the other kind is left readable.
        escaped += quote == '"' ? "&quot;" : "\"";
        break;
      case '\'':
        escaped += quote == '\'' ? "&apos;" : "'";
        break;
      case '\r':
        escaped += "&#xD;";
        break;
      case '\n':
        escaped += "&#xA;";
        break;
      case '\t':
        escaped += "&#x9;";
        break;
      default:
        escaped += ch;
    }
  }
  return escaped;
}

// The document's elements in document order (the same order the scanner finds start tags).
std::vector<pugi::xml_node> ElementsInOrder(const pugi::xml_document& document) {
  std::vector<pugi::xml_node> elements;
  document.find_node([&elements](const pugi::xml_node& node) {
    if (node.type() == pugi::node_element) {
      elements.push_back(node);
    }
    // Returning false tells find_node to keep walking, so the whole tree is visited.
    return false;
  });
  return elements;
}

std::size_t IndexOf(const std::vector<pugi::xml_node>& elements, const pugi::xml_node& node) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i] == node) {
      return i;
    }
  }
  // The size means "not found". A null node gives this result too, since elements holds real
  // elements.
  return elements.size();
}

std::string ReplaceValue(std::string_view text, const ElementSpan& element,
                         std::string_view value) {
  std::string result(text);
  for (const AttributeSpan& attribute : element.attributes) {
    if (attribute.name == "value") {
      // The range lies between the quotes, which stay in place; the value is therefore escaped for
      // the quote already there. The offsets fit result because it is still an unchanged copy of
      // text.
      return result.replace(attribute.valueBegin, attribute.valueEnd - attribute.valueBegin,
                            EscapeAttribute(value, attribute.quote));
    }
  }
  return result.insert(element.attributesEnd, " value=\"" + EscapeAttribute(value, '"') + "\"");
}

std::string InsertEntry(std::string_view text, const ElementSpan& settings, std::string_view key,
                        std::string_view value) {
  // The key is escaped as well, so that a key containing a quote or '&' reads back as the same
  // key.
  const std::string entry = "<add key=\"" + EscapeAttribute(key, '"') + "\" value=\"" +
                            EscapeAttribute(value, '"') + "\" />\r\n";
  std::string result(text);
  if (settings.selfClosing) {
    // <appSettings/> becomes <appSettings>entry</appSettings>.
    const std::size_t slash = text.rfind('/', settings.startTagEnd);
    return result.replace(slash, settings.startTagEnd - slash,
                          ">" + entry + "</" + std::string(settings.name) + ">");
  }
  return result.insert(settings.endTagBegin, entry);
}

}  // namespace

std::optional<std::string> SpliceSetting(std::string_view text, const pugi::xml_document& document,
                                         std::string_view key, std::string_view value) {
  std::vector<ElementSpan> spans;
  if (!MarkupScanner(text).Scan(spans)) {
    return std::nullopt;
  }
  const std::vector<pugi::xml_node> elements = ElementsInOrder(document);
  // Equal counts and then equal names show that index i means the same element in both lists;
  // without this an edit could land in another element.
  if (elements.size() != spans.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].name != elements[i].name()) {
      return std::nullopt;
    }
  }
  std::string result;
  // The look-up covers the whole document, so an entry outside appSettings is edited where it
  // stands. Without an appSettings element, the final check finds no value and the result is
  // nothing.
  if (const pugi::xml_node entry = FindSettingElement(document, key)) {
    result = ReplaceValue(text, spans[IndexOf(elements, entry)], value);
  } else {
    const std::size_t settings = IndexOf(elements, FindAppSettings(document));
    // FindAppSettings gave a null node, so there is no place for a new entry.
    if (settings == elements.size()) {
      return std::nullopt;
    }
    result = InsertEntry(text, spans[settings], key, value);
  }
  // The edit must read back as intended, or the caller falls back to serialising.
  pugi::xml_document check;
  // Uses the same flags as the store's other parsing, so that the comparison sees the value as a
  // later read would.
  if (!check.load_buffer(result.data(), result.size(), CONFIG_PARSE_FLAGS, pugi::encoding_utf8) ||
      LookUpSetting(check, key) != std::optional<std::string>(value)) {
    return std::nullopt;
  }
  return result;
}
