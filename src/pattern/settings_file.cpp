/*
 * Builds settings files from a pattern and loads them back. Saving fills a pugixml document in
 * memory, with the generator section written by a callback from the caller, then indents it, turns
 * it into Latin-1 bytes and replaces the file. Both load forms end in LoadFile, which reads a
 * bounded number of bytes, parses them as XML and tries the old pattern text when that fails. Its
 * remote flag changes only the result code of structural faults and which failures are marked for
 * the message window. The generator reader runs last, once the pattern is accepted, so a refused
 * file never reaches it.
 */
#include "pattern/settings_file.h"

#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "pattern/file_io.h"
#include "pattern/number_format.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LINE_END = "\r\n";

class StringWriter : public pugi::xml_writer {
 public:
  // pugixml may hand over the output in several chunks, so each call appends.
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
  std::string text;
};

bool HasOnlyElementChildren(const pugi::xml_node& element) {
  // An empty element does not qualify, so Indent puts no line break inside it.
  if (!element.first_child()) {
    return false;
  }
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() != pugi::node_element) {
      return false;
    }
  }
  return true;
}

// Puts each child element on its own line, indented by two blanks a level. Elements with text
// content (the pattern tables) keep the line breaks they were given.
void Indent(pugi::xml_node element, int depth) {
  // This has to be decided before any text is inserted, since the inserted nodes are text
  // themselves. PulsePattern stops here because Externalize gives it text and CDATA children.
  if (!HasOnlyElementChildren(element)) {
    return;
  }
  // At depth 0 each child goes on a new line after 2 blanks and the closing tag on a new line
  // after none; at depth 1 it is 4 and 2.
  const std::string inner = std::string(LINE_END) + std::string(2 * (depth + 1), ' ');
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    // The new text goes in front of the child, so next_sibling still leads to the next original
    // child.
    element.insert_child_before(pugi::node_pcdata, child).set_value(inner.c_str());
    Indent(child, depth + 1);
  }
  const std::string outer = std::string(LINE_END) + std::string(2 * depth, ' ');
  element.append_child(pugi::node_pcdata).set_value(outer.c_str());
}

// Searches depth first at every level and gives the first match. Without one the result is a null
// node, which tests as false and can be passed on.
pugi::xml_node FindElement(const pugi::xml_document& document, const char* name) {
  return document.find_node([name](const pugi::xml_node& node) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
  });
}

// The operating system reports a missing file and a missing folder alike.
bool IsMissingFileInExistingFolder(const fs::path& path, const std::error_code& error) {
  // Comparing with the portable condition also matches the system-specific error numbers that map
  // to it.
  if (error != std::errc::no_such_file_or_directory) {
    return false;
  }
  // A bare file name has no parent path and is looked up in the current folder.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  return fs::is_directory(folder, ec);
}

SettingsFileLoad Refused(int result, std::string failure, bool reportToMessageWindow = false) {
  SettingsFileLoad load;
  load.result = result;
  load.failure = std::move(failure);
  load.reportToMessageWindow = reportToMessageWindow;
  return load;
}

SettingsFileLoad Loaded(PulsePattern pattern) {
  SettingsFileLoad load;
  load.result = APP_CFG_ERROR_NONE;
  load.pattern = std::move(pattern);
  return load;
}

}  // namespace

std::string SettingsFile::ToText(const PulsePattern& pattern,
                                 const GeneratorSettingsWriter& writeGenerator,
                                 const NumberFormat& format) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("ISO-8859-1");
  // The raw output format adds no line breaks, so the one after the declaration is a text node of
  // its own.
  document.append_child(pugi::node_pcdata).set_value("\r\n");
  pugi::xml_node root = document.append_child("KorventSettings");
  root.append_attribute("Version").set_value(XML_VERSION);
  writeGenerator(root.append_child("SignalGeneratorControl"));
  pattern.Externalize(root.append_child("PulsePattern"), format);
  // Indent only reaches nodes that already exist, so it runs after both sections are filled in.
  Indent(root, 0);
  StringWriter writer;
  // The flag only stops pugixml from adding a default declaration; the declaration node appended
  // above is still written.
  document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_latin1);
  return writer.text;
}

void SettingsFile::Save(const fs::path& path, const PulsePattern& pattern,
                        const GeneratorSettingsWriter& writeGenerator, const NumberFormat& format) {
  // The whole text is built before the file is touched, so a number that cannot be written throws
  // while the old file is intact.
  WriteFileAtomically(path, ToText(pattern, writeGenerator, format));
}

SettingsFileLoad SettingsFile::Load(const fs::path& path,
                                    const GeneratorSettingsReader& readGenerator,
                                    const NumberFormat& format) {
  std::error_code ec;
  // With an error code exists does not throw, and a path that cannot be examined counts as
  // missing.
  if (path.empty() || !fs::exists(path, ec)) {
    return Refused(APP_CFG_ERROR_NOT_FOUND, "no such file");
  }
  return LoadFile(path, readGenerator, format, false);
}

SettingsFileLoad SettingsFile::RemoteLoad(const fs::path& path,
                                          const GeneratorSettingsReader& readGenerator,
                                          const NumberFormat& format) {
  return LoadFile(path, readGenerator, format, true);
}

SettingsFileLoad SettingsFile::LoadFile(const fs::path& path,
                                        const GeneratorSettingsReader& readGenerator,
                                        const NumberFormat& format, bool remote) {
  std::optional<std::string> bytes;
  try {
    bytes = ReadFileUpTo(path, MAX_SETTINGS_FILE_BYTES);
  } catch (const fs::filesystem_error& e) {
    // A missing file is answered by the result code alone; any other failure to read (a
    // missing folder, no permission) is also described in the message window.
    return Refused(APP_CFG_ERROR_NOT_FOUND, "cannot read the file: " + e.code().message(),
                   remote && !IsMissingFileInExistingFolder(path, e.code()));
  }
  // No value means the size limit was exceeded. Both forms answer INVALID here, without marking
  // the message window.
  if (!bytes) {
    return Refused(APP_CFG_ERROR_INVALID,
                   "the file is larger than " + std::to_string(MAX_SETTINGS_FILE_BYTES) + " bytes");
  }

  // The declared encoding (ISO-8859-1 for the files we write) is honoured.
  pugi::xml_document document;
  // load_buffer parses a copy, so the bytes are still unchanged for the old-format attempt below.
  const pugi::xml_parse_result parsed =
      document.load_buffer(bytes->data(), bytes->size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    std::string oldFailure;
    // Old text is tried only after the XML parse fails. It returns before readGenerator is called,
    // and if it fails too, both reasons go into the message.
    if (auto pattern = PulsePattern::InternalizeOldText(*bytes, format, &oldFailure)) {
      SettingsFileLoad load = Loaded(std::move(*pattern));
      load.oldFormat = true;
      return load;
    }
    return Refused(APP_CFG_ERROR_INVALID, "not a settings file (XML error at byte " +
                                              std::to_string(parsed.offset) + ": " +
                                              parsed.description() + ") and not a pattern file (" +
                                              oldFailure + ")");
  }

  // Structural faults are INVALID for File ▸ Open; the remote form reports them as not found.
  const int structural = remote ? APP_CFG_ERROR_NOT_FOUND : APP_CFG_ERROR_INVALID;
  if (!FindElement(document, "KorventSettings")) {
    return Refused(structural, "no KorventSettings element", remote);
  }
  const pugi::xml_node patternElement = FindElement(document, "PulsePattern");
  if (!patternElement) {
    return Refused(structural, "no PulsePattern element", remote);
  }
  // Internalize makes the same check, but its failure would be INVALID in both forms. The line
  // break Externalize writes before the CDATA section does not get in the way, because
  // parse_default drops text made only of white space.
  if (patternElement.first_child().type() != pugi::node_cdata) {
    return Refused(structural, "the first child of PulsePattern is not a CDATA section", remote);
  }
  std::string failure;
  // Besides returning the pattern, this updates the static voltage table once the pulse table has
  // been accepted.
  auto pattern = PulsePattern::Internalize(patternElement, format, &failure);
  if (!pattern) {
    return Refused(APP_CFG_ERROR_INVALID, failure);
  }

  SettingsFileLoad load = Loaded(std::move(*pattern));
  // A false result does not undo the load: the result stays APP_CFG_ERROR_NONE and failure says
  // why the defaults were used.
  load.generatorSettingsRead =
      readGenerator(FindElement(document, "SignalGeneratorControl"), &load.failure);
  return load;
}
