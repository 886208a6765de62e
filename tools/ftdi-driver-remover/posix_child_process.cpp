/*
 * Starts a child with posix_spawn and lets its owner wait for it, read its output and fetch its
 * exit code. SpawnSetup prepares the descriptors and process group for the constructor. WaitForEnd
 * watches a process descriptor if one could be opened and otherwise polls the status; neither way
 * reaps the child, which is left to ExitCode. The pipe's read end is borrowed, so the pipe must
 * stay open while output is read.
 */
#include "posix_child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "process_error.h"

extern char** environ;

namespace {

constexpr const char* NULL_DEVICE = "/dev/null";
// Where process descriptors are missing, the end of a child is polled at this interval.
constexpr std::chrono::milliseconds STATUS_POLL_INTERVAL{2};

// Owns the two spawn objects so that they are destroyed on every way out of the constructor,
// including the throw.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The actions run in the child in the order added. The pipe is copied to standard output first,
  // before descriptors 0 and 2 are replaced, and the closing of everything from 3 up comes last
  // because it may take outputFd with it.
  bool Prepare(int outputFd) {
    bool ok =
        posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO) == 0 &&
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, NULL_DEVICE, O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, NULL_DEVICE, O_WRONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing else of ours, close-on-exec or not, reaches the child.
    ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
#endif
    // Group 0 means a new group numbered after the child, so a Ctrl-C at the terminal, sent to our
    // foreground group, does not reach it.
    ok = ok && posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP) == 0 &&
         posix_spawnattr_setpgroup(&attributes_, 0) == 0;
    return ok;
  }

  const posix_spawn_file_actions_t* Actions() const {
    return &actions_;
  }
  const posix_spawnattr_t* Attributes() const {
    return &attributes_;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Gives -1 also when the running kernel refuses the call, which sends WaitForEnd to PollStatus.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

PosixChildProcess::PosixChildProcess(const std::string& path, const std::vector<std::string>& argv,
                                     const ProcessPipe& pipe)
    : pipeReadFd_(pipe.ReadEnd()) {
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) {
    // posix_spawn wants char* but does not modify the strings; the pointers borrow from argv,
    // which outlives the call.
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);

  SpawnSetup setup;
  if (!setup.Prepare(pipe.WriteEnd()) ||
      ::posix_spawn(&pid_, path.c_str(), setup.Actions(), setup.Attributes(), arguments.data(),
                    environ) != 0) {
    throw ProcessError(PROCESS_CREATE_FAILED);
  }
  pidFd_ = OpenPidFd(pid_);  // close-on-exec by itself
}

PosixChildProcess::~PosixChildProcess() {
  if (pidFd_ >= 0) {
    ::close(pidFd_);
  }
}

RunningChild::WaitResult PosixChildProcess::WaitForEnd(std::chrono::milliseconds timeout) {
  // Once ExitCode has reaped the child, its pid may belong to another process and must not be
  // queried again.
  if (collected_) {
    return WaitResult::Ended;
  }
  return pidFd_ >= 0 ? PollPidFd(timeout) : PollStatus(timeout);
}

RunningChild::WaitResult PosixChildProcess::PollPidFd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Recomputed each round, so interruptions do not extend the timeout. Rounding up keeps 0.4 ms
    // from becoming a zero wait that ends early, and the clamp below matters because a negative
    // value makes poll wait without limit.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{pidFd_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) {
      return WaitResult::Ended;
    }
    if (ready == 0) {
      return WaitResult::TimedOut;
    }
    if (errno != EINTR) {
      return WaitResult::Failed;
    }
  }
}

RunningChild::WaitResult PosixChildProcess::PollStatus(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the status for ExitCode to collect. With WNOHANG, a child still running also
    // gives success, recognised by si_pid being 0.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) {
        continue;
      }
      return WaitResult::Failed;
    }
    if (info.si_pid != 0) {
      return WaitResult::Ended;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return WaitResult::TimedOut;
    }
    // Sleeps no longer than the time left: with 1 ms to go it waits 1 ms, not 2. The status is
    // then checked once more before TimedOut is returned.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(STATUS_POLL_INTERVAL, deadline - now));
  }
}

bool PosixChildProcess::BytesAvailable(std::size_t& count) {
  int available = 0;
  if (::ioctl(pipeReadFd_, FIONREAD, &available) != 0 || available < 0) {
    return false;
  }
  count = static_cast<std::size_t>(available);
  return true;
}

bool PosixChildProcess::Read(char* buffer, std::size_t capacity, std::size_t& count) {
  for (;;) {
    const ssize_t got = ::read(pipeReadFd_, buffer, capacity);
    if (got >= 0) {
      // Zero bytes still counts as success; for a pipe it means that every write end is closed.
      count = static_cast<std::size_t>(got);
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

bool PosixChildProcess::ExitCode(std::uint32_t& code) {
  if (!collected_) {
    int status = 0;
    pid_t waited;
    do {
      // Blocks until the child ends if it is still running. The result is kept in exitCode_, since
      // a child can be reaped only once and later calls must give the same answer.
      waited = ::waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid_) {
      return false;
    }
    if (WIFEXITED(status)) {
      exitCode_ = static_cast<std::uint32_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      // A child ended by signal 9 gives 137.
      exitCode_ = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    } else {
      return false;
    }
    collected_ = true;
  }
  code = exitCode_;
  return true;
}
