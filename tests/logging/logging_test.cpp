/*
 * Checks that loggers pass on or keep their messages and that the program, log file and user
 * folders are worked out correctly. Logger tests send text through Append and compare it with what
 * a recording window or the logger itself has stored. Path tests hand in the program folder or
 * change environment variables through a guard object, which puts the old values back when it goes
 * out of scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "logging/capturing_logger.h"
#include "logging/program_paths.h"
#include "logging/window_logger.h"

namespace {

// Entry i of texts and entry i of kinds come from the same call. With fail set, the exception
// leaves before anything is stored, so a lost message does not show up in either.
class RecordingWindow : public IMessageWindow {
 public:
  void AppendText(std::string_view text, MessageKind kind) override {
    if (fail) {
      throw std::runtime_error("window gone");
    }
    texts.emplace_back(text);
    kinds.push_back(kind);
  }
  std::vector<std::string> texts;
  std::vector<MessageKind> kinds;
  bool fail = false;
};

TEST(WindowLoggerTest, ForwardsPlainAndLabelledMessages) {
  RecordingWindow window;
  WindowLogger logger(&window);
  logger.Append("Set pod id");
  logger.Append("PulseGenerator", "Write Data-packet");
  EXPECT_EQ(window.texts,
            (std::vector<std::string>{"Set pod id", "PulseGenerator: Write Data-packet"}));
  // The logger was made without a kind, so this also fixes Workflow as the default.
  EXPECT_EQ(window.kinds, (std::vector<MessageKind>(2, MessageKind::Workflow)));
  WindowLogger trace(&window, MessageKind::Trace);
  trace.Append("Get pod state");
  EXPECT_EQ(window.kinds.back(), MessageKind::Trace);

  // A window that throws and a missing window only lose the message; the code that logs must not
  // notice either.
  window.fail = true;
  EXPECT_NO_THROW(logger.Append("lost"));
  EXPECT_NO_THROW(logger.Append("label", "lost"));
  WindowLogger withoutWindow(nullptr);
  EXPECT_NO_THROW(withoutWindow.Append("label", "dropped"));
}

TEST(CapturingLoggerTest, KeepsLinesInOrder) {
  CapturingLogger logger;
  logger.Append("one");
  logger.Append("Pod", "two");
  EXPECT_EQ(logger.Lines(), (std::vector<std::string>{"one", "Pod: two"}));
}

TEST(ProgramPathsTest, TheProgramFolderEndsWithASeparator) {
  const std::string folder = getExeDirectory();
  // On Linux /proc/self/exe links to the running binary, so the expected folder does not depend on
  // the working directory. parent_path drops the final slash, hence the added one.
  EXPECT_EQ(folder, std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

// A bare name goes into the program's folder, even with one leading separator: "/logs.txt" becomes
// "/opt/korvent/logs.txt". A path with a drive or a further folder stays as it is, and an empty
// path stays distinct from an absent one.
TEST(ProgramPathsTest, LogFilePaths) {
  const std::string exe = "/opt/korvent/";
  const struct {
    std::optional<std::string> path;
    std::optional<std::string> resolved;
  } cases[] = {
      {"log.txt", "/opt/korvent/log.txt"},
      {"\\logs.txt", "/opt/korvent/logs.txt"},
      {"/logs.txt", "/opt/korvent/logs.txt"},
      {"D:\\data\\run.txt", "D:\\data\\run.txt"},
      {"C:run.txt", "C:run.txt"},
      {"a\\run.txt", "a\\run.txt"},
      {"/var/log/run.txt", "/var/log/run.txt"},
      {"", ""},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateLogFilePath(c.path, exe), c.resolved) << c.path.value_or("absent");
  }
  // Without a second argument the program's real folder is used.
  EXPECT_EQ(validateLogFilePath(std::string("log.txt")), getExeDirectory() + "log.txt");
}

// Sets or clears environment variables for the life of the object.
class Environment {
 public:
  void Set(const char* name, const char* value) {
    // Only the first Set of a name saves the old value; a second one would otherwise save the
    // test's own value as the original.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      // Copied at once, because a later setenv may invalidate getenv's pointer. No value means the
      // variable was not set, which differs from set but empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

#ifndef _WIN32
// Each folder is resolved by itself: with no home and only XDG_CONFIG_HOME set, the configuration
// folder is found and the state folder is empty. An empty XDG variable counts as not set.
TEST(ProgramPathsTest, TheUsersFoldersFollowTheXdgRules) {
  const struct {
    const char* home;
    const char* xdgConfig;
    const char* xdgState;
    const char* config;
    const char* state;
  } cases[] = {
      {"/home/op", nullptr, nullptr, "/home/op/.config/korvent", "/home/op/.local/state/korvent"},
      {"/home/op", "/cfg", "/st", "/cfg/korvent", "/st/korvent"},
      {"/home/op", "", "", "/home/op/.config/korvent", "/home/op/.local/state/korvent"},
      // A relative XDG folder is to be ignored.
      {"/home/op", "cfg", "st", "/home/op/.config/korvent", "/home/op/.local/state/korvent"},
      {nullptr, "/cfg", nullptr, "/cfg/korvent", ""},
      {nullptr, nullptr, nullptr, "", ""},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so the real environment is back before the next case starts.
    Environment env;
    env.Set("HOME", c.home);
    env.Set("XDG_CONFIG_HOME", c.xdgConfig);
    env.Set("XDG_STATE_HOME", c.xdgState);
    EXPECT_EQ(UserConfigFolder().string(), c.config) << (c.home ? c.home : "no home");
    EXPECT_EQ(UserStateFolder().string(), c.state) << (c.home ? c.home : "no home");
  }
}
#else
// There is no fallback here: once a variable is cleared, its folder is an empty path.
TEST(ProgramPathsTest, TheUsersFoldersAreAppDataAndLocalAppData) {
  Environment env;
  env.Set("APPDATA", "C:\\Users\\op\\AppData\\Roaming");
  env.Set("LOCALAPPDATA", "C:\\Users\\op\\AppData\\Local");
  EXPECT_EQ(UserConfigFolder(), std::filesystem::path("C:\\Users\\op\\AppData\\Roaming\\KORVENT"));
  EXPECT_EQ(UserStateFolder(), std::filesystem::path("C:\\Users\\op\\AppData\\Local\\KORVENT"));
  env.Set("APPDATA", nullptr);
  env.Set("LOCALAPPDATA", nullptr);
  EXPECT_TRUE(UserConfigFolder().empty());
  EXPECT_TRUE(UserStateFolder().empty());
}
#endif

}  // namespace
