/*
 * Checks the XML settings file in both directions: saving writes the generator section, the pulse
 * table and the voltages, and loading returns a result code, a pattern, a failure text and flags.
 * SettingsFile reaches the generator through reader and writer callbacks that the helpers bind to
 * a PulseGenerator. The pulse table decides whether a load succeeds; a fault in the generator
 * section or the voltages still gives APP_CFG_ERROR_NONE. Many tests change one spot of
 * DefaultFileText and pass it to the fixture's Load. Channel flags and voltages are static, so the
 * fixture resets them around each test.
 */
#include "pattern/settings_file.h"

#include <gtest/gtest.h>

#include <string>

#include "generator/pulse_generator.h"
#include "pattern/number_format.h"
#include "support/damaged_text.h"
#include "support/scratch_dir.h"

namespace {

// The greatest burst, in seconds, handed to each generator built here; a RepeatFor of 100 in a
// file is held to 10.
constexpr double MAX_BURST_SECONDS = 10.0;

// The callback keeps references to the generator and the format, so both must outlive it. The
// callers pass fixture members or locals; a temporary format would dangle as soon as the statement
// that made the callback ends.
GeneratorSettingsWriter WriterFor(const PulseGenerator& generator, const NumberFormat& format) {
  return [&generator, &format](pugi::xml_node node) { generator.WriteSettings(node, format); };
}

// Holds references in the same way as WriterFor. The reader's result and failure text are passed
// on unchanged, which is how a fault in the generator section reaches the SettingsFileLoad.
GeneratorSettingsReader ReaderFor(PulseGenerator& generator, const NumberFormat& format) {
  return [&generator, &format](pugi::xml_node node, std::string* failure) {
    return generator.ReadSettings(node, format, failure);
  };
}

// The default pattern's line: ten pulses alternating 0 and 1, time 0, multiplier 1.
std::string DefaultPulseLine() {
  std::string line;
  for (int k = 0; k < 10; ++k) {
    // The tab goes before each pulse except the first. Tests rely on this when they search for
    // "\t1 0 1": the first match is the second pulse of channel 1.
    line += (k > 0 ? "\t" : "") + std::to_string(k % 2) + " 0 1";
  }
  return line + "\r\n";
}

// Saving is compared with this text byte for byte, including the CRLF line ends and the empty line
// that opens each CDATA section. Other tests search it for exact fragments, so a change in the
// saved layout has to be carried over here and into those search texts.
std::string DefaultFileText() {
  std::string table = "\r\n";
  for (int c = 0; c < 8; ++c) {
    table += DefaultPulseLine();
  }
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
         "<KorventSettings Version=\"1.1\">\r\n"
         "  <SignalGeneratorControl>\r\n"
         "    <Speed Mode=\"Normal\" Frequency=\"1\" FrequencyEnabled=\"False\" RepeatFor=\"1\" "
         "RunOnce=\"\"/>\r\n"
         "    <Trigger>\r\n"
         "      <Internal Mode=\"Infinite\" Frequency=\"1\" StopAfter=\"1\"/>\r\n"
         "      <External TriggerType=\"None\" Mode=\"Repeat\" StopAfter=\"1\" "
         "TriggerDelay=\"0\"/>\r\n"
         "    </Trigger>\r\n"
         "  </SignalGeneratorControl>\r\n"
         "  <PulsePattern>\r\n<![CDATA[" +
         table +
         "]]>\r\n\r\n<Voltages><![CDATA[\r\n0\t0\t0\t0\r\n]]></Voltages>\r\n\r\n</PulsePattern>\r\n"
         "</KorventSettings>";
}

// text with the first occurrence of from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // EXPECT_NE does not end the test, and replace at npos would throw std::out_of_range, so a text
  // without a match is returned as it was.
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One generator serves a whole test, so what one load leaves in it is still there at the next.
// Tests with several loads use this to see whether old values are replaced, kept or reset.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { PulsePattern::ResetChannelTables(); }
  void TearDown() override { PulsePattern::ResetChannelTables(); }

  // Writes the text under the same file name on each call, replacing the previous case, and then
  // reads it back. The remote form takes the same arguments but differs in some result codes and
  // in the flag that asks for a report in the message window.
  SettingsFileLoad Load(const std::string& text, bool remote = false) {
    const auto path = dir_.Write("file.ksf", text);
    return remote ? SettingsFile::RemoteLoad(path, ReaderFor(generator_, dot_), dot_)
                  : SettingsFile::Load(path, ReaderFor(generator_, dot_), dot_);
  }

  ScratchDir dir_;
  const NumberFormat dot_{'.', ','};
  PulseGenerator generator_{nullptr, MAX_BURST_SECONDS};
};

TEST_F(SettingsFileTest, SavingTheDefaultPatternWritesTheDocumentedLayout) {
  const auto pattern = PulsePattern::CreateDefault(8);
  SettingsFile::Save(dir_ / "default.ksf", pattern, WriterFor(generator_, dot_), dot_);
  EXPECT_EQ(ScratchDir::Read(dir_ / "default.ksf"), DefaultFileText());
}

TEST_F(SettingsFileTest, ASavedFileLoadsBackUnderACommaLocale) {
  const NumberFormat comma(',', '.');
  PulsePattern::SetChannelEnabled(5, false);
  auto pattern = PulsePattern::CreateDefault(8);
  pattern.SetPulseTime(0, 1, 1.5);
  pattern.SetPulseMultiplier(1, 1, 3);
  pattern.SetPulseTime(1, 1, 2.25);
  pattern.SetPulseTime(2, 0, 1234.56);
  pattern.SetPulseTime(5, 1, 7);  // disabled: comes back as a default channel
  for (std::uint32_t i = 0; i < 4; ++i) {
    PulsePattern::SetVoltage(i, static_cast<std::int32_t>(10 * (i + 1)));
  }
  // A second generator is filled and saved, so generator_ receives these values only through the
  // load, and the comparisons at the end really test the file.
  PulseGenerator saved(nullptr, MAX_BURST_SECONDS);
  saved.SetSpeedMode(SpeedModeHigh);
  saved.SetFrequencyHighSpeed(1234.5);
  saved.SetFrequencyHighSpeedEnabled(true);
  saved.SetRepeatForHighSpeedSeconds(2.5);
  saved.SetRunOnceFlag(1, true);
  saved.SetRunOnceFlag(3, true);
  saved.SetIntTriggerMode(IntTriggerModeRepeat);
  saved.SetInternalRepeatFreq(5000);
  saved.SetInternalRepeatStopAfter(7);
  saved.SetExtTriggerType(ExtTriggerTypeFallingEdge);
  saved.SetExtTriggerMode(ExtTriggerModeInternalSettings);
  saved.SetExtContStopAfter(9);
  saved.SetTriggerDelayUs(12.34);
  const auto path = dir_ / "saved.ksf";
  SettingsFile::Save(path, pattern, WriterFor(saved, comma), comma);
  const std::string text = ScratchDir::Read(path);
  // The chosen format applies to attributes and to the pulse table alike. In RunOnce the comma is
  // a list separator whatever the decimal character is.
  EXPECT_NE(text.find("Frequency=\"1234,5\""), std::string::npos);
  EXPECT_NE(text.find("RunOnce=\"1,3\""), std::string::npos);
  EXPECT_NE(text.find("\t1 2,25 3\t"), std::string::npos);

  PulsePattern::ResetChannelTables();
  // The reset enables the channel again and clears the voltages. Channel 5 has to be disabled once
  // more before loading, or its saved time of 7 would be read instead of a default channel.
  PulsePattern::SetChannelEnabled(5, false);
  const SettingsFileLoad load = SettingsFile::Load(path, ReaderFor(generator_, comma), comma);
  ASSERT_EQ(load.result, APP_CFG_ERROR_NONE) << load.failure;
  ASSERT_TRUE(load.generatorSettingsRead) << load.failure;
  const PulsePattern& loaded = *load.pattern;
  ASSERT_EQ(loaded.GetChannelCount(), 8u);
  for (std::uint32_t c = 0; c < 8; ++c) {
    for (std::uint32_t i = 0; i < 10; ++i) {
      // The skipped channel is expected as a laser default: states alternate from 0, time 0,
      // multiplier 1.
      const Pulse& expected =
          c == 5 ? Pulse::ForChannel(ChannelTypeLaser, i % 2) : *pattern.GetPulse(c, i);
      const Pulse& actual = *loaded.GetPulse(c, i);
      EXPECT_EQ(actual.state_, expected.state_) << c << "/" << i;
      EXPECT_EQ(actual.time_, expected.time_) << c << "/" << i;
      EXPECT_EQ(actual.multiplier_, expected.multiplier_) << c << "/" << i;
    }
  }
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(PulsePattern::GetVoltage(i), static_cast<std::int32_t>(10 * (i + 1)));
  }
  EXPECT_EQ(generator_.GetSpeedMode(), SpeedModeHigh);
  EXPECT_EQ(generator_.GetFrequencyHighSpeed(), 1234.5);
  EXPECT_TRUE(generator_.GetFrequencyHighSpeedEnabled());
  EXPECT_EQ(generator_.GetRepeatForHighSpeedSeconds(), 2.5);
  EXPECT_EQ(generator_.GetRunOnceFlags(), saved.GetRunOnceFlags());
  EXPECT_EQ(generator_.GetIntTriggerMode(), IntTriggerModeRepeat) << "Trigger overrides Speed";
  EXPECT_EQ(generator_.GetInternalRepeatFrequency(), 5000.0);
  EXPECT_EQ(generator_.GetInternalRepeatStopAfter(), 7u);
  EXPECT_EQ(generator_.GetExtTriggerType(), ExtTriggerTypeFallingEdge);
  EXPECT_EQ(generator_.GetTriggerMode(), TriggerModeExternal);
  EXPECT_EQ(generator_.GetExtTriggerMode(), ExtTriggerModeInternalSettings);
  EXPECT_EQ(generator_.GetExtContStopAfter(), 9u);
  EXPECT_EQ(generator_.GetTriggerDelayUs(), 12.34);
}

TEST_F(SettingsFileTest, GeneratorSectionFaultsKeepThePatternAndRestoreTheDefaults) {
  const std::string base = DefaultFileText();
  // The search texts take in a neighbouring word to hit the right attribute. Frequency="1" stands
  // in both Speed and Internal, but only in Internal is it followed by StopAfter.
  const struct {
    const char* name;
    std::string text;
    const char* failure;
  } cases[] = {
      {"fraction in the internal frequency",
       Replaced(base, "Frequency=\"1\" StopAfter", "Frequency=\"1000.5\" StopAfter"),
       "attribute Frequency of <Internal> is not an unsigned whole number: '1000.5'"},
      {"no RepeatFor", Replaced(base, " RepeatFor=\"1\"", ""),
       "attribute RepeatFor of <Speed> is missing"},
      {"a letter in RunOnce", Replaced(base, "RunOnce=\"\"", "RunOnce=\"1,a\""), "RunOnce"},
      {"FrequencyEnabled not a word", Replaced(base, "\"False\"", "\"no\""), "FrequencyEnabled"},
      {"no generator section",
       Replaced(Replaced(base, "<SignalGeneratorControl>", "<Other>"), "</SignalGeneratorControl>",
                "</Other>"),
       "no SignalGeneratorControl element"},
  };
  for (const auto& c : cases) {
    // Values other than the defaults are set before each load, so the zeros checked below prove a
    // reset. The cooling time has no attribute in the file and is reset all the same.
    generator_.SetTriggerDelayUs(99);
    generator_.SetSettingCoolingTimeInSeconds(30);
    const SettingsFileLoad load = Load(c.text);
    // The result code alone does not show this fault. A caller has to look at
    // generatorSettingsRead to learn that the generator is back at its defaults while the pattern
    // was loaded.
    EXPECT_EQ(load.result, APP_CFG_ERROR_NONE) << c.name;
    EXPECT_TRUE(load.pattern) << c.name;
    EXPECT_FALSE(load.generatorSettingsRead) << c.name;
    EXPECT_NE(load.failure.find(c.failure), std::string::npos) << c.name << ": " << load.failure;
    EXPECT_EQ(generator_.GetTriggerDelayUs(), 0.0) << c.name;
    EXPECT_EQ(generator_.GetSettingCoolingTimeInSeconds(), 0u) << c.name;
  }
}

// What the window's boxes cannot show is not sent either: the burst is held to the
// installation's greatest burst (and the shortest one), the trigger delay to 0 .. 10^6 µs and
// both stop-after counts to 1 .. 10^6 (a count of 0 showed 1 and ran as 0).
TEST_F(SettingsFileTest, BurstTriggerDelayAndCountsAreHeldToTheirBounds) {
  const struct {
    const char* repeatFor;
    const char* triggerDelay;
    const char* stopAfter;
    double burst;
    double delay;
    std::uint32_t count;
  } cases[] = {
      {"100", "2000000", "0", MAX_BURST_SECONDS, 1000000.0, 1},
      {"0", "-5", "1000001", 0.00001, 0.0, 1000000},
      {"2.5", "999999.99", "999999", 2.5, 999999.99, 999999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repeatFor);
    std::string text = Replaced(DefaultFileText(), "RepeatFor=\"1\"",
                                std::string("RepeatFor=\"") + c.repeatFor + "\"");
    text = Replaced(text, "TriggerDelay=\"0\"",
                    std::string("TriggerDelay=\"") + c.triggerDelay + "\"");
    // StopAfter="1" occurs in both Internal and External, so each replacement carries the
    // attribute before it to reach its own element.
    text = Replaced(text, "Frequency=\"1\" StopAfter=\"1\"",
                    std::string("Frequency=\"1\" StopAfter=\"") + c.stopAfter + "\"");
    text = Replaced(text, "Mode=\"Repeat\" StopAfter=\"1\"",
                    std::string("Mode=\"Repeat\" StopAfter=\"") + c.stopAfter + "\"");
    const SettingsFileLoad load = Load(text);
    ASSERT_EQ(load.result, APP_CFG_ERROR_NONE) << load.failure;
    // A number out of range is moved to the nearest bound and the section still counts as read:
    // 100 becomes 10, and 0 becomes 0.00001. This differs from a malformed number, which rejects
    // the whole section.
    EXPECT_TRUE(load.generatorSettingsRead) << load.failure;
    EXPECT_EQ(generator_.GetRepeatForHighSpeedSeconds(), c.burst);
    EXPECT_EQ(generator_.GetTriggerDelayUs(), c.delay);
    EXPECT_EQ(generator_.GetInternalRepeatStopAfter(), c.count);
    EXPECT_EQ(generator_.GetExtContStopAfter(), c.count);
  }
}

// A hand-edited table whose laser rows do not alternate (high rows marked low) would pass the
// safety checks while the unit fires the long rows; such a file is not valid, in both forms.
TEST_F(SettingsFileTest, RowsWhoseStateTheUnitDoesNotSendMakeTheFileInvalid) {
  // The first match is the second pulse of channel 1, a row the unit sends as 1, now marked 0 with
  // a time of 1000.
  const std::string text = Replaced(DefaultFileText(), "\t1 0 1", "\t0 1000 1");
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote);
    const SettingsFileLoad load = Load(text, remote);
    EXPECT_EQ(load.result, APP_CFG_ERROR_INVALID);
    EXPECT_FALSE(load.pattern);
    EXPECT_NE(load.failure.find("row 2 of channel 1 has state 0"), std::string::npos)
        << load.failure;
  }
}

TEST_F(SettingsFileTest, SavingOverAReadOnlyFileFails) {
  const auto path = dir_.Write("locked.ksf", "old");
  std::filesystem::permissions(path, std::filesystem::perms(0444));
  const PulsePattern pattern = PulsePattern::CreateDefault(8);
  EXPECT_THROW(SettingsFile::Save(path, pattern, WriterFor(generator_, dot_), dot_),
               std::filesystem::filesystem_error);
  // The old contents must survive a failed save, so the file may not be emptied before it is known
  // to be writable.
  EXPECT_EQ(ScratchDir::Read(path), "old");
}

// The general number format writes the shortest burst (0.00001 s) as 1E-05.
TEST_F(SettingsFileTest, DecimalsWithAnExponentAreRead) {
  // The values lie within the generator's bounds, so the results show the parsing and not a limit:
  // 1E-05 is the shortest burst itself, 2.5e+3 is 2500 and 1.5E+1 is 15. Either case of the letter
  // and either sign are covered.
  std::string text = Replaced(DefaultFileText(), "RepeatFor=\"1\"", "RepeatFor=\"1E-05\"");
  text = Replaced(text, "TriggerDelay=\"0\"", "TriggerDelay=\"2.5e+3\"");
  text = Replaced(text, "\t1 0 1", "\t1 1.5E+1 1");
  const SettingsFileLoad load = Load(text);
  ASSERT_EQ(load.result, APP_CFG_ERROR_NONE) << load.failure;
  EXPECT_TRUE(load.generatorSettingsRead) << load.failure;
  EXPECT_EQ(generator_.GetRepeatForHighSpeedSeconds(), 0.00001);
  EXPECT_EQ(generator_.GetTriggerDelayUs(), 2500.0);
  EXPECT_EQ(load.pattern->GetPulse(0, 1)->time_, 15.0);
}

TEST_F(SettingsFileTest, RunOnceItems) {
  // An item is an index into the flags, counted from zero, so 1,3 sets the second and fourth
  // entries. Blanks around an item and empty items are passed over, and 0,9 sets nothing. Entries
  // not listed in an initializer are false.
  const struct {
    const char* items;
    std::array<bool, NUM_CHANNELS> flags;
  } cases[] = {
      {"1,3", {false, true, false, true}},
      {" 2 , ,7", {false, false, true, false, false, false, false, true}},
      {"0,9", {}},
      {"1,2,3,4,5,6,7,1,2", {}},  // more than 8 items: ignored
  };
  for (const auto& c : cases) {
    const auto load = Load(
        Replaced(DefaultFileText(), "RunOnce=\"\"", "RunOnce=\"" + std::string(c.items) + "\""));
    // A list that is ignored still counts as a section that was read, unlike a letter in the list,
    // which rejects it.
    EXPECT_TRUE(load.generatorSettingsRead) << c.items << ": " << load.failure;
    // The flags of the case before are still set when the next file loads. Expecting none after 2
    // and 7 were set shows that a load replaces the flags and does not add to them.
    EXPECT_EQ(generator_.GetRunOnceFlags(), c.flags) << c.items;
  }
}

TEST_F(SettingsFileTest, RefusedFiles) {
  const std::string base = DefaultFileText();
  std::string nineLines = base;
  // The first "]]>" closes the pulse table, since the voltages come later, so the inserted line
  // becomes a ninth channel.
  nineLines.insert(nineLines.find("]]>"), DefaultPulseLine());
  const struct {
    const char* name;
    std::string text;
    // The two codes differ only where the document parses but lacks an expected element or the
    // CDATA section: a local load calls that invalid, a remote load not found. Faults in the XML
    // or inside the table are invalid for both.
    int local;
    int remote;
    const char* failure;
  } cases[] = {
      {"two blanks in a pulse", Replaced(base, "\t1 0 1", "\t1  0 1"), APP_CFG_ERROR_INVALID,
       APP_CFG_ERROR_INVALID, "line 2 (channel 1), pulse 2"},
      {"nine channel lines", nineLines, APP_CFG_ERROR_INVALID, APP_CFG_ERROR_INVALID,
       "more than 8 channel lines"},
      {"not XML and no marker", "just some text\r\n0 0 1\r\n", APP_CFG_ERROR_INVALID,
       APP_CFG_ERROR_INVALID, "not a settings file"},
      {"truncated", base.substr(0, base.size() / 2), APP_CFG_ERROR_INVALID, APP_CFG_ERROR_INVALID,
       "XML error"},
      {"no KorventSettings",
       Replaced(Replaced(base, "<KorventSettings", "<Other"), "</KorventSettings", "</Other"),
       APP_CFG_ERROR_INVALID, APP_CFG_ERROR_NOT_FOUND, "no KorventSettings element"},
      {"no PulsePattern",
       Replaced(Replaced(base, "<PulsePattern>", "<Pattern>"), "</PulsePattern>", "</Pattern>"),
       APP_CFG_ERROR_INVALID, APP_CFG_ERROR_NOT_FOUND, "no PulsePattern element"},
      {"table not in CDATA", Replaced(base, "<PulsePattern>\r\n", "<PulsePattern>text"),
       APP_CFG_ERROR_INVALID, APP_CFG_ERROR_NOT_FOUND, "not a CDATA section"},
  };
  for (const auto& c : cases) {
    for (const bool remote : {false, true}) {
      // 42 differs from the 0 that the files hold, so a refused load that had already stored its
      // voltages would be noticed.
      PulsePattern::SetVoltage(0, 42);
      const SettingsFileLoad load = Load(c.text, remote);
      EXPECT_EQ(load.result, remote ? c.remote : c.local) << c.name << (remote ? " remote" : "");
      EXPECT_FALSE(load.pattern) << c.name;
      EXPECT_NE(load.failure.find(c.failure), std::string::npos) << c.name << ": " << load.failure;
      EXPECT_EQ(load.reportToMessageWindow, remote && c.remote == APP_CFG_ERROR_NOT_FOUND)
          << c.name;
      EXPECT_EQ(PulsePattern::GetVoltage(0), 42) << c.name << ": nothing changed";
    }
  }
}

TEST_F(SettingsFileTest, MissingAndOversizedFiles) {
  const auto reader = ReaderFor(generator_, dot_);
  // An empty path is answered like a missing file, and so is a path that names a folder, further
  // down.
  EXPECT_EQ(SettingsFile::Load("", reader, dot_).result, APP_CFG_ERROR_NOT_FOUND);
  EXPECT_EQ(SettingsFile::Load(dir_ / "none.ksf", reader, dot_).result, APP_CFG_ERROR_NOT_FOUND);
  // Remotely, a missing file is answered by its code alone; a missing folder is also reported.
  const auto remoteFile = SettingsFile::RemoteLoad(dir_ / "none.ksf", reader, dot_);
  EXPECT_EQ(remoteFile.result, APP_CFG_ERROR_NOT_FOUND);
  // The code is the same as for the missing folder below, so whether to report cannot be worked
  // out from the result; the flag has to be read.
  EXPECT_FALSE(remoteFile.reportToMessageWindow);
  const auto remote = SettingsFile::RemoteLoad(dir_ / "none" / "x.ksf", reader, dot_);
  EXPECT_EQ(remote.result, APP_CFG_ERROR_NOT_FOUND);
  EXPECT_TRUE(remote.reportToMessageWindow);
  EXPECT_EQ(SettingsFile::Load(dir_.Path(), reader, dot_).result, APP_CFG_ERROR_NOT_FOUND);

  std::string huge = DefaultFileText();
  // The comment's filling alone is as long as the limit, so the whole file is over it. A file that
  // is too large is invalid, not unfound.
  huge.insert(huge.find("<KorventSettings"),
              "<!--" + std::string(SettingsFile::MAX_SETTINGS_FILE_BYTES, '-') + "-->");
  EXPECT_EQ(Load(huge).result, APP_CFG_ERROR_INVALID);
}

TEST_F(SettingsFileTest, DeeplyNestedDocumentsAreRefusedWithoutExhaustingTheStack) {
  constexpr int NESTING_DEPTH = 100000;
  std::string text;
  for (int i = 0; i < NESTING_DEPTH; ++i) {
    text += "<a>";
  }
  // The element the loader looks for sits at the deepest level, so a search that recursed once per
  // level would need 100000 nested calls to reach it.
  text += "<SignalGeneratorControl/>";
  for (int i = 0; i < NESTING_DEPTH; ++i) {
    text += "</a>";
  }
  EXPECT_EQ(Load(text).result, APP_CFG_ERROR_INVALID);
}

TEST_F(SettingsFileTest, OldPatternFileLoadsWithoutTouchingTheGenerator) {
  generator_.SetTriggerDelayUs(5);
  // The marker at the end of the first line makes this an old file. Its three channel lines follow
  // at once, so the time 4 belongs to channel index 2, and the other five channels are filled in.
  const auto load = Load("pattern 2888176542\r\n0 1 1\t1 2 1\r\n0 3 1\r\n0 4 1\r\n");
  ASSERT_EQ(load.result, APP_CFG_ERROR_NONE) << load.failure;
  EXPECT_TRUE(load.oldFormat);
  EXPECT_EQ(load.pattern->GetChannelCount(), 8u);
  EXPECT_EQ(load.pattern->GetPulse(2, 0)->time_, 4.0);
  // An old file has no generator section, so the delay stays at 5. A faulty section in an XML file
  // would have put it back to 0.
  EXPECT_EQ(generator_.GetTriggerDelayUs(), 5.0);
}

TEST_F(SettingsFileTest, ABadVoltageTableStillLoadsThePattern) {
  PulsePattern::SetVoltage(3, 7);
  // 5 and 6 are stored before x stops the reading, so voltage 3 keeps the 7 set above. A load
  // reported as successful can therefore leave a mix of new and old voltages.
  const auto load = Load(Replaced(DefaultFileText(), "0\t0\t0\t0", "5\t6\tx\t8"));
  ASSERT_EQ(load.result, APP_CFG_ERROR_NONE) << load.failure;
  EXPECT_EQ(PulsePattern::GetVoltage(1), 6);
  EXPECT_EQ(PulsePattern::GetVoltage(3), 7);

  const auto noVoltages =
      Load(Replaced(DefaultFileText(), "<Voltages><![CDATA[\r\n0\t0\t0\t0\r\n]]></Voltages>", ""));
  EXPECT_EQ(noVoltages.result, APP_CFG_ERROR_NONE) << noVoltages.failure;

  // The table is found by position, as the last child of the pattern element's last child.
  std::string renamed = Replaced(DefaultFileText(), "<Voltages>", "<Power>");
  // The closing tag has to be renamed with the opening one, or the XML would not parse. The new
  // values differ from the reset state, so finding them proves the table was read.
  renamed = Replaced(renamed, "0\t0\t0\t0\r\n]]></Voltages>", "9\t8\t7\t6\r\n]]></Power>");
  ASSERT_EQ(Load(renamed).result, APP_CFG_ERROR_NONE);
  EXPECT_EQ(PulsePattern::GetVoltage(0), 9);
  EXPECT_EQ(PulsePattern::GetVoltage(3), 6);
}

TEST_F(SettingsFileTest, SavingIntoAMissingFolderFailsAndCreatesNothing) {
  const auto pattern = PulsePattern::CreateDefault(8);
  EXPECT_THROW(SettingsFile::Save(dir_ / "no-such-folder" / "x.ksf", pattern,
                                  WriterFor(generator_, dot_), dot_),
               std::filesystem::filesystem_error);
  // Neither the folder nor a partly written file may be left behind by the failed save.
  EXPECT_EQ(dir_.EntryCount(), 0u);
}

// Damaged copies of a saved file. Each load gives one of the three results, and a pattern exactly
// when it loaded.
TEST_F(SettingsFileTest, DamagedFilesGiveAResultCode) {
  // The characters handed over are the ones that markup, lists and numbers are made of, so damage
  // can hit the XML structure as well as the values inside it.
  DamagedText damaged(DefaultFileText(), "<>/\"'=&! ?-[]\r\n\t0123456789.,e+-", 19700101);
  for (int round = 0; round < 400; ++round) {
    const std::string text = damaged.Next();
    // Odd rounds load remotely and even rounds locally, 200 each. The generator and the voltages
    // carry over from round to round, which does not matter because the checks look only at the
    // returned load.
    const SettingsFileLoad load = Load(text, round % 2 == 1);
    EXPECT_TRUE(load.result == APP_CFG_ERROR_NONE || load.result == APP_CFG_ERROR_NOT_FOUND ||
                load.result == APP_CFG_ERROR_INVALID);
    EXPECT_EQ(load.pattern.has_value(), load.result == APP_CFG_ERROR_NONE) << "round " << round;
    if (load.pattern) {
      EXPECT_LE(load.pattern->GetChannelCount(), NUM_CHANNELS);
    }
  }
}

}  // namespace
