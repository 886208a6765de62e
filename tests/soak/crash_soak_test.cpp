// The configuration and a settings file are rewritten by a writer process that is killed
// (SIGKILL) at random moments. After every kill both files load and hold exactly the old or the
// new content, and what the killed writer left behind does not trouble the next writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "config/config_result.h"
#include "generator/pulse_generator.h"
#include "pattern/file_io.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "soak/soak_contents.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int DEFAULT_KILLS = 50;
// Upper bound of a wait for the writer; only a hung writer comes near it.
constexpr std::chrono::milliseconds WAIT{20000};
const char* const CONFIG_NAME = "KORVENT.kcfg";
const char* const SETTINGS_NAME = "soak.ksf";

// How many times the writer is killed: KORVENT_SOAK_KILLS, else DEFAULT_KILLS.
int KillCount() {
  const char* text = std::getenv("KORVENT_SOAK_KILLS");
  if (text == nullptr || *text == '\0') {
    return DEFAULT_KILLS;
  }
  const auto kills = NumberFormat::ParseUInt32(text);
  EXPECT_TRUE(kills && *kills > 0) << "KORVENT_SOAK_KILLS=" << text;
  return kills && *kills > 0 ? static_cast<int>(*kills) : DEFAULT_KILLS;
}

// A running korvent_file_writer and the read end of the pipe it reports its saves on.
class Writer {
 public:
  Writer(const fs::path& config, const fs::path& settings) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2: " << errno;
      return;
    }
    reports_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string program = KORVENT_FILE_WRITER_PATH;
    std::string configArg = config.string();
    std::string settingsArg = settings.string();
    char* argv[] = {program.data(), configArg.data(), settingsArg.data(), nullptr};
    const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0) {
      ADD_FAILURE() << "cannot start " << program << ": " << error;
      pid_ = -1;
    }
  }

  ~Writer() {
    if (pid_ > 0) {
      Kill();
    }
    if (reports_ >= 0) {
      ::close(reports_);
    }
  }

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  pid_t Pid() const { return pid_; }

  // Waits until the writer has reported count completed saves; false when it ended or hung.
  bool WaitForSaves(int count) {
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    while (saves_ < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd wait{reports_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char buffer[64];
      const ssize_t n = ::read(reports_, buffer, sizeof buffer);
      if (n <= 0) {
        return false;  // the writer ended: a save failed
      }
      saves_ += static_cast<int>(n);
    }
    return true;
  }

  // Kills the writer and reaps it; true when SIGKILL ended it (not an exit of its own).
  bool Kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    const bool reaped = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  int reports_ = -1;
  int saves_ = 0;
};

// The id of the process that made name as a temporary file of one of the two files.
std::optional<long> TemporaryFileOwner(const std::string& name) {
  for (const std::string target : {CONFIG_NAME, SETTINGS_NAME}) {
    const std::string prefix = target + ".tmp";
    if (name.starts_with(prefix)) {
      const std::string rest = name.substr(prefix.size());
      const std::size_t dash = rest.find('-');
      if (dash != std::string::npos && dash > 0) {
        return std::stol(rest.substr(0, dash));
      }
    }
  }
  return std::nullopt;
}

// Which content the bytes are; nothing when neither.
std::optional<SoakContent> Identify(const std::string& bytes,
                                    const std::map<SoakContent, std::string>& expected) {
  for (const auto& [content, text] : expected) {
    if (bytes == text) {
      return content;
    }
  }
  return std::nullopt;
}

class CrashSoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's default configuration, then the pod number of content A or B: the expected
    // bytes of the two contents, made with the same store the writer uses.
    const std::string defaults =
        ScratchDir::Read(fs::path(KORVENT_SOURCE_DIR) / "data" / "KORVENT.config.xml");
    ASSERT_FALSE(defaults.empty());
    AppConfig store(config_, NumberFormat());
    store.WriteObfuscated(defaults);
    for (SoakContent c : {SoakContent::B, SoakContent::A}) {
      ASSERT_TRUE(SaveSoakConfig(store, c));
      configBytes_[c] = ScratchDir::Read(config_);
      settingsBytes_[c] = SoakSettingsBytes(c);
    }
    ASSERT_NE(configBytes_[SoakContent::A], configBytes_[SoakContent::B]);
    ASSERT_NE(settingsBytes_[SoakContent::A], settingsBytes_[SoakContent::B]);
    SaveSoakSettings(settings_, SoakContent::A);
  }

  // Both files load with the program's loaders and hold exactly A or B; counts what was seen.
  void ExpectOldOrNewContent() {
    const auto config = Identify(ScratchDir::Read(config_), configBytes_);
    ASSERT_TRUE(config) << "the configuration is neither A nor B";
    std::uint32_t pod = 0;
    EXPECT_EQ(AppConfig(config_, NumberFormat()).GetPodNumber(pod), APP_CFG_ERROR_NONE);
    EXPECT_EQ(pod, SoakPodNumber(*config));
    ++configSeen_[*config];

    const auto settings = Identify(ScratchDir::Read(settings_), settingsBytes_);
    ASSERT_TRUE(settings) << "the settings file is neither A nor B";
    PulseGenerator generator(nullptr, 10.0);
    const NumberFormat format;
    const SettingsFileLoad load = SettingsFile::Load(
        settings_,
        [&](pugi::xml_node node, std::string* failure) {
          return generator.ReadSettings(node, format, failure);
        },
        format);
    EXPECT_EQ(load.result, APP_CFG_ERROR_NONE) << load.failure;
    EXPECT_TRUE(load.generatorSettingsRead) << load.failure;
    EXPECT_EQ(generator.GetInternalRepeatFrequency(), SoakTriggerFrequency(*settings));
    ++settingsSeen_[*settings];
  }

  // Besides the two files the folder may hold only temporary files of the writer just killed,
  // at most one per file: the saves of each writer removed those of the writers before it.
  void ExpectOnlyTheKilledWritersTemporaryFiles(pid_t killed) {
    int temporaries = 0;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      const std::string name = entry.path().filename().string();
      if (name == CONFIG_NAME || name == SETTINGS_NAME) {
        continue;
      }
      const auto owner = TemporaryFileOwner(name);
      ASSERT_TRUE(owner) << "unexpected file " << name;
      EXPECT_EQ(*owner, killed) << "stale temporary file " << name << " was not removed";
      ++temporaries;
    }
    EXPECT_LE(temporaries, 2);
    leftovers_ += temporaries;
  }

  ScratchDir dir_;
  fs::path config_ = dir_ / CONFIG_NAME;
  fs::path settings_ = dir_ / SETTINGS_NAME;
  std::map<SoakContent, std::string> configBytes_;
  std::map<SoakContent, std::string> settingsBytes_;
  std::map<SoakContent, int> configSeen_;
  std::map<SoakContent, int> settingsSeen_;
  int leftovers_ = 0;
};

TEST_F(CrashSoakTest, FilesHoldOldOrNewContentAfterTheWriterIsKilled) {
  const int kills = KillCount();
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // At least one save of each file (they take turns), which removes the earlier writers'
  // leftovers; beyond that, which save is under way when the kill comes is left to chance.
  std::uniform_int_distribution<int> savesBeforeKill(2, 7);
  std::uniform_int_distribution<int> extraMicroseconds(0, 3000);
  const auto start = std::chrono::steady_clock::now();

  for (int kill = 0; kill < kills && !HasFatalFailure(); ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill + 1));
    Writer writer(config_, settings_);
    ASSERT_GT(writer.Pid(), 0);
    ASSERT_TRUE(writer.WaitForSaves(savesBeforeKill(random)))
        << "the writer ended or hung before its saves (a save failed?)";
    // Not synchronisation: a random moment within the next save or two is the point of the soak.
    std::this_thread::sleep_for(std::chrono::microseconds(extraMicroseconds(random)));
    const pid_t pid = writer.Pid();
    ASSERT_TRUE(writer.Kill()) << "the writer ended by itself (a save failed?)";

    ExpectOldOrNewContent();
    ExpectOnlyTheKilledWritersTemporaryFiles(pid);
  }

  // The next start saves both files as usual and removes the last writer's leftovers.
  AppConfig next(config_, NumberFormat());
  EXPECT_TRUE(SaveSoakConfig(next, SoakContent::B));
  SaveSoakSettings(settings_, SoakContent::B);
  EXPECT_EQ(dir_.EntryCount(), 2u) << "temporary files left after the next save";

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "crash soak: " << kills << " kills in " << seconds << " s; configuration A "
            << configSeen_[SoakContent::A] << ", B " << configSeen_[SoakContent::B]
            << "; settings file A " << settingsSeen_[SoakContent::A] << ", B "
            << settingsSeen_[SoakContent::B] << "; temporary files left by a kill " << leftovers_
            << "\n";
}

}  // namespace
