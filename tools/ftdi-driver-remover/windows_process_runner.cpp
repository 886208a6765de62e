/*
 * Starts a program with CreateProcess and leaves the gathering of its output and exit code to
 * collectChildResult. StartProcess makes the call while WoW64 redirection is off, and the process
 * information it returns goes straight into WindowsChild, which owns both handles from then on.
 * The pipe stays with the caller; the child object only borrows its read end.
 */
#include "windows_process_runner.h"

#include <windows.h>

#include <vector>

#include "process_error.h"
#include "running_child.h"
#include "wow64_redirection_guard.h"

namespace {

static_assert(CREATE_NEW_CONSOLE == 0x10);
static_assert((STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW) == 0x101);

// A negative time-out would turn into a huge DWORD, so anything up to zero becomes 0, which makes
// the wait a mere look at the state.
DWORD ToTimeout(std::chrono::milliseconds timeout) {
  return timeout.count() <= 0 ? 0 : static_cast<DWORD>(timeout.count());
}

// The started process; its process and thread handles are closed when it goes.
class WindowsChild : public RunningChild {
 public:
  WindowsChild(const PROCESS_INFORMATION& info, HANDLE pipeReadEnd)
      : process_(info.hProcess), thread_(info.hThread), pipeReadEnd_(pipeReadEnd) {}
  ~WindowsChild() override {
    ::CloseHandle(process_);
    ::CloseHandle(thread_);
  }
  // A copy would close the same two handles a second time.
  WindowsChild(const WindowsChild&) = delete;
  WindowsChild& operator=(const WindowsChild&) = delete;

  WaitResult WaitForEnd(std::chrono::milliseconds timeout) override {
    switch (::WaitForSingleObject(process_, ToTimeout(timeout))) {
      case WAIT_OBJECT_0:
        return WaitResult::Ended;
      case WAIT_TIMEOUT:
        return WaitResult::TimedOut;
      default:
        return WaitResult::Failed;
    }
  }

  // Peeking without a buffer takes nothing out of the pipe. ReadChunk asks this before Read
  // because the caller's own write end is still open, so ReadFile on an empty pipe would block
  // instead of reporting the end.
  bool BytesAvailable(std::size_t& count) override {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipeReadEnd_, nullptr, 0, nullptr, &available, nullptr)) {
      return false;
    }
    count = available;
    return true;
  }

  bool Read(char* buffer, std::size_t capacity, std::size_t& count) override {
    DWORD got = 0;
    if (!::ReadFile(pipeReadEnd_, buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
      return false;
    }
    count = got;
    return true;
  }

  // For a running process the call succeeds with STILL_ACTIVE (259), so the code means something
  // only after WaitForEnd returned Ended.
  bool ExitCode(std::uint32_t& code) override {
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(process_, &exitCode)) {
      return false;
    }
    code = exitCode;
    return true;
  }

 private:
  HANDLE process_;
  HANDLE thread_;
  HANDLE pipeReadEnd_;
};

// Hidden window, standard output on the pipe, standard input and error left out. The size is
// that of the structure on this architecture (68 bytes on 32-bit Windows).
STARTUPINFOA StartupInfoFor(const ProcessPipe& pipe) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(STARTUPINFOA);
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = nullptr;
  startup.hStdOutput = pipe.WriteEnd();
  startup.hStdError = nullptr;
  return startup;
}

PROCESS_INFORMATION StartProcess(const std::string& command, const ProcessPipe& pipe) {
  STARTUPINFOA startup = StartupInfoFor(pipe);
  std::vector<char> commandLine(command.begin(), command.end());
  commandLine.push_back('\0');  // CreateProcess wants a writable, terminated line
  PROCESS_INFORMATION info{};
  BOOL created = FALSE;
  {
    Wow64RedirectionGuard redirection;
    // Handle inheritance is TRUE because the child can write to the pipe only through an inherited
    // write end.
    created = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info);
    // Restore clears the guard's flag, so the destructor at the end of the block does not revert a
    // second time.
    redirection.Restore();
  }
  if (!created) {
    throw ProcessError(PROCESS_CREATE_FAILED);
  }
  return info;
}

}  // namespace

ProcessResult WindowsProcessRunner::runProcess(const std::string& command, ProcessPipe& pipe) {
  WindowsChild child(StartProcess(command, pipe), pipe.ReadEnd());
  return collectChildResult(child, times_);
}
