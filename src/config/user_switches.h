#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The operator's interface switches, kept per user while the installation's configuration is
// read-only: a small plain XML file (<korventSwitches> with <add key=".." value=".."/> entries)
// in the user's configuration folder. It holds only the keys IsSwitchKey accepts: view and
// convenience choices, never a limit, port, pod number, path of the installation or password,
// so nothing an ordinary user writes here can loosen a safety limit.
class UserSwitches {
 public:
  // Greatest number of files in File ▸ Open Recent.
  static constexpr std::size_t MAX_RECENT_FILES = 6;
  // Keys of the per-user values that are not configuration keys.
  static constexpr std::string_view DIALOG_FOLDER = "dialog_folder";
  static constexpr std::string_view RECENT_FILE_PREFIX = "recent_file_";

  explicit UserSwitches(std::filesystem::path file);

  // switches.xml in UserConfigFolder(); empty when the user's folder is not known.
  static std::filesystem::path DefaultFile();
  // Whether key is an interface switch that may be kept per user: show_messages,
  // show_timing_diagram, show_row_duration_multipliers_checked,
  // re_run_after_cooling_box_checked, chn1_show_pulses .. chn8_show_pulses, the dialog folder
  // and the recent files.
  static bool IsSwitchKey(std::string_view key);

  const std::filesystem::path& File() const { return file_; }
  // The stored value; nothing when the key is missing, is no switch key, or the file is
  // missing, unreadable or not well-formed.
  std::optional<std::string> Read(std::string_view key) const;
  // Stores the value (creating the folder and the file); false for a key that is no switch
  // and when the file cannot be written.
  bool Write(std::string_view key, std::string_view value);

  // File ▸ Open Recent, newest first.
  std::vector<std::string> RecentFiles() const;
  // Puts path first in the list (once), keeping at most MAX_RECENT_FILES; false when the file
  // cannot be written.
  bool AddRecentFile(const std::string& path);

 private:
  // Stores several values in one rewrite.
  bool Store(const std::vector<std::pair<std::string, std::string>>& values);

  std::filesystem::path file_;
};
