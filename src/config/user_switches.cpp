/*
 * Keeps a fixed set of user switches and the recent-file list in a small XML file. Both reading
 * and writing go through IsSwitchKey, so unknown keys are neither looked up nor stored. Nothing is
 * cached: Read parses the file on each call, and Store loads it, merges the new values and writes
 * the whole document. Recent files are ordinary numbered switches, which RecentFiles reads one by
 * one and AddRecentFile rewrites together.
 */
#include "config/user_switches.h"

#include <algorithm>
#include <array>
#include <pugixml.hpp>

#include "logging/program_paths.h"
#include "pattern/file_io.h"

namespace fs = std::filesystem;

namespace {

// A few kilobytes at most; anything larger is not ours.
constexpr std::size_t MAX_FILE_BYTES = 1 << 20;
constexpr const char* ROOT_ELEMENT = "korventSwitches";

constexpr std::array<std::string_view, 4> SWITCH_KEYS = {"show_messages", "show_timing_diagram",
                                                         "show_row_duration_multipliers_checked",
                                                         "re_run_after_cooling_box_checked"};

class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, std::size_t size) override {
    // Appends because pugixml may hand over the document in several pieces.
    text.append(static_cast<const char*>(data), size);
  }
  std::string text;
};

bool IsNumberedKey(std::string_view key, std::string_view prefix, std::string_view suffix,
                   char first, char last) {
  // The length is compared first, so the indexing stays within key. "chn3_show_pulses" has 3 + 1 +
  // 12 characters and passes for '1' .. '8'; "chn10_show_pulses" is one too long.
  return key.size() == prefix.size() + 1 + suffix.size() && key.starts_with(prefix) &&
         key.ends_with(suffix) && key[prefix.size()] >= first && key[prefix.size()] <= last;
}

bool Load(const fs::path& file, pugi::xml_document& document) {
  try {
    const auto bytes = ReadFileUpTo(file, MAX_FILE_BYTES);
    // The order matters: the bytes are parsed only if present, and the root is looked up only in a
    // parsed document. XML with another root element counts as not loaded.
    return bytes &&
           document.load_buffer(bytes->data(), bytes->size(), pugi::parse_default,
                                pugi::encoding_utf8) &&
           document.child(ROOT_ELEMENT);
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

std::string RecentKey(std::size_t index) {
  // Slots count from 0 and keys from 1, so index 0 gives the key ending in 1.
  return std::string(UserSwitches::RECENT_FILE_PREFIX) + std::to_string(index + 1);
}

}  // namespace

UserSwitches::UserSwitches(fs::path file) : file_(std::move(file)) {}

fs::path UserSwitches::DefaultFile() {
  const fs::path folder = UserConfigFolder();
  // An empty path stands for "no storage": Read then returns nothing and Store returns false.
  return folder.empty() ? fs::path() : folder / "switches.xml";
}

bool UserSwitches::IsSwitchKey(std::string_view key) {
  static_assert(MAX_RECENT_FILES <= 9, "recent file keys have one digit");
  return std::find(SWITCH_KEYS.begin(), SWITCH_KEYS.end(), key) != SWITCH_KEYS.end() ||
         key == DIALOG_FOLDER || IsNumberedKey(key, "chn", "_show_pulses", '1', '8') ||
         IsNumberedKey(key, RECENT_FILE_PREFIX, "", '1', static_cast<char>('0' + MAX_RECENT_FILES));
}

std::optional<std::string> UserSwitches::Read(std::string_view key) const {
  pugi::xml_document document;
  if (!IsSwitchKey(key) || file_.empty() || !Load(file_, document)) {
    return std::nullopt;
  }
  const std::string name(key);
  const pugi::xml_node entry =
      document.child(ROOT_ELEMENT).find_child_by_attribute("add", "key", name.c_str());
  // No entry gives nothing, whereas an entry without a value attribute gives the empty text.
  if (!entry) {
    return std::nullopt;
  }
  return std::string(entry.attribute("value").value());
}

bool UserSwitches::Write(std::string_view key, std::string_view value) {
  return Store({{std::string(key), std::string(value)}});
}

bool UserSwitches::Store(const std::vector<std::pair<std::string, std::string>>& values) {
  // All keys are checked before the file is touched, so one unknown key refuses the whole set.
  if (file_.empty() || !std::all_of(values.begin(), values.end(),
                                    [](const auto& v) { return IsSwitchKey(v.first); })) {
    return false;
  }
  pugi::xml_document document;
  // Starting from the existing document keeps the entries that are not in values.
  if (!Load(file_, document)) {
    // A missing or broken file starts afresh: it holds only conveniences.
    document.reset();
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    document.append_child(ROOT_ELEMENT);
  }
  pugi::xml_node root = document.child(ROOT_ELEMENT);
  for (const auto& [key, value] : values) {
    // An existing entry is reused, so storing a key again changes its value and adds no duplicate.
    pugi::xml_node entry = root.find_child_by_attribute("add", "key", key.c_str());
    if (!entry) {
      entry = root.append_child("add");
      entry.append_attribute("key") = key.c_str();
    }
    pugi::xml_attribute attribute = entry.attribute("value");
    if (!attribute) {
      attribute = entry.append_attribute("value");
    }
    attribute = value.c_str();
  }
  // The document is built in memory first, so the file is written in one call.
  StringWriter writer;
  document.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
  try {
    fs::create_directories(file_.parent_path());
    WriteFileAtomically(file_, writer.text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> UserSwitches::RecentFiles() const {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < MAX_RECENT_FILES; ++i) {
    // Empty slots are skipped, so a position in the result need not match the number in the key.
    if (auto file = Read(RecentKey(i)); file && !file->empty()) {
      files.push_back(std::move(*file));
    }
  }
  return files;
}

bool UserSwitches::AddRecentFile(const std::string& path) {
  std::vector<std::string> files = RecentFiles();
  // Removing the path before inserting it moves a known file to the front: A, B, C with B added
  // becomes B, A, C. Paths are compared as exact text.
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
  files.insert(files.begin(), path);
  std::vector<std::pair<std::string, std::string>> values;
  for (std::size_t i = 0; i < MAX_RECENT_FILES; ++i) {
    // All slots are written: unused ones are emptied so that no old path remains, and a file
    // beyond the last slot drops out.
    values.emplace_back(RecentKey(i), i < files.size() ? files[i] : std::string());
  }
  return Store(values);
}
