// The real KORVENT program, started unattended on the simulated unit with remote mode switched
// on from the environment, driven by `korventctl remote` as a client computer would.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <array>
#include <asio.hpp>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "black_box_support.h"
#include "controlunit/frame.h"
#include "controlunit/pod_codes.h"
#include "generator/pulse_generator.h"
#include "gui_test_support.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "remote/remote_client.h"
#include "remote/remote_codes.h"
#include "support/pattern_builders.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class BlackBoxRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path binary(KORVENT_BINARY_PATH);
    program_ = dir_ / "KORVENT";
    fs::copy_file(binary, program_);
    runtime_ = dir_ / "runtime";
    fs::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    // The shipped configuration with a free remote port.
    port_ = FreePort();
    config_ = dir_ / "KORVENT.kcfg";
    ASSERT_EQ(WriteConfigWithPort(ctl_, port_, config_), "");
    WriteSettingsFiles();
  }

  void TearDown() override {
    if (program_process_.state() != QProcess::NotRunning) {
      program_process_.kill();
      program_process_.waitForFinished();
    }
  }

  // good.ksf passes Set; too-hot.ksf breaks laser 1's duty-cycle limit.
  void WriteSettingsFiles() {
    const NumberFormat format = NumberFormat::Current();
    PulseGenerator generator(nullptr, 10.0);
    PulsePattern pattern = PulsePattern::CreateDefault(8);
    for (std::uint32_t c = 0; c < 4; ++c) {
      SetChannelDurations(pattern, c, {1.0, c == 0 ? 3.5 : 1.0});
    }
    const auto writer = [&](pugi::xml_node node) { generator.WriteSettings(node, format); };
    good_ = dir_ / "good.ksf";
    SettingsFile::Save(good_, pattern, writer, format);
    SetChannelDurations(pattern, 1, {1.0, 10.0});
    generator.SetInternalRepeatFreq(1000.0);
    tooHot_ = dir_ / "too-hot.ksf";
    SettingsFile::Save(tooHot_, pattern, writer, format);
  }

  // Starts KORVENT on the in-process simulated unit, or on the link that linkEnv names.
  void StartProgram(const std::map<QString, QString>& linkEnv = {{"KORVENT_USB", "simulated"}}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVENT_UNATTENDED", "1");
    for (const auto& [name, value] : linkEnv) {
      env.insert(name, value);
    }
    env.insert("KORVENT_REMOTE_MODE", "on");
    env.insert("KORVENT_MESSAGE_LOG", QString::fromStdString((dir_ / "messages.log").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program_process_.setProcessEnvironment(env);
    program_process_.setWorkingDirectory(QString::fromStdString(dir_.Path().string()));
    program_process_.start(QString::fromStdString(program_.string()), {});
    ASSERT_TRUE(program_process_.waitForStarted(10000));
    // Remote mode is on once the port answers.
    ASSERT_TRUE(WaitUntil(
        [this] {
          RemoteClient probe;
          return probe.Connect("127.0.0.1", port_, 200ms).empty();
        },
        60s))
        << Messages();
  }

  ToolRun Remote(const QStringList& commands) {
    QStringList args = {"remote", "--port", QString::number(port_), "--timeout", "60"};
    args += commands;
    return RunTool(ctl_, args);
  }

  std::string Messages() const { return ScratchDir::Read(dir_ / "messages.log"); }
  std::string UserLog() const { return ScratchDir::Read(dir_ / "log.txt"); }

  ScratchDir dir_;
  fs::path program_;
  fs::path runtime_;
  fs::path config_;
  fs::path good_;
  fs::path tooHot_;
  std::uint16_t port_ = 0;
  QString ctl_ = QStringLiteral(KORVENTCTL_BINARY_PATH);
  QProcess program_process_;
};

TEST_F(BlackBoxRemoteTest, LoadStartStopRefusalReconnectAndSigterm) {
  // The payload the unit must receive for good.ksf, as Set builds it.
  const ToolRun check = RunTool(ctl_, {"check", QString::fromStdString(good_.string()), "--config",
                                       QString::fromStdString(config_.string())});
  ASSERT_EQ(check.exitCode, 0) << check.out;
  const auto bufferAt = check.out.find("buffer: ");
  ASSERT_NE(bufferAt, std::string::npos);
  std::string payload = check.out.substr(bufferAt + 8);
  payload = payload.substr(0, payload.find('\n'));
  ASSERT_GT(payload.size(), 300U);

  StartProgram();

  ToolRun run = Remote({"load", QString::fromStdString(good_.string())});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("REMOTE_ERROR_NONE (0)"), std::string::npos) << run.out;
  EXPECT_NE(Messages().find(payload), std::string::npos) << "data packet not seen";

  run = Remote({"start"});
  EXPECT_NE(run.out.find("REMOTE_ERROR_NONE (0)"), std::string::npos) << run.out;
  // The window writes the entry once it hears of the run, after the reply may have left.
  EXPECT_TRUE(WaitUntil([&] { return CountOf(UserLog(), "Log Entry: ") == 1; }, 20s)) << UserLog();
  run = Remote({"stop"});
  EXPECT_NE(run.out.find("REMOTE_ERROR_NONE (0)"), std::string::npos) << run.out;

  run = Remote({"load", QString::fromStdString(tooHot_.string()), "start"});
  EXPECT_NE(run.out.find("REMOTE_ERROR_FREQ (8)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("REMOTE_ERROR_STATE (5)"), std::string::npos) << run.out;
  EXPECT_EQ(CountOf(UserLog(), "Log Entry: "), 1);  // nothing ran

  // A connection cut in the middle of a request, then a new client.
  {
    RemoteClient cut;
    ASSERT_TRUE(cut.Connect("127.0.0.1", port_, 10s).empty());
    const std::vector<std::uint8_t> half = {LOAD, 40, 0};
    ASSERT_TRUE(cut.Send(half, 10s).empty());
    cut.Close();
  }
  run = Remote({"load", QString::fromStdString(good_.string()), "start"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  // The window writes the entry once it hears of the run, after the reply may have left.
  EXPECT_TRUE(WaitUntil([&] { return CountOf(UserLog(), "Log Entry: ") == 2; }, 20s)) << UserLog();

  // Closing while generating: the closing sequence runs and the program ends with 0.
  program_process_.terminate();
  ASSERT_TRUE(program_process_.waitForFinished(10000)) << Messages();
  EXPECT_EQ(program_process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_process_.exitCode(), 0);
}

// The data frames written to the unit so far, in the order of the trace.
std::vector<std::string> DataFramesIn(const std::string& trace) {
  std::vector<std::string> frames;
  const std::string written = "W 5A " + HexBytes(std::array<std::uint8_t, 1>{PACKET_TYPE_DATA});
  std::size_t at = 0;
  while ((at = trace.find(written, at)) != std::string::npos) {
    const std::size_t end = trace.find('\n', at);
    frames.push_back(trace.substr(at, end - at));
    at = end;
  }
  return frames;
}

// A settings file holding values the window's boxes cannot show (a stop-after count of 0, a
// laser power above its configured maximum and one below zero): the unit gets the values the
// window shows, the same data packet as the file with those values held.
TEST_F(BlackBoxRemoteTest, AFileWithValuesOutsideTheBoxesSendsWhatTheWindowShows) {
  const ToolRun limit = RunTool(ctl_, {"config", "set", "voltage1_max", "80", "--config",
                                       QString::fromStdString(config_.string())});
  ASSERT_EQ(limit.exitCode, 0) << limit.out;
  const std::string good = ScratchDir::Read(good_);
  const auto variant = [&good](const std::string& stopAfter, const std::string& voltages) {
    std::string text = good;
    const std::string internal = "<Internal Mode=\"";
    const auto mode = text.find(internal) + internal.size();
    text.replace(mode, text.find('"', mode) - mode, "Repeat");
    const auto count = text.find("StopAfter=\"", mode) + 11;
    text.replace(count, text.find('"', count) - count, stopAfter);
    const auto table = text.find("<Voltages><![CDATA[") + 19;
    text.replace(table, text.find("]]>", table) - table, "\n" + voltages + "\n");
    return text;
  };
  const fs::path outside = dir_ / "outside.ksf";
  const fs::path held = dir_ / "held.ksf";
  dir_.Write("outside.ksf", variant("0", "95\t-1\t0\t0"));
  dir_.Write("held.ksf", variant("1", "80\t1\t1\t1"));

  const fs::path trace = dir_ / "frames.trace";
  StartProgram({{"KORVENT_USB", "simulated"},
                {"KORVENT_USB_TRACE", QString::fromStdString(trace.string())}});
  ToolRun run = Remote({"load", QString::fromStdString(outside.string())});
  EXPECT_NE(run.out.find("REMOTE_ERROR_NONE (0)"), std::string::npos) << run.out;
  const std::vector<std::string> first = DataFramesIn(ScratchDir::Read(trace));
  ASSERT_FALSE(first.empty()) << ScratchDir::Read(trace);
  run = Remote({"load", QString::fromStdString(held.string())});
  EXPECT_NE(run.out.find("REMOTE_ERROR_NONE (0)"), std::string::npos) << run.out;
  const std::vector<std::string> both = DataFramesIn(ScratchDir::Read(trace));
  ASSERT_GT(both.size(), first.size());
  EXPECT_EQ(first.back(), both.back()) << "the unit got other values than the window shows";
  EXPECT_NE(Messages().find("held to"), std::string::npos) << Messages();
}

// The way a lab PC reaches the unit: the serial backend on a terminal that `korventctl
// unit-sim` serves, found through KORVENT_SERIAL_PORTS.
TEST_F(BlackBoxRemoteTest, SetsRunsAndStopsAPatternThroughTheSerialBackend) {
  const fs::path link = dir_ / "unit";
  QProcess unit;
  unit.start(ctl_, {"unit-sim", "--link", QString::fromStdString(link.string())});
  ASSERT_TRUE(unit.waitForStarted(10000));
  std::string unitOutput;
  ASSERT_TRUE(WaitUntil(
      [&] {
        unitOutput += unit.readAllStandardOutput().toStdString();
        return unitOutput.find("pty ") != std::string::npos && fs::exists(link);
      },
      20s))
      << unitOutput;

  const fs::path trace = dir_ / "frames.trace";
  StartProgram({{"KORVENT_USB", "serial"},
                {"KORVENT_SERIAL_PORTS", QString::fromStdString(link.string())},
                {"KORVENT_USB_TRACE", QString::fromStdString(trace.string())}});
  EXPECT_NE(Messages().find("USB backend: "), std::string::npos) << Messages();
  EXPECT_NE(Messages().find("KORVENT_USB=serial"), std::string::npos) << Messages();

  const auto written = [&trace](std::uint8_t command) {
    const std::array<std::uint8_t, 5> payload = CommandPayload(command, 0);
    const std::string frame = "W " + HexBytes(EncodeFrame(PACKET_TYPE_COMMAND, payload));
    return CountOf(ScratchDir::Read(trace), frame);
  };
  ToolRun run = Remote({"load", QString::fromStdString(good_.string()), "start"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(CountOf(run.out, "REMOTE_ERROR_NONE (0)"), 2) << run.out;
  ASSERT_TRUE(WaitUntil([&] { return written(POD_CMD_ENTER_ACTIVE) == 1; }, 20s))
      << ScratchDir::Read(trace);
  // The window writes the entry once it hears of the run, after the reply may have left.
  EXPECT_TRUE(WaitUntil([&] { return CountOf(UserLog(), "Log Entry: ") == 1; }, 20s)) << UserLog();

  run = Remote({"stop"});
  EXPECT_NE(run.out.find("REMOTE_ERROR_NONE (0)"), std::string::npos) << run.out;
  ASSERT_TRUE(WaitUntil([&] { return written(POD_CMD_EXIT_ACTIVE) >= 1; }, 20s))
      << ScratchDir::Read(trace);
  // Every request gets its reply back through the terminal (the last one may still be on its
  // way, and the poller goes on asking).
  EXPECT_TRUE(WaitUntil(
      [&trace] {
        const std::string frames = ScratchDir::Read(trace);
        return CountOf(frames, "R 5A ") == CountOf(frames, "W 5A ");
      },
      20s))
      << ScratchDir::Read(trace);

  program_process_.terminate();
  ASSERT_TRUE(program_process_.waitForFinished(10000)) << Messages();
  EXPECT_EQ(program_process_.exitCode(), 0);
  unit.terminate();
  ASSERT_TRUE(unit.waitForFinished(10000));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

}  // namespace
