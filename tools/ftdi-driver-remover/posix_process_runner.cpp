/*
 * Turns a Windows-style command line into a running POSIX child. The line is split into words, the
 * first word is resolved to an executable file, and the child is started with the resolved path
 * and the full word list. Gathering output and waiting are left to collectChildResult, which sees
 * the child only as a RunningChild. A blank line and an unresolved program both end in the same
 * error before a child is made.
 */
#include "posix_process_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "posix_child_process.h"
#include "process_error.h"
#include "windows_command_line.h"

namespace {

// Directories usually pass X_OK too, so the regular-file test is needed; stat follows links, so a
// link to a program counts.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// PATH, or the system's default search path when PATH is not set.
std::string SearchPath() {
  if (const char* path = std::getenv("PATH")) {
    return path;
  }
  // The first call only asks for the size, terminating zero included; 0 means no value, and the
  // fallback stays empty.
  std::string fallback(::confstr(_CS_PATH, nullptr, 0), '\0');
  if (!fallback.empty()) {
    ::confstr(_CS_PATH, fallback.data(), fallback.size());
    fallback.pop_back();  // the terminating zero
  }
  return fallback;
}

}  // namespace

std::optional<std::string> findProgramOnPath(std::string_view name, std::string_view searchPath) {
  if (name.empty()) {
    return std::nullopt;
  }
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return IsExecutableFile(path) ? std::optional(path) : std::nullopt;
  }
  std::size_t begin = 0;
  // For "/a:/b" the passes cover 0 to 2 and 3 to 5, then begin is 6, past the size of 5.
  while (begin <= searchPath.size()) {
    std::size_t end = searchPath.find(':', begin);
    if (end == std::string_view::npos) {
      end = searchPath.size();
    }
    const std::string_view folder = searchPath.substr(begin, end - begin);
    if (!folder.empty()) {
      std::string candidate(folder);
      candidate += '/';
      candidate += name;
      if (IsExecutableFile(candidate)) {
        return candidate;
      }
    }
    begin = end + 1;
  }
  return std::nullopt;
}

ProcessResult PosixProcessRunner::runProcess(const std::string& command, ProcessPipe& pipe) {
  const std::vector<std::string> words = splitWindowsCommandLine(command);
  if (words.empty()) {
    throw ProcessError(PROCESS_CREATE_FAILED);
  }
  const std::optional<std::string> program = findProgramOnPath(words.front(), SearchPath());
  if (!program) {
    throw ProcessError(PROCESS_CREATE_FAILED);
  }
  PosixChildProcess child(*program, words, pipe);
  return collectChildResult(child, times_);
}
