#include "config/app_config.h"

#include <cstring>
#include <pugixml.hpp>
#include <utility>

#include "config/obfuscated_text.h"
#include "config/setting_splice.h"
#include "config/settings_lookup.h"
#include "logging/program_paths.h"
#include "pattern/file_io.h"

namespace {

// Raw output writes the loaded nodes back without adding indentation or a declaration.
constexpr unsigned FORMAT_FLAGS = pugi::format_raw | pugi::format_no_declaration;

class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
  std::string text;
};

// The caller must have checked that appSettings exists, as WriteSetting does: on a null node
// pugixml's append calls do nothing, and the text would come back without the setting.
std::string SerialiseWithSetting(pugi::xml_document& document, std::string_view key,
                                 std::string_view value) {
  // The set_value calls below take a null-terminated string, which a string_view need not be.
  const std::string valueText(value);
  pugi::xml_node entry = FindSettingElement(document, key);
  if (entry) {
    pugi::xml_attribute attribute = entry.attribute("value");
    if (!attribute) {
      attribute = entry.append_attribute("value");
    }
    attribute.set_value(valueText.c_str());
  } else {
    pugi::xml_node settings = FindAppSettings(document);
    entry = settings.append_child("add");
    entry.append_attribute("key").set_value(std::string(key).c_str());
    entry.append_attribute("value").set_value(valueText.c_str());
    // Raw output adds no line breaks, so the one after a new entry has to be a text node.
    settings.append_child(pugi::node_pcdata).set_value("\r\n");
  }
  StringWriter writer;
  document.save(writer, "", FORMAT_FLAGS, pugi::encoding_utf8);
  return writer.text;
}

}  // namespace

AppConfig::AppConfig(std::filesystem::path configFile, NumberFormat regional)
    : configFile_(std::move(configFile)), regional_(std::move(regional)) {}

AppConfig& AppConfig::GetAppConfig() {
  // A function-local static is created once, under the compiler's own lock, on the first call.
  static AppConfig instance(ProgramConfigFilePath());
  // The initialiser runs once, so the read-only test is made on the first call alone; a later
  // change of the file's permissions does not move the switches. Threads arriving meanwhile wait
  // here until the place is settled.
  [[maybe_unused]] static const bool switchesPlaced = [] {
    if (instance.ReadOnlyReason()) {
      instance.KeepSwitchesPerUser(UserSwitches::DefaultFile());
    }
    return true;
  }();
  return instance;
}

void AppConfig::KeepSwitchesPerUser(std::filesystem::path switchesFile) {
  userSwitches_.emplace(std::move(switchesFile));
}

std::filesystem::path AppConfig::ProgramConfigFilePath() {
  std::filesystem::path path = GetExecutablePath();
  path += ".kcfg";
  return path;
}

std::optional<std::string> AppConfig::LoadDocumentText() const {
  auto bytes = ReadFileUpTo(configFile_, MAX_CONFIG_FILE_BYTES);
  if (!bytes) {
    return std::nullopt;
  }
  return UnscrambleText(*bytes);
}

std::unique_ptr<pugi::xml_document> AppConfig::LoadConfigDocument() const {
  auto text = LoadDocumentText();
  if (!text) {
    return nullptr;
  }
  auto document = std::make_unique<pugi::xml_document>();
  // load_buffer parses its own copy, so the returned document outlives text.
  if (!document->load_buffer(text->data(), text->size(), CONFIG_PARSE_FLAGS, pugi::encoding_utf8)) {
    return nullptr;
  }
  return document;
}

std::optional<std::string> AppConfig::ReadSetting(std::string_view key) const {
  if (userSwitches_ && UserSwitches::IsSwitchKey(key)) {
    if (auto value = userSwitches_->Read(key)) {
      return value;
    }
  }
  auto document = LoadConfigDocument();
  return document ? LookUpSetting(*document, key) : std::nullopt;
}

bool AppConfig::WriteSetting(std::string_view key, std::string_view value) {
  // Taken before the switch test, so that writes to the per-user file are serialised too.
  std::lock_guard lock(writeMutex_);
  if (userSwitches_ && UserSwitches::IsSwitchKey(key)) {
    return userSwitches_->Write(key, value);
  }
  // This read stands outside the try block: a file that cannot be opened raises its error to the
  // caller, while a failed replacement below returns false.
  const auto text = LoadDocumentText();
  if (!text) {
    return false;
  }
  pugi::xml_document document;
  if (!document.load_buffer(text->data(), text->size(), CONFIG_PARSE_FLAGS, pugi::encoding_utf8) ||
      !FindAppSettings(document)) {
    return false;
  }
  try {
    // Editing the text in place keeps every other byte; serialising the changed document is the
    // fall-back for markup the splice cannot match up.
    std::optional<std::string> changed = SpliceSetting(*text, document, key, value);
    if (!changed) {
      changed = SerialiseWithSetting(document, key, value);
    }
    WriteObfuscated(*changed);
    return true;
  } catch (...) {
    return false;
  }
}

void AppConfig::WriteObfuscated(std::string_view text) {
  WriteFileAtomically(configFile_, ScrambleText(text));
}

std::optional<std::string> AppConfig::ReadOnlyReason() const {
  try {
    // CheckReplaceable reports by throwing. Only a filesystem_error becomes a reason; other
    // exceptions pass through.
    CheckReplaceable(configFile_);
    return std::nullopt;
  } catch (const std::filesystem::filesystem_error& error) {
    // The library's "filesystem error: " adds nothing for an operator.
    std::string reason = error.what();
    constexpr std::string_view FILESYSTEM_ERROR_PREFIX = "filesystem error: ";
    if (reason.starts_with(FILESYSTEM_ERROR_PREFIX)) {
      reason.erase(0, FILESYSTEM_ERROR_PREFIX.size());
    }
    return reason;
  }
}
