// Settings files (.ksf) and whatever else File ▸ Open or a remote LOAD may be handed, read by
// both forms of the loader. A file that loads must save and load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_result.h"
#include "fuzz_support.h"
#include "generator/pulse_generator.h"
#include "pattern/number_format.h"
#include "pattern/pulse_pattern.h"
#include "pattern/settings_file.h"

namespace {

constexpr double MAX_BURST_SECONDS = 10.0;

GeneratorSettingsReader ReaderFor(PulseGenerator& generator, const NumberFormat& format) {
  return [&generator, &format](pugi::xml_node node, std::string* failure) {
    return generator.ReadSettings(node, format, failure);
  };
}

GeneratorSettingsWriter WriterFor(const PulseGenerator& generator, const NumberFormat& format) {
  return [&generator, &format](pugi::xml_node node) { generator.WriteSettings(node, format); };
}

// Loads a saved file's text; it must load whole.
SettingsFileLoad SaveAndReload(const std::string& saved, PulseGenerator& generator,
                               const NumberFormat& format, const ScratchFolder& scratch) {
  SettingsFileLoad reloaded =
      SettingsFile::Load(scratch.Write("saved.ksf", saved), ReaderFor(generator, format), format);
  FUZZ_CHECK(reloaded.result == APP_CFG_ERROR_NONE,
             "a saved file loads again: " + reloaded.failure + "\n" + saved);
  FUZZ_CHECK(!reloaded.oldFormat && reloaded.generatorSettingsRead,
             "a saved file is a whole settings file: " + reloaded.failure);
  return reloaded;
}

// Checks what one load gave and, for a loaded file, that its saved form loads to the same
// pattern and settings.
void CheckLoad(const SettingsFileLoad& load, PulseGenerator& generator, const NumberFormat& format,
               const ScratchFolder& scratch) {
  FUZZ_CHECK(load.result == APP_CFG_ERROR_NONE || load.result == APP_CFG_ERROR_NOT_FOUND ||
                 load.result == APP_CFG_ERROR_INVALID,
             "unexpected result " + std::to_string(load.result));
  FUZZ_CHECK(load.pattern.has_value() == (load.result == APP_CFG_ERROR_NONE),
             "a pattern goes with success only");
  if (load.result != APP_CFG_ERROR_NONE) {
    FUZZ_CHECK(!load.failure.empty(), "a refused file says why");
    return;
  }
  FUZZ_CHECK(load.pattern->GetChannelCount() == NUM_CHANNELS, "a loaded pattern has 8 channels");

  // A saved file is read with the channels' limits applied; an old pattern file is taken as
  // written (its out-of-range times are refused later by the safety checks). So an old file's
  // first save may differ from the next one, and every save from then on must be stable.
  PulseGenerator again(nullptr, MAX_BURST_SECONDS);
  std::string saved = SettingsFile::ToText(*load.pattern, WriterFor(generator, format), format);
  SettingsFileLoad reloaded = SaveAndReload(saved, again, format, scratch);
  std::string resaved = SettingsFile::ToText(*reloaded.pattern, WriterFor(again, format), format);
  if (load.oldFormat) {
    saved = resaved;
    PulseGenerator third(nullptr, MAX_BURST_SECONDS);
    reloaded = SaveAndReload(saved, third, format, scratch);
    resaved = SettingsFile::ToText(*reloaded.pattern, WriterFor(third, format), format);
  }
  FUZZ_CHECK(resaved == saved,
             "saving a reloaded file changes it:\n" + saved + "\n---\n" + resaved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder scratch;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto file = scratch.Write("input.ksf", bytes);

  // The files we write use the locale's decimal point: "." and "," both occur.
  for (const NumberFormat& format : {NumberFormat('.', ','), NumberFormat(',', '.')}) {
    PulsePattern::ResetChannelTables();
    PulseGenerator generator(nullptr, MAX_BURST_SECONDS);
    const SettingsFileLoad open = SettingsFile::Load(file, ReaderFor(generator, format), format);
    CheckLoad(open, generator, format, scratch);

    PulsePattern::ResetChannelTables();
    PulseGenerator remoteGenerator(nullptr, MAX_BURST_SECONDS);
    const SettingsFileLoad remote =
        SettingsFile::RemoteLoad(file, ReaderFor(remoteGenerator, format), format);
    CheckLoad(remote, remoteGenerator, format, scratch);

    // The two forms differ only in how a structural fault is reported.
    FUZZ_CHECK((open.result == APP_CFG_ERROR_NONE) == (remote.result == APP_CFG_ERROR_NONE),
               "File > Open and remote LOAD disagree: " + open.failure + " / " + remote.failure);
    FUZZ_CHECK(open.oldFormat == remote.oldFormat, "the forms disagree on the file's kind");
  }
  return 0;
}
