#include <gtest/gtest.h>

#include <stdexcept>

#include "logging/capturing_logger.h"
#include "logging/program_paths.h"
#include "logging/window_logger.h"

namespace {

class RecordingWindow : public IMessageWindow {
 public:
  void AppendText(std::string_view text) override {
    if (fail) {
      throw std::runtime_error("window gone");
    }
    texts.emplace_back(text);
  }
  std::vector<std::string> texts;
  bool fail = false;
};

TEST(WindowLoggerTest, ForwardsPlainAndLabelledMessages) {
  RecordingWindow window;
  WindowLogger logger(&window);
  logger.Append("Set pod id");
  logger.Append("PulseGenerator", "Write Data-packet");
  EXPECT_EQ(window.texts,
            (std::vector<std::string>{"Set pod id", "PulseGenerator: Write Data-packet"}));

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
  EXPECT_EQ(folder, std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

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
  EXPECT_EQ(validateLogFilePath(std::string("log.txt")), getExeDirectory() + "log.txt");
}

}  // namespace
