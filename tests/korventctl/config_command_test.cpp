#include <gtest/gtest.h>

#include "config/obfuscated_text.h"
#include "korventctl_run.h"
#include "support/scratch_dir.h"

namespace {

const std::string kConfig =
    "<?xml version=\"1.0\"?>\r\n<configuration>\r\n  <appSettings>\r\n"
    "    <add key=\"pod_number\" value=\"1\" />\r\n  </appSettings>\r\n</configuration>\r\n";

TEST(ConfigCommandTest, DecodingTheBuiltDefaultConfigurationGivesTheTemplate) {
  const KorventctlRun run = RunKorventctlWith({"config", "decode", "-i", KORVENT_DEFAULT_CONFIG});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ScratchDir::Read(KORVENT_DEFAULT_CONFIG_TEMPLATE));
  EXPECT_EQ(run.out.find("key=\"pwd\""), std::string::npos) << "no password in the template";
}

TEST(ConfigCommandTest, EncodeAndDecodeThroughStandardStreamsAndFiles) {
  const KorventctlRun encoded = RunKorventctlWith({"config", "encode"}, kConfig);
  ASSERT_EQ(encoded.code, 0) << encoded.err;
  EXPECT_EQ(encoded.out, ScrambleText(kConfig));
  EXPECT_EQ(RunKorventctlWith({"config", "decode"}, encoded.out).out, kConfig);

  ScratchDir dir;
  const auto plain = dir.Write("plain.xml", "\xEF\xBB\xBF" + kConfig);  // the mark is dropped
  ASSERT_EQ(RunKorventctlWith(
                {"config", "encode", "--input", plain.string(), "-o", (dir / "x.kcfg").string()})
                .code,
            0);
  EXPECT_EQ(ScratchDir::Read(dir / "x.kcfg"), ScrambleText(kConfig));
  ASSERT_EQ(RunKorventctlWith({"config", "decode", "-i", (dir / "x.kcfg").string(), "--output",
                               (dir / "back.xml").string()})
                .code,
            0);
  EXPECT_EQ(ScratchDir::Read(dir / "back.xml"), kConfig);
}

TEST(ConfigCommandTest, Refusals) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    const char* message;
  } cases[] = {
      {"no action", {"config"}, "", "say encode or decode"},
      {"unknown word", {"config", "encode", "--fast"}, "", "unexpected argument '--fast'"},
      {"file name missing", {"config", "decode", "-i"}, "", "-i needs a file name"},
      {"not XML", {"config", "encode"}, "<configuration>", "not well-formed XML"},
      {"no appSettings", {"config", "encode"}, "<configuration/>", "no appSettings element"},
      {"not UTF-8", {"config", "encode"}, "<appSettings v=\"\xFF\"/>", "not valid UTF-8"},
      {"missing input",
       {"config", "decode", "-i", "/nonexistent/x.kcfg"},
       "",
       "No such file or directory"},
      {"too large",
       {"config", "decode"},
       std::string(MAX_CONFIG_FILE_BYTES + 1, 'x'),
       "larger than 16777215 bytes"},
  };
  for (const auto& c : cases) {
    const KorventctlRun run = RunKorventctlWith(c.args, c.input);
    EXPECT_EQ(run.code, 2) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
  }
  // A broken configuration still decodes (that is how one repairs it), with a warning.
  const KorventctlRun broken =
      RunKorventctlWith({"config", "decode"}, ScrambleText("<configuration>"));
  EXPECT_EQ(broken.code, 0);
  EXPECT_EQ(broken.out, "<configuration>");
  EXPECT_NE(broken.err.find("warning: not well-formed XML"), std::string::npos) << broken.err;
}

TEST(ConfigCommandTest, Help) {
  const KorventctlRun run = RunKorventctlWith({"config", "--help"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("usage: korventctl config encode|decode"), std::string::npos);
}

}  // namespace
