/*
 * Runs the config subcommands of korventctl in-process: arguments, standard input and scratch
 * files go in, and the exit code, output and error text come back in a KorventctlRun. Expected
 * encoded files are computed with ScrambleText instead of being stored, and changed files are read
 * back through UnscrambleText. Exit code 0 means done, 1 means that get found no such key, and 2
 * means that the request was refused. The test of an installed file is one sequence, in which each
 * step relies on what the earlier ones wrote.
 */
#include <gtest/gtest.h>

#include "config/obfuscated_text.h"
#include "korventctl_run.h"
#include "support/scratch_dir.h"

namespace {

// The line ends are CRLF, so a comparison with this text also fails when a command converts them.
// The appSettings element has to stay, because encode refuses XML without one.
const std::string CONFIG_TEXT =
    "<?xml version=\"1.0\"?>\r\n<configuration>\r\n  <appSettings>\r\n"
    "    <add key=\"pod_number\" value=\"1\" />\r\n  </appSettings>\r\n</configuration>\r\n";

TEST(ConfigCommandTest, DecodingTheBuiltDefaultConfigurationGivesTheTemplate) {
  const KorventctlRun run = RunKorventctlWith({"config", "decode", "-i", KORVENT_DEFAULT_CONFIG});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Compared as whole texts, so even an extra line end after the decoded configuration would fail.
  EXPECT_EQ(run.out, ScratchDir::Read(KORVENT_DEFAULT_CONFIG_TEMPLATE));
  EXPECT_EQ(run.out.find("key=\"pwd\""), std::string::npos) << "no password in the template";
}

TEST(ConfigCommandTest, EncodeAndDecodeThroughStandardStreamsAndFiles) {
  const KorventctlRun encoded = RunKorventctlWith({"config", "encode"}, CONFIG_TEXT);
  ASSERT_EQ(encoded.code, 0) << encoded.err;
  EXPECT_EQ(encoded.out, ScrambleText(CONFIG_TEXT));
  EXPECT_EQ(RunKorventctlWith({"config", "decode"}, encoded.out).out, CONFIG_TEXT);

  ScratchDir dir;
  const auto plain = dir.Write("plain.xml", "\xEF\xBB\xBF" + CONFIG_TEXT);  // the mark is dropped
  ASSERT_EQ(RunKorventctlWith(
                {"config", "encode", "--input", plain.string(), "-o", (dir / "x.kcfg").string()})
                .code,
            0);
  // The expected text is scrambled without the three mark bytes, so the mark has to go before
  // scrambling; back.xml then equals CONFIG_TEXT, not plain.xml.
  EXPECT_EQ(ScratchDir::Read(dir / "x.kcfg"), ScrambleText(CONFIG_TEXT));
  ASSERT_EQ(RunKorventctlWith({"config", "decode", "-i", (dir / "x.kcfg").string(), "--output",
                               (dir / "back.xml").string()})
                .code,
            0);
  EXPECT_EQ(ScratchDir::Read(dir / "back.xml"), CONFIG_TEXT);
}

// A refusal has three parts that are checked together: exit code 2, an empty standard output, so
// that a redirected file gets no partial result, and the reason in the error text. The "set into a
// missing file" row also fixes that set does not create a configuration.
TEST(ConfigCommandTest, Refusals) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    const char* message;
  } cases[] = {
      {"no action", {"config"}, "", "say encode, decode, get, set or upgrade"},
      {"get without key", {"config", "get"}, "", "get needs a KEY"},
      {"set without value", {"config", "set", "chn2_dc"}, "", "set needs a KEY and a VALUE"},
      {"set with -o", {"config", "set", "a", "1", "-o", "x"}, "", "set takes --config"},
      {"encode with --config", {"config", "encode", "--config", "x"}, "", "takes -i and -o"},
      {"set into a missing file",
       {"config", "set", "a", "1", "--config", "/nonexistent/x.kcfg"},
       "",
       "No such file or directory"},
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
  // The "too large" row sends MAX_CONFIG_FILE_BYTES + 1 bytes, the smallest input over the limit.
  for (const auto& c : cases) {
    const KorventctlRun run = RunKorventctlWith(c.args, c.input);
    EXPECT_EQ(run.code, 2) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
  }
  // A broken configuration still decodes (that is how one repairs it), with a warning.
  const KorventctlRun broken =
      RunKorventctlWith({"config", "decode"}, ScrambleText("<configuration>"));
  // The same text makes encode exit with 2 in the table above; decode only warns, and the warning
  // stays out of the decoded text.
  EXPECT_EQ(broken.code, 0);
  EXPECT_EQ(broken.out, "<configuration>");
  EXPECT_NE(broken.err.find("warning: not well-formed XML"), std::string::npos) << broken.err;
}

// get, set and upgrade change one key as KORVENT does, and refuse a file this user may not change.
TEST(ConfigCommandTest, GetSetAndUpgradeAnInstalledConfiguration) {
  ScratchDir dir;
  const std::string file = dir.Write("KORVENT.kcfg", ScrambleText(CONFIG_TEXT)).string();
  EXPECT_EQ(RunKorventctlWith({"config", "get", "pod_number", "--config", file}).out, "1\n");
  const KorventctlRun missing = RunKorventctlWith({"config", "get", "chn2_dc", "--config", file});
  // A key that is not there gives 1, which lets a script tell it from an unreadable file or wrong
  // arguments, which give 2.
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("no key 'chn2_dc'"), std::string::npos) << missing.err;

  ASSERT_EQ(RunKorventctlWith({"config", "set", "chn2_dc", "0.0421", "--config", file}).code, 0);
  ASSERT_EQ(RunKorventctlWith({"config", "set", "pod_number", "7", "--config", file}).code, 0);
  // An existing key is changed in place, while a new one goes in just before the closing tag. The
  // two blanks that indented </appSettings> therefore end up in front of the new element, and the
  // closing tag starts its own line without them.
  EXPECT_EQ(
      UnscrambleText(ScratchDir::Read(file)),
      "<?xml version=\"1.0\"?>\r\n<configuration>\r\n  <appSettings>\r\n"
      "    <add key=\"pod_number\" value=\"7\" />\r\n  <add key=\"chn2_dc\" value=\"0.0421\" />"
      "\r\n</appSettings>\r\n</configuration>\r\n");

  const KorventctlRun upgraded = RunKorventctlWith({"config", "upgrade", "--config", file});
  EXPECT_EQ(upgraded.code, 0) << upgraded.err;
  EXPECT_EQ(upgraded.out, "upgraded to version 5.1.0006\n");
  // The second run finds the version that the first one stored under korvent_control_sw_version,
  // so upgrading twice is harmless and still exits normally.
  EXPECT_EQ(RunKorventctlWith({"config", "upgrade", "--config", file}).out,
            "already at version 5.1.0006\n");
  EXPECT_EQ(
      RunKorventctlWith({"config", "get", "korvent_control_sw_version", "--config", file}).out,
      "5.1.0006\n");

  // Mode 0444 leaves the file readable but not writable. The file is already at the current
  // version, yet upgrade has to refuse it too, so the read-only check may not be skipped when
  // there is nothing to upgrade.
  std::filesystem::permissions(file, std::filesystem::perms(0444));
  const std::string before = ScratchDir::Read(file);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"config", "set", "chn2_dc", "1", "--config", file},
        std::vector<std::string>{"config", "upgrade", "--config", file}}) {
    const KorventctlRun refused = RunKorventctlWith(args);
    EXPECT_EQ(refused.code, 2) << args[1];
    EXPECT_NE(refused.err.find("cannot change " + file + ": file is read-only: "),
              std::string::npos)
        << refused.err;
  }
  EXPECT_EQ(ScratchDir::Read(file), before);
  // Reading still works on the read-only file, and the value is the 0.0421 set earlier, not the
  // refused 1.
  EXPECT_EQ(RunKorventctlWith({"config", "get", "chn2_dc", "--config", file}).out, "0.0421\n");
}

// Help that was asked for goes to standard output with exit code 0, unlike the usage errors above.
TEST(ConfigCommandTest, Help) {
  const KorventctlRun run = RunKorventctlWith({"config", "--help"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("usage: korventctl config encode|decode"), std::string::npos);
}

}  // namespace
