#pragma once

#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "config/obfuscated_text.h"

// A scratch folder with a scrambled configuration file written from plain text, for the
// dialog tests (the folder also stands in for the program's folder).
class DialogTestFiles {
 public:
  // An appSettings document with the given entries ("key", "value" pairs) inside.
  static std::string Document(std::initializer_list<std::pair<const char*, const char*>> entries) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<configuration>\r\n"
        "  <appSettings>\r\n";
    for (const auto& [key, value] : entries) {
      text += std::string("    <add key=\"") + key + "\" value=\"" + value + "\" />\r\n";
    }
    return text + "  </appSettings>\r\n</configuration>\r\n";
  }

  DialogTestFiles() : folder_(dir_.path().toStdString()) {}

  // Replaces the configuration with the scrambled text.
  void StoreConfig(std::string_view text) const { Write("KORVENT.kcfg", ScrambleText(text)); }
  // The unscrambled configuration text.
  std::string ConfigText() const { return UnscrambleText(Read(ConfigPath())); }
  std::filesystem::path ConfigPath() const { return folder_ / "KORVENT.kcfg"; }
  const std::filesystem::path& Folder() const { return folder_; }

  void Write(std::string_view name, std::string_view bytes) const {
    std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  QTemporaryDir dir_;
  std::filesystem::path folder_;
};

// The push button of a dialog with the given text, or nullptr.
inline QPushButton* ButtonNamed(QWidget& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == text) {
      return button;
    }
  }
  return nullptr;
}
