#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "config/obfuscated_text.h"
#include "generator/pulse_generator.h"
#include "korventctl_run.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "support/pattern_builders.h"
#include "support/scratch_dir.h"

namespace {

std::string Entry(const std::string& key, const std::string& value) {
  return "<add key=\"" + key + "\" value=\"" + value + "\" />\r\n";
}

// Camera 1 and "Laser 1" (channel 2, duty cycle 0.1) enabled with two rows each. A key is read
// from its first entry, so `overrides` (put in front) replace these values.
std::string Configuration(const std::string& overrides = "") {
  std::string entries = overrides;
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
    return SettingsFileWith({10, 10},
                            [&](PulseGenerator& g) { g.SetInternalRepeatFreq(frequency); });
  }

  // A settings file of the default pattern with laser 1's (channel index 1) durations and the
  // generator as `setUp` leaves it.
  std::filesystem::path SettingsFileWith(const std::vector<double>& laserDurations,
                                         const std::function<void(PulseGenerator&)>& setUp) {
    auto pattern = PulsePattern::CreateDefault(8);
    SetChannelDurations(pattern, 1, laserDurations);
    return SettingsFileOf(pattern, setUp);
  }

  // A settings file of the pattern and the generator as `setUp` leaves it.
  std::filesystem::path SettingsFileOf(const PulsePattern& pattern,
                                       const std::function<void(PulseGenerator&)>& setUp) {
    PulseGenerator generator(nullptr, 10.0);
    setUp(generator);
    const auto path = dir_ / "case.ksf";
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

// An accepted run until stopped of laser 1 low 10 µs, high 10 µs: the lines before the buffer
// and the buffer's first bytes, up to the repeat frequency.
void ExpectAcceptedInfiniteRun(const KorventctlRun& run, const std::string& frequency,
                               const std::string& frequencyBytes, const std::string& voltageBytes) {
  EXPECT_EQ(run.code, 0) << run.err;
  const std::string expectedStart =
      "result: OK\n"
      "remote-code: 0\n"
      "run-mode: 2 (USBTrigger_ModeIntInfinite)\n"
      "frequency: " +
      frequency +
      "\n"
      "count: 0\n"
      "cooling: 0\n"
      "buffer: 02 " +
      voltageBytes + "01 " + frequencyBytes;
  EXPECT_EQ(run.out.substr(0, expectedStart.size()), expectedStart) << run.out;
  // Channel 2's slots (10 000 ns twice) start at offset 58.
  EXPECT_NE(run.out.find("10 27 00 00 10 27 00 00"), std::string::npos) << run.out;
}

TEST_F(CheckCommandTest, AcceptedRunPrintsItsBuffer) {
  // A settings file's laser power slots (0 here) are held to 1, what the boxes can show.
  ExpectAcceptedInfiniteRun(Check(SettingsFile(1000)), "1000",
                            "E8 03 00 00 00 00 00 00 00 00 00 00 ", "01 01 01 01 ");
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

// One refusal per code: what the operator is told and what a remote client gets.
struct RefusalCase {
  const char* name;
  std::string configOverrides;
  std::vector<double> laserDurations;
  std::function<void(PulseGenerator&)> setUp;
  std::string expected;
};

void InternalRepeat(PulseGenerator& g, std::uint32_t stopAfter) {
  g.SetIntTriggerMode(IntTriggerModeRepeat);
  g.SetInternalRepeatStopAfter(stopAfter);
}

void HighSpeedFixed(PulseGenerator& g, double frequency) {
  g.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
  g.SetFrequencyHighSpeedEnabled(true);
  g.SetFrequencyHighSpeed(frequency);
}

TEST_F(CheckCommandTest, EveryRefusalPrintsItsMessageAndRemoteCode) {
  const std::string tmTc = Entry("chn2_tc", "15") + Entry("chn2_tm", "8");
  const std::string fourRows = Entry("chn2_show_pulses", "4");
  const std::string burst = Entry("chn2_hs_total_tm", "1000");
  const std::vector<RefusalCase> cases = {
      {"tm/tc within one sequence",
       tmTc,
       {10, 10},
       [](PulseGenerator& g) { g.SetInternalRepeatFreq(1000); },
       "result: ACTIVE_TIME_EXC channel=2\n"
       "title: Safety check failed: tm/tc.\n"
       "message: Laser active time on channel \"Laser 1\" during control time interval is too "
       "high.\n"
       "remote-code: 6\n"},
      {"burst above the total active time",
       Entry("chn2_hs_absolute_dc", "0.5") + burst,
       {10, 10},
       [](PulseGenerator& g) { HighSpeedFixed(g, 20000); },
       "result: HS_ACTIVE_TIME_EXC channel=2 limit=1000\n"
       "title: Safety check failed: ttm.\n"
       "message: Total laser active time on channel \"Laser 1\" is too high for this duty "
       "cycle. Ttm limit is 1000.\n"
       "remote-code: 6\n"},
      {"burst above the absolute duty cycle",
       Entry("chn2_hs_absolute_dc", "0.15") + burst,
       {10, 10},
       [](PulseGenerator& g) { HighSpeedFixed(g, 20000); },
       "result: HS_DC channel=2 limit=15000\n"
       "title: Safety check failed: hsdcm.\n"
       "message: Laser duty cycle on channel \"Laser 1\" is too high. Maximum repeat frequency "
       "is 15000 Hz.\n"
       "remote-code: 8\n"},
      {"fixed frequency above the sequence",
       "",
       {10, 10},
       [](PulseGenerator& g) { HighSpeedFixed(g, 100000); },
       "result: HS_FREQ channel=2 limit=50000\n"
       "title: Safety check failed: hsfreq.\n"
       "message: The sequence on channel \"Laser 1\" limits repeat frequency to 50000 Hz.\n"
       "remote-code: 8\n"},
      {"gap below 50 ns",
       Entry("chn2_dc", "-1"),
       {9.97, 10},
       [](PulseGenerator& g) { g.SetInternalRepeatFreq(50000); },
       "result: HW_BUG_50NS channel=2 limit=20\n"
       "title: Safety check failed\n"
       "message: T of channel \"Laser 1\" is too long. T should be at least 50ns shorter than "
       "T of repeat frequency (T=20us).\n"
       "remote-code: 6\n"},
      {"20 ns pulse on the first laser",
       "",
       {10, 0.02},
       [](PulseGenerator&) {},
       "result: HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS channel=2 limit=0.02\n"
       "title: Laser 1 pulse pattern check failed\n"
       "message: Laser 1 does not currently support 20 ns pulse duration.\n"
       "  Please, use other pulse duration or other laser channel (if available).\n"
       "remote-code: 11\n"},
      {"zero between two pulses",
       Entry("chn2_show_pulses", "3"),
       {5, 0, 5},
       [](PulseGenerator&) {},
       "result: MIDDLE_STATE_TIME_ZERO channel=2\n"
       "title: Pulse pattern check failed\n"
       "message: Error: Channel Laser 1: Pulses of zero duration are not supported between two\n"
       "  pulses of nonzero duration.\n"
       "remote-code: 11\n"},
      {"empty first high slot",
       fourRows,
       {0, 0, 3, 4},
       [](PulseGenerator&) {},
       "result: FIRST_1_STATE_TIME_ZERO channel=2\n"
       "title: Pulse pattern check failed\n"
       "message: Channel: Laser 1\n"
       "  Error: First 1-state must be nonzero.\n"
       "remote-code: 11\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("KORVENT.kcfg", ScrambleText(Configuration(c.configOverrides)));
    const KorventctlRun run = Check(SettingsFileWith(c.laserDurations, c.setUp));
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.out, c.expected);
  }
}

// Without a channel record the main window's panel keeps its first label, "C " and the index.
TEST_F(CheckCommandTest, ChannelWithoutARecordIsNamedAsItsPanel) {
  dir_.Write("KORVENT.kcfg",
             ScrambleText("<configuration><appSettings>\r\n</appSettings></configuration>"));
  const KorventctlRun run = Check(SettingsFileWith({10, 0.02}, [](PulseGenerator&) {}));
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(run.out,
            "result: HW_BUG_LASER_1_DOES_NOT_SUPPORT_20NS channel=2 limit=0.02\n"
            "title: C 1 pulse pattern check failed\n"
            "message: C 1 does not currently support 20 ns pulse duration.\n"
            "  Please, use other pulse duration or other laser channel (if available).\n"
            "remote-code: 11\n");
}

// The main window shows every channel with as many rows as the channel with the most: camera
// 1's rows 3 and 4 count although its own record asks for 2.
TEST_F(CheckCommandTest, EveryChannelShowsTheRowsOfTheChannelWithTheMost) {
  dir_.Write("KORVENT.kcfg", ScrambleText(Configuration(Entry("chn2_show_pulses", "4"))));
  auto pattern = PulsePattern::CreateDefault(8);
  SetChannelDurations(pattern, 0, {0, 5, 0, 5});
  SetChannelDurations(pattern, 1, {10, 10});
  const KorventctlRun run = Check(SettingsFileOf(pattern, [](PulseGenerator&) {}));
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "result: MIDDLE_STATE_TIME_ZERO channel=1");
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

// The remote form of loading answers a structural fault as a missing file, a pulse table it
// cannot read as a format error.
TEST_F(CheckCommandTest, FileThatDoesNotLoadGetsTheRemoteLoadCode) {
  struct LoadCase {
    const char* name;
    std::string text;
    std::string remoteCode;
  };
  const std::vector<LoadCase> cases = {
      {"no KorventSettings element", "<Other><PulsePattern/></Other>", "3"},
      {"no PulsePattern element", "<KorventSettings><SignalGeneratorControl/></KorventSettings>",
       "3"},
      {"pulse table not in CDATA",
       "<KorventSettings><PulsePattern>text</PulsePattern></KorventSettings>", "3"},
      {"two blanks in a pulse",
       "<KorventSettings><PulsePattern><![CDATA[\r\n0  10 1]]></PulsePattern></KorventSettings>",
       "4"},
      {"text without the pattern marker", "Pattern\r\n0 10 1\t1 10 1\r\n", "4"},
      {"laser's high row marked low",
       "<KorventSettings><PulsePattern><![CDATA[\r\n0 10 1\t1 10 1\r\n1 0.01 1\t0 1000 1]]>"
       "</PulsePattern></KorventSettings>",
       "4"},
      {"old file with a row the unit sends otherwise", "Pattern 2888176542\r\n1 10 1\r\n", "4"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const KorventctlRun run = Check(dir_.Write("case.ksf", c.text));
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "remote-code: " + c.remoteCode + "\n");
    EXPECT_NE(run.err.find("not a valid settings file"), std::string::npos) << run.err;
  }
  const KorventctlRun noFolder = Check(dir_ / "missing" / "run.ksf");
  EXPECT_EQ(noFolder.code, 2);
  EXPECT_EQ(noFolder.out, "remote-code: 3\n");
}

// A file's burst longer than the installation allows (10 s here) and a trigger delay above the
// box's 1 000 000 µs are held to those bounds on reading: the buffer carries what the window
// would show.
TEST_F(CheckCommandTest, BurstAndTriggerDelayAreHeldToTheirBounds) {
  auto text = ScratchDir::Read(
      SettingsFileWith({10, 10}, [](PulseGenerator& g) { HighSpeedFixed(g, 1000); }));
  const auto setAttribute = [&text](const std::string& name, const std::string& value) {
    const std::size_t start = text.find(name + "=\"") + name.size() + 2;
    text.replace(start, text.find('"', start) - start, value);
  };
  setAttribute("RepeatFor", "100");
  setAttribute("TriggerDelay", "2000000");
  const KorventctlRun run = Check(dir_.Write("long.ksf", text));
  EXPECT_EQ(run.code, 0) << run.err;
  // 10 s of 1000 sequences a second; 10^9 ns = 3B 9A CA 00 at offset 14.
  EXPECT_NE(run.out.find("count: 10000\n"), std::string::npos) << run.out;
  const std::size_t buffer = run.out.find("buffer: ") + 8;
  EXPECT_EQ(run.out.substr(buffer + 14 * 3, 12), "00 CA 9A 3B ") << run.out;
}

// An old file has no laser power: the slots keep what the power boxes hold, at least 1.
TEST_F(CheckCommandTest, OldPatternFileIsCheckedWithTheDefaultSettings) {
  ExpectAcceptedInfiniteRun(
      Check(dir_.Write("old.txt", "Pattern 2888176542\r\n0 0 1\t1 0 1\r\n0 10 1\t1 10 1\r\n")), "1",
      "01 00 00 00 ", "01 01 01 01 ");
}

// Set sends what the power boxes hold: a slot under voltage control at most its configured
// maximum (95 in the file, 80 configured); a slot without control keeps the file's value.
TEST_F(CheckCommandTest, LaserPowerIsHeldToTheConfiguredMaximum) {
  dir_.Write("KORVENT.kcfg", ScrambleText(Configuration(Entry("voltage1_enabled", "true") +
                                                        Entry("voltage1_max", "80") +
                                                        Entry("voltage2_max", "80"))));
  PulsePattern::SetVoltage(0, 95);
  PulsePattern::SetVoltage(1, 95);
  ExpectAcceptedInfiniteRun(Check(SettingsFile(1000)), "1000",
                            "E8 03 00 00 00 00 00 00 00 00 00 00 ", "50 5F 01 01 ");
}

// A stop-after count of 0 is held to 1, what the box can show: the run is one sequence, so the
// pattern whose active time only overflows across the wrap into the next sequence passes.
TEST_F(CheckCommandTest, AStopAfterCountOfZeroIsHeldToOne) {
  dir_.Write("KORVENT.kcfg",
             ScrambleText(Configuration(Entry("chn2_tc", "15") + Entry("chn2_tm", "8") +
                                        Entry("chn2_show_pulses", "4"))));
  const KorventctlRun run =
      Check(SettingsFileWith({0, 5, 10, 5}, [](PulseGenerator& g) { InternalRepeat(g, 0); }));
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("run-mode: 1 (USBTrigger_ModeIntRepeat)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("count: 1\n"), std::string::npos) << run.out;
}

}  // namespace
