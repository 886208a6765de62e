/*
 * Checks how FTDI driver packages are listed, removed and reported, without starting a process: a
 * scripted runner hands out prepared replies in order and records each command line. The
 * parameterised cases call the removal step directly with known packages, while the later tests
 * run the whole sequence, in which the listing takes the first reply and each FTDI package found
 * takes the next. Output goes to string streams, with results on a narrow one and the error line
 * on a wide one. The exit code sums up the run, so most tests compare code, text and commands
 * together.
 */
#include "driver_remover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <sstream>

#include "case_name.h"
#include "process_error.h"
#include "scripted_process_runner.h"
namespace {

using ::testing::ElementsAre;

// The order matters: the first result of a case belongs to oem3.inf and the second to oem7.inf.
const std::vector<DriverPackage> TWO_PACKAGES = {{"oem3.inf", "FTDI", "08/16/2017 2.12.28"},
                                                 {"oem7.inf", "FTDI", "07/05/2021 2.12.36.4"}};

struct RemovalCase {
  const char* name;
  // Its length also decides how many packages the test passes in.
  std::vector<ProcessResult> results;  // one per package of TWO_PACKAGES, in order
  int exitCode;
  std::string output;

  // Shows the case by its name in test listings.
  friend void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }
};

class RemovalTest : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(RemovalTest, ReportsEachPackageAndTheOutcome) {
  const RemovalCase& c = GetParam();
  // Takes as many packages as the case has results, so that the runner has exactly one reply for
  // each: one result uses oem3.inf alone, none gives an empty list.
  const std::vector<DriverPackage> packages(TWO_PACKAGES.begin(),
                                            TWO_PACKAGES.begin() + std::ssize(c.results));
  ScriptedProcessRunner runner({c.results.begin(), c.results.end()});
  std::ostringstream out;

  EXPECT_EQ(removeDriverPackages(packages, runner, out), c.exitCode);
  EXPECT_EQ(out.str(), c.output);
  std::vector<std::string> expectedCommands;
  for (const DriverPackage& package : packages) {
    expectedCommands.push_back("\"pnputil.exe\" -f -d " + package.publishedName);
  }
  // Comparing the whole list also shows that a failed removal does not stop the ones after it and
  // that none is tried twice.
  EXPECT_EQ(runner.commands, expectedCommands);
}

const std::string REMOVED_3 = "Uninstalled FTDI: oem3.inf.\n";
const std::string REMOVED_7 = "Uninstalled FTDI: oem7.inf.\n";
const std::string REBOOT_3 = "Uninstalled FTDI: oem3.inf, but requires reboot.\n";
const std::string REBOOT_7 = "Uninstalled FTDI: oem7.inf, but requires reboot.\n";
const std::string FAILED_3 = "Failed to uninstall FTDI: oem3.inf.\n";
const std::string FAILED_7 = "Failed to uninstall FTDI: oem7.inf.\n";
// Unlike the other texts it names no package and has no line break, so the next result follows on
// the same line.
const std::string NOT_ENDED = "pnputil.exe did not terminate correctly.";

// Exit code 0 means there was nothing to remove, 1 that all went well and 2 that at least one
// removal failed. A required reboot (3010) makes the code negative: removed then reboot gives -1,
// reboot then failed gives -2. Every other nonzero result counts as a failure, even the
// neighbouring 3011, and so does a process that did not end.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemovalTest,
    ::testing::Values(
        RemovalCase{"NoPackage", {}, 0, ""}, RemovalCase{"OneRemoved", {Ended(0)}, 1, REMOVED_3},
        RemovalCase{"TwoRemoved", {Ended(0), Ended(0, "ignored output")}, 1, REMOVED_3 + REMOVED_7},
        RemovalCase{"RemovedThenReboot", {Ended(0), Ended(3010)}, -1, REMOVED_3 + REBOOT_7},
        RemovalCase{"OneFailed", {Ended(5)}, 2, FAILED_3},
        RemovalCase{"FailedThenRemoved", {Ended(5), Ended(0)}, 2, FAILED_3 + REMOVED_7},
        RemovalCase{"RebootThenFailed", {Ended(3010), Ended(1)}, -2, REBOOT_3 + FAILED_7},
        RemovalCase{"BothFailed", {Ended(0xFFFFFFFFu), Ended(3011)}, 2, FAILED_3 + FAILED_7},
        RemovalCase{"NotEnded", {NotEnded()}, 2, NOT_ENDED},
        RemovalCase{"NotEndedThenRemoved", {NotEnded(), Ended(0)}, 2, NOT_ENDED + REMOVED_7},
        RemovalCase{"NotEndedThenReboot", {NotEnded(), Ended(3010)}, -2, NOT_ENDED + REBOOT_7}),
    CaseName());

// The middle record has another provider and must be skipped. The signer lines of the FTDI records
// name Microsoft, so only the provider line can tell the packages apart.
const std::string RECORDS =
    "Published name :            oem3.inf\r\n"
    "Driver package provider :   FTDI\r\n"
    "Class :                     Ports (COM & LPT)\r\n"
    "Driver date and version :   08/16/2017 2.12.28\r\n"
    "Signer name :               Microsoft Windows Hardware Compatibility Publisher\r\n"
    "\r\n"
    "Published name :            oem5.inf\r\n"
    "Driver package provider :   Microsoft\r\n"
    "Class :                     Printers\r\n"
    "Driver date and version :   06/21/2006 10.0.19041.1\r\n"
    "Signer name :               Microsoft Windows\r\n"
    "\r\n"
    "Published name :            oem7.inf\r\n"
    "Driver package provider :   FTDI\r\n"
    "Class :                     Universal Serial Bus controllers\r\n"
    "Driver date and version :   07/05/2021 2.12.36.4\r\n"
    "Signer name :               Microsoft Windows Hardware Compatibility Publisher\r\n";
// The heading is needed for the listing to be recognised; the same records under another heading
// yield no packages.
const std::string LISTING = "Microsoft PnP Utility\r\n\r\n" + RECORDS;

struct ProgramRun {
  int exitCode;
  std::string out;
  std::wstring errorOut;
};

// The runner stays with the caller, which can look at the recorded commands after the run.
ProgramRun RunProgram(ScriptedProcessRunner& runner) {
  std::ostringstream out;
  std::wostringstream errorOut;
  const int exitCode = runFtdiDriverRemover(runner, out, errorOut);
  return {exitCode, out.str(), errorOut.str()};
}

TEST(FtdiDriverRemoverTest, ListsThenRemovesEachFtdiPackage) {
  // Three replies for three commands: the listing, then oem3.inf and oem7.inf. The Microsoft
  // package uses none, so 3010 falls to oem7.inf and turns the exit code into -1.
  ScriptedProcessRunner runner({Ended(0, LISTING), Ended(0), Ended(3010)});
  const ProgramRun run = RunProgram(runner);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.out, REMOVED_3 + REBOOT_7);
  EXPECT_EQ(run.errorOut, L"");
  EXPECT_THAT(runner.commands, ElementsAre("\"pnputil.exe\" -e", "\"pnputil.exe\" -f -d oem3.inf",
                                           "\"pnputil.exe\" -f -d oem7.inf"));
}

TEST(FtdiDriverRemoverTest, ListingExitCodeIsNotExamined) {
  // The listing ends with 1 but its text is still used: both packages are removed and the code is
  // 1.
  ScriptedProcessRunner runner({Ended(1, LISTING), Ended(0), Ended(0)});
  EXPECT_EQ(RunProgram(runner).exitCode, 1);
}

TEST(FtdiDriverRemoverTest, ListingThatDoesNotEndRemovesNothing) {
  // The text is complete and names two FTDI packages, yet it is not acted on because the process
  // did not end.
  ScriptedProcessRunner runner({NotEnded(LISTING)});
  const ProgramRun run = RunProgram(runner);
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.errorOut, L"");
  EXPECT_EQ(runner.commands.size(), 1u);
}

TEST(FtdiDriverRemoverTest, UnrecognisedOrEmptyListingGivesZero) {
  // The second text holds valid FTDI records, so the result of 0 comes from its unknown heading
  // and not from a lack of packages.
  for (const std::string& listing : {std::string(), "Usage: pnputil\r\n\r\n" + RECORDS}) {
    ScriptedProcessRunner runner({Ended(0, listing)});
    const ProgramRun run = RunProgram(runner);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(runner.commands.size(), 1u);
  }
}

TEST(FtdiDriverRemoverTest, ErrorWritesTheWideErrorLineAndGivesThree) {
  struct ErrorCase {
    // A reply is either a process result or an exception, which stands for a process that could
    // not be run.
    std::vector<ScriptedProcessRunner::Reply> replies;
    std::string out;
  };
  // The bad_alloc case shows that other exceptions are handled like a ProcessError. In the last
  // case the listing and oem3.inf succeed and the command for oem7.inf throws, so the output keeps
  // the line for oem3.inf.
  const std::vector<ErrorCase> cases = {
      {{std::make_exception_ptr(ProcessError(PROCESS_CREATE_FAILED))}, ""},
      {{std::make_exception_ptr(ProcessError(REDIRECTION_FAILED))}, ""},
      {{std::make_exception_ptr(std::bad_alloc())}, ""},
      // Lines already written stay; the error line follows them.
      {{Ended(0, LISTING), Ended(0), std::make_exception_ptr(ProcessError(PIPE_CREATE_FAILED))},
       REMOVED_3},
  };
  for (const ErrorCase& c : cases) {
    ScriptedProcessRunner runner(c.replies);
    const ProgramRun run = RunProgram(runner);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.errorOut, L"Error: An exception was thrown!");
  }
}

TEST(RemovalCommandTest, AppendsThePublishedNameAndQuotesOnlyWhatWouldSplit) {
  EXPECT_EQ(buildRemovalCommand("oem12.inf"), "\"pnputil.exe\" -f -d oem12.inf");
  // Without a space the name remains one argument, so the characters special to a shell are left
  // bare.
  EXPECT_EQ(buildRemovalCommand("a;b$(c)"), "\"pnputil.exe\" -f -d a;b$(c)");
  // The quotes keep the name one argument; without them -a and x.inf would reach pnputil as
  // arguments of their own.
  EXPECT_EQ(buildRemovalCommand("oem1.inf -a x.inf"),
            "\"pnputil.exe\" -f -d \"oem1.inf -a x.inf\"");
}

}  // namespace
