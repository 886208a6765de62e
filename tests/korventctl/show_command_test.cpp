/*
 * Writes a configuration and a settings file into a scratch folder, runs korventctl show on them
 * and checks single lines of the report. The settings are saved with the program's own
 * SettingsFile and PulseGenerator, and the damaged files are made by editing that saved text. The
 * configuration supplies names, enabled flags and the duty cycle, the settings file the pulse
 * times, and the frequency limits need both. Channel tables are shared between tests and are reset
 * before and after each one.
 */
#include <gtest/gtest.h>

#include "config/obfuscated_text.h"
#include "generator/pulse_generator.h"
#include "korventctl_run.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "support/scratch_dir.h"

namespace {

// Key and value are inserted without XML escaping, so they may not contain quotes, & or <. Tests
// also use the result as search text, which works because Configuration builds its entries with
// this function.
std::string Entry(const std::string& key, const std::string& value) {
  return "<add key=\"" + key + "\" value=\"" + value + "\" />\r\n";
}

// An installation with camera 1 and laser 2 (duty cycle 0.1) and camera 3 enabled.
std::string Configuration() {
  std::string entries;
  for (int n = 1; n <= 8; ++n) {
    const std::string prefix = "chn" + std::to_string(n) + "_";
    entries += Entry(prefix + "name", n % 2 == 1 ? "Camera " + std::to_string(n) : "Laser");
    entries += Entry(prefix + "enabled", n <= 3 ? "true" : "false");
  }
  entries += Entry("chn2_dc", "0.1");
  return "<configuration><appSettings>\r\n" + entries + "</appSettings></configuration>";
}

// The reset on both sides matters because ResetChannelTables is called without an object: what one
// test loads would otherwise reach the next.
class ShowCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("KORVENT.kcfg", ScrambleText(Configuration()));
    PulsePattern::ResetChannelTables();
  }
  void TearDown() override { PulsePattern::ResetChannelTables(); }

  // A settings file: low 10 µs, high 10 µs on channels 1 and 2, the rest zero.
  std::filesystem::path SettingsFileWith(const PulseGenerator& generator) {
    auto pattern = PulsePattern::CreateDefault(8);
    for (std::uint32_t c = 0; c < 2; ++c) {
      pattern.SetPulseTime(c, 0, 10.0);
      pattern.SetPulseTime(c, 1, 10.0);
    }
    const auto path = dir_ / "run.ksf";
    // The callback adds the generator's section to the same document as the pattern, so that one
    // file holds both.
    SettingsFile::Save(
        path, pattern, [&](pugi::xml_node node) { generator.WriteSettings(node, format_); },
        format_);
    return path;
  }

  KorventctlRun Show(const std::filesystem::path& file) {
    return RunKorventctlWith({"show", file.string(), "--config", (dir_ / "KORVENT.kcfg").string()});
  }

  // The line is searched with a line end on both sides, so a longer line that merely contains it
  // does not match. The very first line of the output cannot be found this way, as no line end
  // precedes it.
  static void ExpectLine(const std::string& out, const std::string& line) {
    EXPECT_NE(out.find("\n" + line + "\n"), std::string::npos) << "no line '" << line << "' in\n"
                                                               << out;
  }

  ScratchDir dir_;
  const NumberFormat format_ = NumberFormat::Current();
};

TEST_F(ShowCommandTest, ShowsTheGeneratorAndTheEnabledChannels) {
  PulseGenerator generator(nullptr, 10.0);
  generator.SetIntTriggerMode(IntTriggerModeRepeat);
  generator.SetInternalRepeatFreq(5000);
  generator.SetInternalRepeatStopAfter(3);
  const KorventctlRun run = Show(SettingsFileWith(generator));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ExpectLine(run.out, "  internal: repeat, frequency 5000 Hz, stop after 3");
  ExpectLine(run.out, "  speed mode: normal");
  // Camera: no limit, 20 µs period. Laser: duty cycle 0.1 stretches 20 µs to 100 µs.
  ExpectLine(run.out, "channel 1 \"Camera 1\": T 20 us, U 10 us, F max 50000 Hz");
  ExpectLine(run.out, "channel 2 \"Laser\": T 20 us, U 10 us, F max 10000 Hz");
  // A channel without pulses has a period of 0 and hence no limit, which is printed as Inf.
  ExpectLine(run.out, "channel 3 \"Camera 3\": T 0 us, U 0 us, F max Inf Hz");
  ExpectLine(run.out, "    1  0      10         1");
  ExpectLine(run.out, "    3  0      0          1");
  EXPECT_EQ(run.out.find("channel 4"), std::string::npos) << "disabled channels are not shown";
  // The channel with the lowest F max limits the pattern: 10000 Hz for the laser against 50000 Hz
  // and Inf.
  ExpectLine(run.out, "limiting channel: 2");
}

// Each channel is named as the window names it, also when the configuration names only some
// channels: by its own record, else "C n".
TEST_F(ShowCommandTest, ChannelsAreNamedByTheirOwnRecord) {
  std::string config = Configuration();
  // Removing the record of channel 1 must not shift the names after it, so channel 8 is enabled
  // below to show that it still gets its own. The substitute name counts from 0, which makes
  // channel 1 "C 0".
  config.erase(config.find(Entry("chn1_name", "Camera 1")), Entry("chn1_name", "Camera 1").size());
  const std::string disabled8 = Entry("chn8_enabled", "false");
  config.replace(config.find(disabled8), disabled8.size(), Entry("chn8_enabled", "true"));
  dir_.Write("KORVENT.kcfg", ScrambleText(config));
  const KorventctlRun run = Show(SettingsFileWith(PulseGenerator(nullptr, 10.0)));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("channel 1 \"C 0\": "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("channel 8 \"Laser\": "), std::string::npos) << run.out;
}

TEST_F(ShowCommandTest, AGeneratorSectionThatFailsStillShowsThePattern) {
  PulseGenerator generator(nullptr, 10.0);
  const auto path = SettingsFileWith(generator);
  std::string text = ScratchDir::Read(path);
  // 14 is the length of the attribute with its leading blank; the rest of <Speed> stays
  // well-formed, so only the generator section fails to load.
  text.replace(text.find(" RepeatFor=\"1\""), 14, "");
  // Overwrites the file that path already names.
  dir_.Write("run.ksf", text);
  const KorventctlRun run = Show(path);
  // The failed section is reported within the normal output and does not change the exit code.
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("the defaults apply: attribute RepeatFor of <Speed> is missing"),
            std::string::npos)
      << run.out;
}

TEST_F(ShowCommandTest, OldPatternFile) {
  // The two entries are 1 µs low and 4 µs high. That gives the period T 5 µs, the high time U 4 µs
  // and 1 / 5 µs = 200000 Hz, with no duty cycle set for this camera.
  const auto path = dir_.Write("old.txt", "pattern 2888176542\r\n0 1 1\t1 4 1\r\n");
  const KorventctlRun run = Show(path);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("(old pattern file"), std::string::npos);
  ExpectLine(run.out, "channel 1 \"Camera 1\": T 5 us, U 4 us, F max 200000 Hz");
}

TEST_F(ShowCommandTest, FilesThatDoNotLoadExitWith2AndSayWhy) {
  PulseGenerator generator(nullptr, 10.0);
  std::string text = ScratchDir::Read(SettingsFileWith(generator));
  // Doubles one blank in the first matching entry, the second pulse of channel 1. The separator is
  // exactly one blank, so the whole file is refused, and the message points to line, channel and
  // pulse.
  text.replace(text.find("\t1 10 1"), 7, "\t1  10 1");
  const auto twoBlanks = dir_.Write("blanks.ksf", text);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"show", (dir_ / "none.ksf").string()}, "none.ksf: cannot be opened"},
      {{"show", twoBlanks.string(), "--config", (dir_ / "KORVENT.kcfg").string()},
       "not a valid settings file: pulse table line 2 (channel 1), pulse 2 '1  10 1'"},
      {{"show", dir_.Write("x.ksf", "<KorventSettings/>").string()}, "no PulsePattern element"},
      {{"show", twoBlanks.string(), "--config", (dir_ / "none.kcfg").string()},
       "cannot read the configuration"},
      {{"show"}, "name a settings file"},
  };
  // The row with none.kcfg also names the damaged settings file, yet the error must be about the
  // configuration: it is reported first.
  for (const auto& c : cases) {
    const KorventctlRun run = RunKorventctlWith(c.args);
    EXPECT_EQ(run.code, 2) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
