// FtdiDriverRemover as built for Windows, driving a pnputil.exe stand-in of our own
// (pnputil_standin.cpp) that lies where the tool finds the system's: in the system folder. The
// tool is 64-bit like the system folder it searches, so no redirection applies; a 32-bit build
// would switch redirection off to reach the same file (wow64_redirection_guard.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ftdi-driver-remover/pnputil_listing_text.h"
#include "support/scratch_dir.h"
#include "windows_test_support.h"

namespace {

using pnputil_text::Call;
using ::testing::ElementsAre;
using windows_test::ProgramFolder;
using windows_test::ProgramRun;

// On success GetSystemDirectoryW returns the length without the terminating null, on failure 0,
// and for a buffer that is too small the size it needs. A length of MAX_PATH or more therefore
// means that folder was not filled.
std::filesystem::path SystemPnputil() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    throw std::runtime_error("GetSystemDirectoryW failed");
  }
  return std::filesystem::path(folder) / "pnputil.exe";
}

// Binary mode keeps line ends as given. The temporary stream closes at the end of the statement,
// so the file is complete before a program is started to read it.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using pnputil_text::HEADER;
using pnputil_text::LISTING_CALL;
using pnputil_text::Record;
using pnputil_text::RemovalCall;

class DriverRemoverStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path standin = ProgramFolder() / "pnputil-standin" / "pnputil.exe";
    std::filesystem::copy_file(standin, SystemPnputil(),
                               std::filesystem::copy_options::overwrite_existing);
    SetEnvironmentVariableW(L"KORVENT_PNPUTIL_SCRIPT", folder_.Path().c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"KORVENT_PNPUTIL_SCRIPT", nullptr);
    // The error_code overload keeps a failed removal from throwing out of the teardown. A file
    // that a test has already removed is no error.
    std::error_code ignored;
    std::filesystem::remove(SystemPnputil(), ignored);
  }

  // Both script files are rewritten, but calls.log and removals stay as they are. A test that
  // calls this more than once must delete those two in between.
  ProgramRun Run(const std::string& listing, const std::string& removalCodes) {
    WriteText(folder_.Path() / "listing.txt", listing);
    WriteText(folder_.Path() / "removal-codes.txt", removalCodes);
    return RunRemover();
  }

  ProgramRun RunRemover() {
    ProgramRun run =
        windows_test::RunProgram(ProgramFolder() / "FtdiDriverRemover.exe", folder_.Path());
    EXPECT_TRUE(run.finished);
    return run;
  }

  // The arguments of each call the stand-in received, in order.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    std::ifstream log(folder_.Path() / "calls.log", std::ios::binary);
    for (std::string line; std::getline(log, line);) {
      Call call;
      std::istringstream args(line);
      for (std::string arg; std::getline(args, arg, '\x1f');) {
        call.push_back(arg);
      }
      calls.push_back(call);
    }
    return calls;
  }

  ScratchDir folder_;
};

}  // namespace

// Exit codes as Windows reports them: -1 and -2 arrive whole (0xFFFFFFFF, 0xFFFFFFFE). The
// result lines end in CR LF: standard output is a text stream on Windows.
TEST_F(DriverRemoverStandinTest, OutcomesOfTheListingAndTheRemovals) {
  struct Case {
    const char* name;
    std::string listing;
    std::string removalCodes;
    std::uint32_t exitCode;
    std::string out;
    std::vector<Call> calls;
  };
  // The expected exit codes are 0 for nothing to remove, 1 when all removals succeed, 2 when one
  // fails, -1 when one needs a reboot and -2 for both. The removal codes are used in call order:
  // with "3010 5", oem3.inf gets 3010 and oem7.inf gets 5.
  const std::vector<Case> cases = {
      {"no FTDI package",
       HEADER + Record("oem1.inf", "FTDI Ltd") + Record("oem2.inf", "Microsoft"),
       "",
       0,
       "",
       {LISTING_CALL}},
      {"one package",
       HEADER + Record("oem2.inf", "Microsoft") + Record("oem5.inf", "FTDI"),
       "0",
       1,
       "Uninstalled FTDI: oem5.inf.\r\n",
       {LISTING_CALL, RemovalCall("oem5.inf")}},
      {"several packages",
       HEADER + Record("oem3.inf", "FTDI") + Record("oem4.inf", "Microsoft") +
           Record("oem7.inf", "FTDI") + Record("oem9.inf", "FTDI"),
       "0 0 0",
       1,
       "Uninstalled FTDI: oem3.inf.\r\nUninstalled FTDI: oem7.inf.\r\n"
       "Uninstalled FTDI: oem9.inf.\r\n",
       {LISTING_CALL, RemovalCall("oem3.inf"), RemovalCall("oem7.inf"), RemovalCall("oem9.inf")}},
      {"a removal fails",
       HEADER + Record("oem3.inf", "FTDI") + Record("oem7.inf", "FTDI"),
       "5 0",
       2,
       "Failed to uninstall FTDI: oem3.inf.\r\nUninstalled FTDI: oem7.inf.\r\n",
       {LISTING_CALL, RemovalCall("oem3.inf"), RemovalCall("oem7.inf")}},
      {"a removal needs a reboot",
       HEADER + Record("oem3.inf", "FTDI"),
       "3010",
       0xFFFFFFFFU,
       "Uninstalled FTDI: oem3.inf, but requires reboot.\r\n",
       {LISTING_CALL, RemovalCall("oem3.inf")}},
      {"a failure and a reboot",
       HEADER + Record("oem3.inf", "FTDI") + Record("oem7.inf", "FTDI"),
       "3010 5",
       0xFFFFFFFEU,
       "Uninstalled FTDI: oem3.inf, but requires reboot.\r\nFailed to uninstall FTDI: "
       "oem7.inf.\r\n",
       {LISTING_CALL, RemovalCall("oem3.inf"), RemovalCall("oem7.inf")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_.Path() / "calls.log");
    std::filesystem::remove(folder_.Path() / "removals");
    const ProgramRun run = Run(c.listing, c.removalCodes);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST_F(DriverRemoverStandinTest, MissingPnputilGivesTheErrorLineAndThree) {
  std::filesystem::remove(SystemPnputil());
  const ProgramRun run = RunRemover();
  EXPECT_EQ(run.exitCode, 3U);
  EXPECT_EQ(run.out, "Error: An exception was thrown!");
}
