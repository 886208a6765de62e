// korventctl show --plot: the timing diagram as SVG or PNG, drawn without a display.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

#include "config/obfuscated_text.h"
#include "generator/pulse_generator.h"
#include "korventctl_run.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "support/scratch_dir.h"

#ifdef KORVENT_HAVE_PLOT
#include <QImage>
#include <QString>
#endif

namespace {

// An installation naming camera 1 and laser 2 (duty cycle 0.1), the other channels disabled:
// a diagram of two lanes, 960 × 132 pixels.
std::string Configuration() {
  std::string entries;
  for (int n = 1; n <= 8; ++n) {
    const std::string prefix = "chn" + std::to_string(n) + "_";
    // Channels other than 2 share the name "Cam A", but only channel 1 of them is enabled, so the
    // name appears for one lane.
    entries += "<add key=\"" + prefix + "name\" value=\"" + (n == 2 ? "Laser A" : "Cam A") +
               "\" />\r\n<add key=\"" + prefix + "enabled\" value=\"" +
               (n <= 2 ? "true" : "false") + "\" />\r\n";
  }
  entries += "<add key=\"chn2_dc\" value=\"0.1\" />\r\n";
  return "<configuration><appSettings>\r\n" + entries + "</appSettings></configuration>";
}

// Builds the configuration and the settings file once per test, so a test only chooses the extra
// arguments for Show. The channel tables outlive a test and are therefore reset on both sides of
// it.
class ShowPlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PulsePattern::ResetChannelTables();
    config_ = dir_.Write("KORVENT.kcfg", ScrambleText(Configuration()));
    auto pattern = PulsePattern::CreateDefault(8);
    // Both channels get 10 µs low and 10 µs high, a period of 20 µs.
    for (std::uint32_t c = 0; c < 2; ++c) {
      pattern.SetPulseTime(c, 0, 10.0);
      pattern.SetPulseTime(c, 1, 10.0);
    }
    const NumberFormat format = NumberFormat::Current();
    const PulseGenerator generator(nullptr, 10.0);
    settings_ = dir_ / "run.ksf";
    SettingsFile::Save(
        settings_, pattern, [&](pugi::xml_node node) { generator.WriteSettings(node, format); },
        format);
  }
  void TearDown() override { PulsePattern::ResetChannelTables(); }

  // Extra arguments go after the complete normal command line, so Show() without them gives the
  // plain text report to compare with.
  KorventctlRun Show(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"show", settings_.string(), "--config", config_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunKorventctlWith(args);
  }

  ScratchDir dir_;
  std::filesystem::path config_;
  std::filesystem::path settings_;
};

// This test is built with and without Qt, so wrong arguments have to be reported before the
// command looks at whether it can plot at all.
TEST_F(ShowPlotTest, WrongPlotArgumentsAreUsageErrors) {
  const struct {
    std::vector<std::string> extra;
    const char* message;
  } cases[] = {
      {{"--plot"}, "--plot needs a file name"},
      {{"--plot", "out.pdf"}, "--plot writes an .svg or a .png file, not 'out.pdf'"},
      {{"--plot", "a.svg", "--plot", "b.svg"}, "--plot is given twice"},
  };
  for (const auto& c : cases) {
    const KorventctlRun run = Show(c.extra);
    EXPECT_EQ(run.code, 2) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

#ifdef KORVENT_HAVE_PLOT

TEST_F(ShowPlotTest, WritesAnSvgAndKeepsTheTextOutput) {
  // The upper-case ending shows that the file type is chosen without regard to case.
  const auto svg = dir_ / "diagram.SVG";
  const KorventctlRun plain = Show();
  const KorventctlRun run = Show({"--plot", svg.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  // With --plot the report stays the same to the last character and gains one closing line that
  // names the file.
  EXPECT_EQ(run.out, plain.out + "timing diagram: " + svg.string() + "\n");

  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(svg.c_str())) << "a well-formed XML document";
  const pugi::xml_node root = document.document_element();
  EXPECT_STREQ(root.name(), "svg");
  EXPECT_STREQ(root.attribute("viewBox").value(), "0 0 960 132");
  std::string text;
  for (const pugi::xpath_node node : document.select_nodes("//text")) {
    // The bar marks where a label ends, so that searching for "Cam A|" finds only labels that end
    // there.
    text += node.node().child_value() + std::string("|");
  }
  EXPECT_NE(text.find("Cam A|"), std::string::npos) << text;
  EXPECT_NE(text.find("Laser A|"), std::string::npos) << "the configured names";
  EXPECT_NE(text.find("laser, limiting|"), std::string::npos) << "duty cycle 0.1 limits laser 2";
  // At duty cycle 0.1, a high time of 10 µs needs a period of 100 µs. The pattern itself takes 20
  // µs, which leaves a pause of 80 µs.
  EXPECT_NE(text.find("pause 80 µs|"), std::string::npos) << text;
}

#ifndef _WIN32
// The program itself, with no display and a platform setting that would need one.
TEST_F(ShowPlotTest, TheProgramWritesAPngWithoutADisplay) {
  const auto png = dir_ / "diagram.png";
  // env removes both display variables, and QT_QPA_PLATFORM=xcb asks for the X11 platform, which
  // cannot start without a display. The run succeeds only if the program does not follow that
  // setting. The single quotes keep paths with blanks in one piece for the shell.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " +
                              std::string(KORVENTCTL_PATH) + " show '" + settings_.string() +
                              "' --config '" + config_.string() + "' --plot '" + png.string() +
                              "' >/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The eight bytes of the PNG signature show that the file really is a PNG and not just named so.
  EXPECT_EQ(ScratchDir::Read(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(960, 132));
  // Both lanes are drawn: the laser's high-state green is in the picture.
  bool green = false;
  // Both loops stop at the first match. The test accepts a range of greens instead of one exact
  // colour, so smoothed edges or a slightly different shade do not break it.
  for (int y = 0; y < image.height() && !green; ++y) {
    for (int x = 0; x < image.width() && !green; ++x) {
      const QRgb pixel = image.pixel(x, y);
      green = qGreen(pixel) > 180 && qRed(pixel) < 90 && qBlue(pixel) < 140;
    }
  }
  EXPECT_TRUE(green);
}
#endif

// The missing folders are not created for the user; the failure gives exit code 2 and names the
// full path.
TEST_F(ShowPlotTest, AFileThatCannotBeWrittenExitsWith2) {
  const auto png = dir_ / "no" / "such" / "folder" / "diagram.png";
  const KorventctlRun run = Show({"--plot", png.string()});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("the timing diagram cannot be written to " + png.string()),
            std::string::npos)
      << run.err;
}

#else

TEST_F(ShowPlotTest, BuildsWithoutQtSayPlotIsNotAvailable) {
  const KorventctlRun run = Show({"--plot", (dir_ / "diagram.svg").string()});
  EXPECT_EQ(run.code, 2);
  // Without plot support, the text report is left out as well, so a script cannot take the run for
  // a success.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--plot is not available in this build"), std::string::npos) << run.err;
}

#endif

}  // namespace
