#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "config/config_result.h"
#include "pattern/pulse_pattern.h"

class NumberFormat;

// Writes the generator section into the SignalGeneratorControl element (the caller binds it to
// PulseGenerator::WriteSettings; the pattern module does not know the generator).
using GeneratorSettingsWriter = std::function<void(pugi::xml_node signalGeneratorControl)>;
// Reads the generator section from the first SignalGeneratorControl element (a null node when
// there is none); false with a description when it fell back to the defaults.
using GeneratorSettingsReader =
    std::function<bool(pugi::xml_node signalGeneratorControl, std::string* failure)>;

// What loading a settings file gave.
struct SettingsFileLoad {
  // APP_CFG_ERROR_NONE, APP_CFG_ERROR_NOT_FOUND or APP_CFG_ERROR_INVALID.
  int result = APP_CFG_ERROR_NOT_FOUND;
  // The new pattern when result is APP_CFG_ERROR_NONE.
  std::optional<PulsePattern> pattern;
  // The file was an old pattern text file (no generator settings, no voltages).
  bool oldFormat = false;
  // The generator section was read; false for an old file or when it fell back to defaults.
  bool generatorSettingsRead = false;
  // Why the file was not loaded, or why the generator fell back to its defaults.
  std::string failure;
  // The remote form's failures that go to the message window (after an empty line).
  bool reportToMessageWindow = false;
};

// The settings file (.ksf): an ISO-8859-1 XML document KorventSettings with the generator
// section and the pulse pattern; and loading of the old pattern text files.
class SettingsFile {
 public:
  // A settings file is a few kilobytes; a larger file is refused without being read whole.
  static constexpr std::size_t MAX_SETTINGS_FILE_BYTES = 1 << 20;

  // The bytes of a settings file for the pattern and the generator section. Throws
  // std::invalid_argument for a number that is not finite.
  static std::string ToText(const PulsePattern& pattern,
                            const GeneratorSettingsWriter& writeGenerator,
                            const NumberFormat& format);
  // Writes a settings file, replacing the file atomically. Throws
  // std::filesystem::filesystem_error when it cannot be written, the old file staying as it was.
  static void Save(const std::filesystem::path& path, const PulsePattern& pattern,
                   const GeneratorSettingsWriter& writeGenerator, const NumberFormat& format);

  // Loads a settings file or an old pattern file as File ▸ Open does: NOT_FOUND for no path or
  // a file that cannot be read, INVALID for content that is not a settings or old pattern file.
  // The generator section is read (or reset to its defaults) only for a settings file.
  static SettingsFileLoad Load(const std::filesystem::path& path,
                               const GeneratorSettingsReader& readGenerator,
                               const NumberFormat& format);
  // The remote form: a missing root or pattern element, a pulse table that is not a CDATA
  // section and a file that cannot be read give NOT_FOUND, with the failure marked for the
  // message window (except for a missing file in an existing folder); a file that is not XML
  // nor an old pattern file and a rejected pulse table give INVALID.
  static SettingsFileLoad RemoteLoad(const std::filesystem::path& path,
                                     const GeneratorSettingsReader& readGenerator,
                                     const NumberFormat& format);

 private:
  static SettingsFileLoad LoadFile(const std::filesystem::path& path,
                                   const GeneratorSettingsReader& readGenerator,
                                   const NumberFormat& format, bool remote);
};
