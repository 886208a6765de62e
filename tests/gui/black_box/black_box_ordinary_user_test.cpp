// The real KORVENT program started as an installed program is: its folder and its configuration
// read-only, a home of its own, the simulated unit, driven over remote control. Run by the CTest
// entry ReadOnlyInstallTest.AsAnOrdinaryUser with the privileges of the user nobody.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <string>

#include "black_box_support.h"
#include "generator/pulse_generator.h"
#include "gui_test_support.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "remote/remote_client.h"
#include "support/pattern_builders.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class BlackBoxOrdinaryUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_);
    fs::copy_file(KORVENT_BINARY_PATH, program_ / "KORVENT");
    port_ = FreePort();
    ASSERT_EQ(WriteConfigWithPort(ctl_, port_, program_ / "KORVENT.kcfg"), "");
    // As installed: nobody but the administrator may change the program's folder or its file.
    fs::permissions(program_ / "KORVENT.kcfg", fs::perms(0444));
    fs::permissions(program_, fs::perms(0555));
    installed_ = ScratchDir::Read(program_ / "KORVENT.kcfg");
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms(0700));

    const NumberFormat format = NumberFormat::Current();
    PulseGenerator generator(nullptr, 10.0);
    PulsePattern pattern = PulsePattern::CreateDefault(8);
    for (std::uint32_t c = 0; c < 4; ++c) {
      SetChannelDurations(pattern, c, {1.0, 1.0});
    }
    SettingsFile::Save(
        good_, pattern, [&](pugi::xml_node node) { generator.WriteSettings(node, format); },
        format);
  }

  void TearDown() override {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
    // So that the scratch folder can be removed by an ordinary user too.
    std::error_code ec;
    fs::permissions(program_, fs::perms(0755), ec);
  }

  // One start of the program: LOAD and START over remote control, then SIGTERM. The message
  // window's lines of that start.
  std::string RunOnce(const std::string& name) {
    const fs::path messages = dir_ / (name + ".log");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
      env.remove(variable);
    }
    env.insert("HOME", QString::fromStdString(home_.string()));
    env.insert("KORVENT_USB", "simulated");
    env.insert("KORVENT_UNATTENDED", "1");
    env.insert("KORVENT_REMOTE_MODE", "on");
    env.insert("KORVENT_MESSAGE_LOG", QString::fromStdString(messages.string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(QString::fromStdString(home_.string()));
    process_.start(QString::fromStdString((program_ / "KORVENT").string()), {});
    EXPECT_TRUE(process_.waitForStarted(10000));
    EXPECT_TRUE(WaitUntil(
        [this] {
          RemoteClient probe;
          return probe.Connect("127.0.0.1", port_, 200ms).empty();
        },
        60s));
    const ToolRun run =
        RunTool(ctl_, {"remote", "--port", QString::number(port_), "--timeout", "60", "load",
                       QString::fromStdString(good_.string()), "start", "stop"});
    EXPECT_EQ(CountOf(run.out, "REMOTE_ERROR_NONE (0)"), 3) << run.out;
    process_.terminate();
    EXPECT_TRUE(process_.waitForFinished(30000));
    EXPECT_EQ(process_.exitCode(), 0);
    return ScratchDir::Read(messages);
  }

  ScratchDir dir_;
  fs::path program_ = dir_ / "program";
  fs::path home_ = dir_.Path();
  fs::path runtime_ = dir_ / "runtime";
  fs::path good_ = dir_ / "good.ksf";
  fs::path userLog_ = dir_ / ".local/state/korvent/log.txt";
  std::string installed_;
  std::uint16_t port_ = 0;
  QString ctl_ = QStringLiteral(KORVENTCTL_BINARY_PATH);
  QProcess process_;
};

TEST_F(BlackBoxOrdinaryUserTest, ReadOnlyInstallationLogsEveryRunInTheUsersStateFolder) {
  for (int start = 1; start <= 2; ++start) {
    const std::string messages = RunOnce("start" + std::to_string(start));
    // The update the configuration lacks is not attempted again and again: one line says why.
    EXPECT_EQ(CountOf(messages, "upgrade:"), 0) << messages;
    EXPECT_EQ(CountOf(messages, "is read-only for this user"), 1) << messages;
    EXPECT_NE(messages.find("The update for version 5.1.0006 is not stored"), std::string::npos);
    EXPECT_NE(messages.find("The default user log " + program_.string() +
                            "/log.txt cannot be written (Permission denied); runs are logged in " +
                            userLog_.string()),
              std::string::npos)
        << messages;
    EXPECT_EQ(CountOf(ScratchDir::Read(userLog_), "Log Entry: "), start);
  }
  EXPECT_EQ(ScratchDir::Read(program_ / "KORVENT.kcfg"), installed_);
  EXPECT_FALSE(fs::exists(program_ / "log.txt"));

  // Nowhere to write the entry: the run is reported, not lost in silence.
  fs::remove(userLog_);
  fs::create_directories(userLog_);
  const std::string messages = RunOnce("start3");
  EXPECT_NE(messages.find("User log: the entry of this run cannot be written to " +
                          userLog_.string() + " (not a regular file); this run is not logged"),
            std::string::npos)
      << messages;
}

}  // namespace
