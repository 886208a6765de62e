// korventctl unit --device serial against a running `korventctl unit-sim`, unplugged and
// plugged back with signals, as a fault test run from outside would do it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "korventctl_run.h"

// POSIX leaves it to the program to declare environ. Both ways of starting a child below pass it
// on, which is how the variables set with setenv in the tests reach that child.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Limits one NextLine call, not a whole test. A simulator that answers promptly costs none of it,
// because poll returns as soon as there is output.
constexpr auto WAIT_LIMIT = std::chrono::seconds(20);

// `korventctl unit-sim ARGS` as a child process whose standard output is read line by line.
class UnitSimProcess {
 public:
  explicit UnitSimProcess(const std::vector<std::string>& args) {
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of programs started later. The copy that adddup2
    // makes on standard output does not inherit the flag, so it is the one end the child keeps.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<std::string> words = {KORVENTCTL_PATH, "unit-sim"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must be complete before this loop and
    // stay unchanged until posix_spawn has returned.
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int error = posix_spawn(&pid_, KORVENTCTL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end. While it stays open, read cannot report end of
    // output after the child has ended, and Wait would sit out the full time limit.
    close(pipeFds[1]);
    output_ = pipeFds[0];
    if (error != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start korventctl");
    }
  }

  // Also runs when an ASSERT leaves the test early, so no simulator outlives its test. After Wait,
  // pid_ is -1 and only the pipe is left to close; the check keeps -1 from kill, which would take
  // it as every process the user may signal.
  ~UnitSimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
  }

  // Call it before Wait, which gives up the process id.
  void Signal(int signal) const { kill(pid_, signal); }

  // The next line of output; none on time-out or end of output.
  std::optional<std::string> NextLine() {
    // The deadline is fixed once per call, so output that trickles in without a newline does not
    // prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    for (;;) {
      // One read can bring several lines. With "a\nb\n" buffered, this call returns "a" and the
      // next returns "b" without polling.
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{output_, POLLIN, 0};
      // The count is tested first because a negative time-out makes poll wait without limit.
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char chunk[256];
      const ssize_t n = read(output_, chunk, sizeof chunk);
      // Zero means the child has closed its output. Text after the last newline stays in buffered_
      // and is not reported as a line.
      if (n <= 0) {
        return std::nullopt;
      }
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Waits for the process to end (its output closes first); its exit code, or -1.
  int Wait() {
    // Reading on until the output ends also keeps the child from blocking on a full pipe while it
    // shuts down.
    while (NextLine()) {
    }
    int status = 0;
    // Cleared before the wait so that the destructor cannot kill or reap this id again; once
    // reaped, the system may give it to another process.
    const pid_t pid = std::exchange(pid_, -1);
    // Death by a signal gives -1. The tests' expectation of 0 after SIGTERM therefore means that
    // the simulator catches the signal and exits by itself.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
      return -1;
    }
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
};

}  // namespace

// Takes one simulator through start, exchange, unplugging, replugging and termination. The stages
// build on each other: each needs the link and the environment as the previous one left them.
TEST(UnitSimCommandTest, UnitTalksToTheSimulatorThroughTheSerialBackend) {
  const fs::path dir = fs::temp_directory_path() / ("korvent-unit-sim-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // A copy the user can run even when the build lies in a folder only root may enter.
  const fs::path program = dir / "korventctl";
  fs::copy_file(KORVENTCTL_PATH, program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const fs::path link = dir / "unit";
  const fs::path trace = dir / "trace.txt";
  // The client is given the link, not the terminal's own name, because a replugged simulator may
  // come back under a different /dev/pts number.
  setenv("KORVENT_SERIAL_PORTS", link.c_str(), 1);
  setenv("KORVENT_SYSFS_ROOT", (dir / "no-sysfs").c_str(), 1);  // only the simulator's port

  UnitSimProcess sim({"--pod-id", "77", "--link", link.string(), "--trace", trace.string()});
  // This line is also the synchronisation point: the link is read right after it, so the simulator
  // must have created the link before printing.
  const auto first = sim.NextLine();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->starts_with("pty /dev/pts/")) << *first;
  // Skips the four characters of "pty ", so "pty /dev/pts/3" is compared as "/dev/pts/3".
  EXPECT_EQ(fs::read_symlink(link), first->substr(4));

  KorventctlRun run = RunKorventctlWith({"unit", "--device", "serial", "state", "id", "config"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("state: 11 State_Response_Idle\nid: 77\nstored signal buffer (340 bytes)"),
            std::string::npos)
      << run.out;

  // SIGUSR1 unplugs and SIGUSR2 plugs in again. Signals are handled asynchronously, so the test
  // waits for the simulator's line after each before it looks at the result.
  sim.Signal(SIGUSR1);
  EXPECT_EQ(sim.NextLine(), "unplugged");
  // symlink_status looks at the link itself. A plain exists would follow it and be false for a
  // dangling link too, hiding one that was left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  run = RunKorventctlWith({"unit", "--device", "serial", "state"});
  // A missing device ends with 1, whereas wrong arguments end with 2, as UsageErrors checks.
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "korventctl unit: USB error FT_DEVICE_NOT_FOUND (2)\n"
            "korventctl unit: No FTDI USB-serial port is attached, and no port named in "
            "KORVENT_SERIAL_PORTS exists.\n");

  sim.Signal(SIGUSR2);
  const auto replugged = sim.NextLine();
  ASSERT_TRUE(replugged.has_value());
  EXPECT_TRUE(replugged->starts_with("pty /dev/pts/")) << *replugged;
  run = RunKorventctlWith({"unit", "--device", "serial", "--serial", link.string(), "id"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "id: 77\n");

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  // Read only after Wait, when the simulator has ended and can have no trace text left to write.
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  // Each line has 39 characters: a letter and a space, 12 bytes of three characters and the
  // newline. So 78 covers the first request and its answer and leaves out later traffic.
  EXPECT_EQ(text.str().substr(0, 78),
            "W 5A 01 05 00 0A 00 00 00 00 A5 2E 1F \n"
            "R 5A 01 05 00 0B 00 00 00 00 A5 2F CE \n");

  unsetenv("KORVENT_SERIAL_PORTS");
  unsetenv("KORVENT_SYSFS_ROOT");
  fs::remove_all(dir);
}

// `korventctl ARGS` run to its end as its own process; as root, as the user nobody instead,
// for whom the terminal's exclusive mode is binding (root's opens ignore it).
KorventctlRun RunKorventctlProcessAsUser(const fs::path& program,
                                         const std::vector<std::string>& args) {
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), args.begin(), args.end());
  // Built before fork, so that the child has nothing to allocate between fork and execve.
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return {-1, "", "pipe"};
  }
  const bool root = geteuid() == 0;
  const pid_t pid = fork();
  if (pid == 0) {
    constexpr uid_t NOBODY = 65534;
    // The order matters: setgroups and setgid need the root rights that setuid gives up. An
    // ordinary user skips all three and keeps its identity.
    if (root && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
      // _exit leaves out the exit handlers and buffered output copied from the test process. The
      // codes 126 and 127 tell a failed change of user from a failed execve.
      _exit(126);
    }
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execve(words.front().c_str(), argv.data(), environ);
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  const auto drain = [](int fd) {
    std::string text;
    char chunk[256];
    ssize_t n = 0;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
  };
  // Braces evaluate from left to right, so standard output is read to its end before standard
  // error. Both come before waitpid, since a child stuck on a full pipe would never end.
  KorventctlRun run{-1, drain(out[0]), drain(err[0])};
  int status = 0;
  // If fork failed or a signal ended the child, the code stays -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.code = WEXITSTATUS(status);
  }
  return run;
}

// A user who asks the unit's state twice: the first program's exclusive mode must not outlive
// it while the simulator keeps the terminal open.
TEST(UnitSimCommandTest, TheSerialPortCanBeOpenedAgainByAnOrdinaryUser) {
  const fs::path dir =
      fs::temp_directory_path() / ("korvent-unit-reopen-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Set explicitly so that the umask cannot keep the user nobody from passing through the folder
  // to the program and the link.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // A copy the user can run even when the build lies in a folder only root may enter.
  const fs::path program = dir / "korventctl";
  fs::copy_file(KORVENTCTL_PATH, program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const fs::path link = dir / "unit";
  setenv("KORVENT_SERIAL_PORTS", link.c_str(), 1);
  setenv("KORVENT_SYSFS_ROOT", (dir / "no-sysfs").c_str(), 1);

  UnitSimProcess sim({"--link", link.string()});
  const auto first = sim.NextLine();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->starts_with("pty /dev/pts/")) << *first;
  // Run as root, the terminal belongs to root and nobody could not open it. The change has to wait
  // for the first line, which tells the terminal's name.
  if (geteuid() == 0) {
    fs::permissions(first->substr(4), fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::group_write |
                                          fs::perms::others_read | fs::perms::others_write);
  }
  for (int run = 0; run < 2; ++run) {
    // Names the round in a failure: an error in round 1 alone points to something the first
    // program left on the terminal.
    SCOPED_TRACE(run);
    const KorventctlRun state =
        RunKorventctlProcessAsUser(program, {"unit", "--device", "serial", "state"});
    EXPECT_EQ(state.code, 0) << state.err;
    EXPECT_EQ(state.out, "state: 11 State_Response_Idle\n") << state.err;
  }

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  unsetenv("KORVENT_SERIAL_PORTS");
  unsetenv("KORVENT_SYSFS_ROOT");
  fs::remove_all(dir);
}

// Covers a value that is not a number, an option without its value and an unknown option. All must
// end with code 2 and a message under the subcommand's name.
TEST(UnitSimCommandTest, UsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--pod-id", "x"}, std::vector<std::string>{"--link"},
        std::vector<std::string>{"--bogus", "1"}}) {
    std::vector<std::string> full = {"unit-sim"};
    full.insert(full.end(), args.begin(), args.end());
    const KorventctlRun run = RunKorventctlWith(full);
    EXPECT_EQ(run.code, 2) << args[0];
    EXPECT_TRUE(run.err.starts_with("korventctl unit-sim: ")) << run.err;
  }
}
