#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class AppConfig;

// The two contents the crash soak alternates the files between, saved with the program's own
// save functions so that the soak exercises the code KORVENT runs.
enum class SoakContent { A, B };

// The content after c.
SoakContent Other(SoakContent c);

// The pod number that the configuration holds with content c.
std::uint32_t SoakPodNumber(SoakContent c);

// The internal trigger frequency that the settings file's generator section holds with content c.
double SoakTriggerFrequency(SoakContent c);

// Saves content c into the configuration the way the pod-number dialog does; false when the
// store could not rewrite the file.
bool SaveSoakConfig(AppConfig& config, SoakContent c);

// Saves the settings file with content c the way File ▸ Save does. Raises what the save raises.
void SaveSoakSettings(const std::filesystem::path& path, SoakContent c);

// The exact bytes of a settings file saved with content c.
std::string SoakSettingsBytes(SoakContent c);
