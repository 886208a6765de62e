#pragma once

#include <string>
#include <string_view>

#include "config/app_config.h"
#include "config/obfuscated_text.h"
#include "support/scratch_dir.h"

// A configuration store on a scrambled file in a scratch folder, written from plain text.
class ConfigTestFile {
 public:
  // An appSettings document with the given <add> lines inside.
  static std::string Document(std::string_view entries) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<configuration>\r\n  <appSettings>\r\n" +
           std::string(entries) + "  </appSettings>\r\n</configuration>\r\n";
  }

  // "    <add key="key" value="value" />\r\n"
  static std::string Entry(std::string_view key, std::string_view value) {
    return "    <add key=\"" + std::string(key) + "\" value=\"" + std::string(value) + "\" />\r\n";
  }

  // Replaces the file with the scrambled text.
  void Store(std::string_view text) const { dir_.Write("KORVENT.kcfg", ScrambleText(text)); }
  // Replaces the file with raw bytes.
  void StoreBytes(std::string_view bytes) const { dir_.Write("KORVENT.kcfg", bytes); }
  // The unscrambled text of the file.
  std::string Text() const { return UnscrambleText(ScratchDir::Read(Path())); }

  std::filesystem::path Path() const { return dir_ / "KORVENT.kcfg"; }
  const ScratchDir& Dir() const { return dir_; }

 private:
  ScratchDir dir_;
};
