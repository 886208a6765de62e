// Runs the built program with a fake pnputil.exe first on PATH. The fake is a shell script that
// logs each call's arguments, prints the scripted listing for -e and ends each removal with the
// next scripted exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pnputil_listing_text.h"
#include "support/poll_until.h"
#include "temp_folder.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

using pnputil_text::Call;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The same byte as the \037 (octal) that the fake's printf writes after each argument; the two
// must stay equal. Spaces inside an argument therefore survive the log.
constexpr char ARG_SEPARATOR = '\x1f';

// Makes text a single literal word for the shell. A single quote cannot stand inside single
// quotes, so it closes them, adds an escaped quote and opens them again: a'b becomes 'a'\''b'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

struct FakeScript {
  std::string listing;
  std::vector<int> removalCodes;  // exit code of the 1st, 2nd, ... removal; 0 past the end
  bool listingHangs = false;      // -e keeps running until the release file appears
  // The fake deletes itself during its first removal, so the next removal finds no program to
  // start.
  bool vanishAfterFirstRemoval = false;
};

struct ProgramRun {
  int status;  // the exit status as the system reports it (8 bits)
  std::string out;
};

// Each call of the fake is a new process, so what it must remember or report lives in files in the
// test's own folder: calls.log, count, release and listing-ended.
class BlackBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(folder_ / "bin"); }

  std::string Dir() const { return folder_.Path().string(); }

  void InstallFake(const FakeScript& fake) {
    std::ostringstream script;
    // The call is logged before anything else, so a listing that hangs afterwards still shows up
    // in Calls().
    script << "#!/bin/sh\n"
           << "d=" << ShellQuoted(Dir()) << "\n"
           << "{ for a in \"$@\"; do printf '%s\\037' \"$a\"; done; printf '\\n'; }"
           << " >> \"$d/calls.log\"\n"
           << "if [ \"$1\" = \"-e\" ]; then\n"
           << "  printf '%s' " << ShellQuoted(fake.listing) << "\n";
    // The listing text is already printed when the wait begins, so the program has output to read
    // but no ended process. The marker file is created only after the release.
    if (fake.listingHangs) {
      script << "  " << WaitForFileShell(Dir() + "/release") << "\n"
             << "  : > \"$d/listing-ended\"\n";
    }
    // The exit closes the -e branch; whatever follows runs for removals only. The count file
    // carries the removal number from one process to the next: without the file n becomes 1, then
    // 2 and so on.
    script << "  exit 0\nfi\n"
           << "n=0; [ -f \"$d/count\" ] && read n < \"$d/count\"; n=$((n+1)); echo $n > "
              "\"$d/count\"\n";
    if (fake.vanishAfterFirstRemoval) {
      script << "rm -f \"$0\"\n";
    }
    // Walks the scripted codes and keeps the one whose position equals the removal number. With
    // codes 5 and 0, the first removal gives 5 and the second 0; past the end of the list the
    // initial 0 stays.
    script << "code=0; i=0\nfor c in";
    for (int code : fake.removalCodes) {
      script << ' ' << code;
    }
    script << "; do i=$((i+1)); [ $i -eq $n ] && code=$c; done\nexit $code\n";
    WriteFile(folder_ / "bin/pnputil.exe", script.str(), true);
  }

  // The arguments of each call the fake received, in order.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    std::istringstream log(ReadFile(folder_ / "calls.log"));
    for (std::string line; std::getline(log, line);) {
      Call call;
      std::istringstream args(line);
      // The separator follows every argument, also the last, so the end of a line adds no empty
      // argument, while an argument that is itself empty is kept.
      for (std::string arg; std::getline(args, arg, ARG_SEPARATOR);) {
        call.push_back(arg);
      }
      calls.push_back(call);
    }
    return calls;
  }

  // Runs the program with PATH set to searchPath and collects its standard output.
  ProgramRun RunRemover(const std::string& searchPath) const {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      // The inherited PATH is left out, because with two PATH entries it would be unclear which
      // one the program sees.
      if (std::string_view(*entry).substr(0, 5) != "PATH=") {
        environment.emplace_back(*entry);
      }
    }
    environment.push_back("PATH=" + searchPath);
    // Holds pointers into the strings of environment, so it is filled only once that vector is
    // complete: a later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy onto standard output has to come before the closes, which remove the two original
    // descriptors from the child.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string program = FTDI_DRIVER_REMOVER_PATH;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      throw std::runtime_error("cannot start the program");
    }
    // Output is read to its end before the wait; otherwise a program that fills the pipe would
    // block on writing while the test waits for its exit. ReadAll can see that end only because
    // this process has closed its own write end.
    ProgramRun run{-1, ReadAll(fds[0])};
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and gives -1, which no 8-bit status can
    // equal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // The fake's folder comes first so that it is found before any other pnputil.exe. The rest of
  // PATH stays, since the script calls tools such as rm.
  ProgramRun RunWithFake() const { return RunRemover(Dir() + "/bin:" + std::getenv("PATH")); }

  // The 60 s limit covers the whole output, not each read. When it runs out, the test is marked
  // failed and the text so far is returned.
  static std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      pollfd watched{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The remaining time is checked before the call because poll takes a negative timeout as no
      // limit.
      if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
        ADD_FAILURE() << "the program did not finish in time";
        return text;
      }
      const ssize_t got = ::read(fd, buffer, sizeof(buffer));
      // A read of 0 bytes means that every write end is closed; a read error ends the collection
      // in the same way.
      if (got <= 0) {
        return text;
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }

  TempFolder folder_;
};

using pnputil_text::HEADER;
using pnputil_text::LISTING_CALL;
using pnputil_text::Record;
using pnputil_text::RemovalCall;

TEST_F(BlackBoxTest, NoFtdiPackageRemovesNothing) {
  InstallFake({HEADER + Record("oem1.inf", "FTDI Ltd") + Record("oem2.inf", "Microsoft"), {}});
  const ProgramRun run = RunWithFake();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(Calls(), ElementsAre(LISTING_CALL));
}

TEST_F(BlackBoxTest, TwoPackagesRemoved) {
  InstallFake({HEADER + Record("oem3.inf", "FTDI") + Record("oem4.inf", "Microsoft") +
                   Record("oem7.inf", "FTDI"),
               {0, 0}});
  const ProgramRun run = RunWithFake();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Uninstalled FTDI: oem3.inf.\nUninstalled FTDI: oem7.inf.\n");
  EXPECT_THAT(Calls(), ElementsAre(LISTING_CALL, RemovalCall("oem3.inf"), RemovalCall("oem7.inf")));
}

TEST_F(BlackBoxTest, RemovalFailingWithFiveIsReportedAndTheNextIsTried) {
  // The failure with 5 gives the overall status 2, and the later success does not turn it back
  // into 1.
  InstallFake({HEADER + Record("oem3.inf", "FTDI") + Record("oem7.inf", "FTDI"), {5, 0}});
  const ProgramRun run = RunWithFake();
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "Failed to uninstall FTDI: oem3.inf.\nUninstalled FTDI: oem7.inf.\n");
  EXPECT_THAT(Calls(), ElementsAre(LISTING_CALL, RemovalCall("oem3.inf"), RemovalCall("oem7.inf")));
}

TEST_F(BlackBoxTest, ListingThatNeverEndsGivesFourAndRemovesNothing) {
  FakeScript fake{HEADER + Record("oem3.inf", "FTDI"), {0}};
  fake.listingHangs = true;
  InstallFake(fake);
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run = RunWithFake();
  const auto waited = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(Calls(), ElementsAre(LISTING_CALL));
  // The limit sits 100 ms below the full 5 s to leave room for timer inaccuracy.
  EXPECT_GE(waited, std::chrono::milliseconds(4900)) << "the exit wait is 5 x 1000 ms";
  EXPECT_FALSE(std::filesystem::exists(folder_ / "listing-ended"))
      << "the listing must still run when the program gives up";

  // Lets the fake that is still waiting run to its end, and waits for its marker so that it is not
  // left behind by the test.
  WriteFile(folder_ / "release", "");
  EXPECT_TRUE(PollUntil([&] { return std::filesystem::exists(folder_ / "listing-ended"); }));
}

TEST_F(BlackBoxTest, PublishedNamesWithShellMetacharactersRunNothingButPnputil) {
  const std::string dir = Dir();
  // Each name would create a pwned file in the test folder if a shell interpreted it. ${IFS}
  // expands to white space in a shell, so the first three names split there without containing a
  // space themselves.
  const std::vector<std::string> names = {
      "oem1.inf;touch${IFS}" + dir + "/pwned1", "$(touch${IFS}" + dir + "/pwned2)",
      "`touch${IFS}" + dir + "/pwned3`",        "oem4.inf && touch " + dir + "/pwned4",
      "oem5.inf | touch " + dir + "/pwned5 #",  "\"oem6.inf\" & touch " + dir + "/pwned6",
      "oem7.inf\\\" > " + dir + "/pwned7 \\",
  };
  std::string listing = HEADER;
  std::vector<Call> expectedCalls = {LISTING_CALL};
  std::string expectedOut;
  for (const std::string& name : names) {
    listing += Record(name, "FTDI");
    expectedCalls.push_back(RemovalCall(name));
    expectedOut += "Uninstalled FTDI: " + name + ".\n";
  }
  // No removal codes are scripted, so every removal ends with 0 and the expected status is 1.
  InstallFake({listing, {}});

  const ProgramRun run = RunWithFake();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, expectedOut);
  // Each name must arrive as one unchanged argument, including those with spaces, quotes and a
  // trailing backslash.
  EXPECT_EQ(Calls(), expectedCalls);
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find("pwned"), std::string::npos) << entry.path();
  }
}

TEST_F(BlackBoxTest, MissingPnputilGivesTheErrorLineAndThree) {
  // InstallFake was not called, so the only folder on PATH is empty and the listing itself cannot
  // start.
  const ProgramRun run = RunRemover(Dir() + "/bin");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "Error: An exception was thrown!");
}

// The narrow result lines and the wide error line share standard output.
TEST_F(BlackBoxTest, ErrorAfterAResultLineKeepsBoth) {
  // The listing and the first removal succeed; starting the second fails, and 3 replaces the 1
  // that the first removal alone would have given.
  FakeScript fake{HEADER + Record("oem3.inf", "FTDI") + Record("oem7.inf", "FTDI"), {0, 0}};
  fake.vanishAfterFirstRemoval = true;
  InstallFake(fake);
  const ProgramRun run = RunWithFake();
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "Uninstalled FTDI: oem3.inf.\nError: An exception was thrown!");
}

}  // namespace
