#include <gtest/gtest.h>

#include <fstream>

#include "config/obfuscated_text.h"
#include "generator/pulse_generator.h"
#include "korventctl_run.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "support/scratch_dir.h"

namespace {

std::string Entry(const std::string& key, const std::string& value) {
  return "<add key=\"" + key + "\" value=\"" + value + "\" />\r\n";
}

// Camera 1 and "Laser 1" (channel 2, duty cycle 0.1) enabled with two rows each.
std::string Configuration() {
  std::string entries;
  for (int n = 1; n <= 8; ++n) {
    const std::string prefix = "chn" + std::to_string(n) + "_";
    entries += Entry(prefix + "name", n % 2 == 1 ? "Camera " + std::to_string(n) : "Laser 1");
    entries += Entry(prefix + "enabled", n <= 2 ? "true" : "false");
    entries += Entry(prefix + "show_pulses", "2");
  }
  entries += Entry("chn2_dc", "0.1");
  return "<configuration><appSettings>\r\n" + entries + "</appSettings></configuration>";
}

class CheckCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("KORVENT.kcfg", ScrambleText(Configuration()));
    PulsePattern::ResetChannelTables();
  }
  void TearDown() override { PulsePattern::ResetChannelTables(); }

  // A settings file of laser 1 low 10 µs, high 10 µs, normal speed, internal sync, until
  // stopped at `frequency`.
  std::filesystem::path SettingsFile(double frequency) {
    PulseGenerator generator(nullptr, 10.0);
    generator.SetInternalRepeatFreq(frequency);
    auto pattern = PulsePattern::CreateDefault(8);
    pattern.SetPulseTime(1, 0, 10.0);
    pattern.SetPulseTime(1, 1, 10.0);
    const auto path = dir_ / "run.ksf";
    SettingsFile::Save(
        path, pattern, [&](pugi::xml_node node) { generator.WriteSettings(node, format_); },
        format_);
    return path;
  }

  KorventctlRun Check(const std::filesystem::path& file) {
    return RunKorventctlWith(
        {"check", file.string(), "--config", (dir_ / "KORVENT.kcfg").string()});
  }

  ScratchDir dir_;
  const NumberFormat format_ = NumberFormat::Current();
};

TEST_F(CheckCommandTest, AcceptedRunPrintsItsBuffer) {
  const KorventctlRun run = Check(SettingsFile(1000));
  EXPECT_EQ(run.code, 0) << run.err;
  const std::string expectedStart =
      "result: OK\n"
      "remote-code: 0\n"
      "run-mode: 2 (USBTrigger_ModeIntInfinite)\n"
      "frequency: 1000\n"
      "count: 0\n"
      "cooling: 0\n"
      "buffer: 02 00 00 00 00 01 E8 03 00 00 00 00 00 00 00 00 00 00 ";
  EXPECT_EQ(run.out.substr(0, expectedStart.size()), expectedStart) << run.out;
  // Channel 2's slots (10 000 ns twice) start at offset 58.
  EXPECT_NE(run.out.find("10 27 00 00 10 27 00 00"), std::string::npos) << run.out;
}

TEST_F(CheckCommandTest, RefusedRunPrintsCodeChannelLimitAndMessage) {
  const KorventctlRun run = Check(SettingsFile(20000));
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(run.out,
            "result: DC channel=2 limit=10000\n"
            "title: Safety check failed: dc.\n"
            "message: Laser duty cycle on channel \"Laser 1\" is too high. Maximum repeat "
            "frequency is 10000 Hz.\n"
            "remote-code: 8\n");
}

TEST_F(CheckCommandTest, EmptyPatternHasNoChannelNorLimit) {
  PulseGenerator generator(nullptr, 10.0);
  const auto path = dir_ / "empty.ksf";
  SettingsFile::Save(
      path, PulsePattern::CreateDefault(8),
      [&](pugi::xml_node node) { generator.WriteSettings(node, format_); }, format_);
  const KorventctlRun empty = Check(path);
  EXPECT_EQ(empty.code, 1);
  EXPECT_EQ(empty.out,
            "result: BUFFER_EMPTY\n"
            "title: Empty signal buffer.\n"
            "message: The signal cannot be generated, since the buffer length is zero.\n"
            "  Try adding some pulse patterns to channels.\n"
            "remote-code: 9\n");
}

TEST_F(CheckCommandTest, FilesThatCannotBeLoaded) {
  const KorventctlRun missing = Check(dir_ / "missing.ksf");
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out, "remote-code: 3\n");
  EXPECT_NE(missing.err.find("cannot be opened"), std::string::npos) << missing.err;

  dir_.Write("broken.ksf", "<KorventSettings><unclosed>");
  const KorventctlRun broken = Check(dir_ / "broken.ksf");
  EXPECT_EQ(broken.code, 2);
  EXPECT_EQ(broken.out, "remote-code: 4\n");

  EXPECT_EQ(RunKorventctlWith({"check"}).code, 2);
}

}  // namespace
