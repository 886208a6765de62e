#include "pattern/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

[[noreturn]] void RaiseErrno(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

#ifdef _WIN32

[[noreturn]] void RaiseWindowsError(const char* what, const fs::path& path, DWORD error) {
  throw fs::filesystem_error(what, path,
                             std::error_code(static_cast<int>(error), std::system_category()));
}

// Opened with delete sharing, so that a rename over the file is not refused for sharing. Where
// the system refuses it anyway while the file is open (the classic rename, Wine), the retry in
// MoveOverTarget waits for the read to end.
std::FILE* OpenForReading(const fs::path& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    RaiseWindowsError("cannot open file", path, GetLastError());
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd == -1) {
    CloseHandle(handle);
    RaiseErrno("cannot open file", path, EMFILE);
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    _close(fd);  // also closes the handle
    RaiseErrno("cannot open file", path, error);
  }
  return file;
}

#else

std::FILE* OpenForReading(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    RaiseErrno("cannot open file", path, errno);
  }
  return file;
}

#endif

// Temporary files are named "<target's name>.tmp<process id>-<counter>". A writer that is killed
// between creating its temporary file and the rename leaves one behind; the name tells which
// process it belonged to, so a later save can tell a stale file from one still being written.
constexpr std::string_view TEMP_MARK = ".tmp";
// Names tried when the next one is taken (a stale file of a dead process whose id was reused).
constexpr int TEMP_NAME_TRIES = 100;

unsigned long CurrentProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// A name beside the target that no other live writer in this or another process picks.
fs::path TemporaryPathFor(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = target;
  temp += std::string(TEMP_MARK) + std::to_string(CurrentProcessId()) + "-" +
          std::to_string(counter.fetch_add(1));
  return temp;
}

// The digits at the front of text as a number; nothing when there are none or too many.
std::optional<unsigned long> LeadingNumber(std::string_view& text) {
  std::size_t digits = 0;
  unsigned long value = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    if (digits == 9) {
      return std::nullopt;  // longer than any process id
    }
    value = value * 10 + static_cast<unsigned long>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0) {
    return std::nullopt;
  }
  text.remove_prefix(digits);
  return value;
}

// The id of the process that made name as a temporary file for a target named targetName;
// nothing when name is not of that form.
std::optional<unsigned long> TemporaryFileOwner(std::string_view name,
                                                std::string_view targetName) {
  if (name.size() <= targetName.size() + TEMP_MARK.size() || !name.starts_with(targetName)) {
    return std::nullopt;
  }
  name.remove_prefix(targetName.size());
  if (!name.starts_with(TEMP_MARK)) {
    return std::nullopt;
  }
  name.remove_prefix(TEMP_MARK.size());
  const std::optional<unsigned long> pid = LeadingNumber(name);
  if (!pid || !name.starts_with('-')) {
    return std::nullopt;
  }
  name.remove_prefix(1);
  if (!LeadingNumber(name) || !name.empty()) {
    return std::nullopt;
  }
  return pid;
}

// True only when the process certainly does not exist any more; a process that exists but may
// not be asked (another user's) counts as alive.
bool ProcessIsGone(unsigned long pid) {
  if (pid == 0) {
    return false;
  }
#ifdef _WIN32
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    return GetLastError() == ERROR_INVALID_PARAMETER;
  }
  DWORD exitCode = 0;
  const bool gone = GetExitCodeProcess(process, &exitCode) && exitCode != STILL_ACTIVE;
  CloseHandle(process);
  return gone;
#else
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

// Removes the temporary files that killed writers left beside target. A file of a process that
// still runs may be in the middle of its own save and is left alone, as are our own. Best
// effort: a file that cannot be removed only stays litter, it does not stop this save.
void RemoveStaleTemporaryFiles(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string targetName = target.filename().string();
  const unsigned long self = CurrentProcessId();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::optional<unsigned long> owner = TemporaryFileOwner(name, targetName);
    if (owner && *owner != self && ProcessIsGone(*owner)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// The file that a write to path really replaces: the target of a symbolic link.
fs::path ResolveTarget(const fs::path& path) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    return fs::canonical(path);
  }
  return path;
}

#ifdef _WIN32

// A replace fails while another handle without delete sharing is open on the target (a virus
// scanner, an editor); such handles are usually closed again within moments.
constexpr int REPLACE_TRIES = 10;
constexpr DWORD REPLACE_RETRY_PAUSE_MS = 100;

bool IsTransientReplaceError(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// Renames temp over target, trying again for about a second while the target is held open;
// ERROR_SUCCESS or the last error.
DWORD MoveOverTarget(const fs::path& temp, const fs::path& target) {
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 1; attempt <= REPLACE_TRIES; ++attempt) {
    if (MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ERROR_SUCCESS;
    }
    error = GetLastError();
    if (!IsTransientReplaceError(error) || attempt == REPLACE_TRIES) {
      break;
    }
    Sleep(REPLACE_RETRY_PAUSE_MS);
  }
  return error;
}

// A file marked read-only is not replaced (MoveFileExW would refuse it too, but only after the
// retries meant for open handles).
void RefuseReadOnlyTarget(const fs::path& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    RaiseWindowsError("file is read-only", target, ERROR_ACCESS_DENIED);
  }
}

// A new temporary file beside target, opened for writing; its name is stored in temp.
std::FILE* CreateTemporaryFile(const fs::path& target, fs::path& temp) {
  for (int attempt = 1;; ++attempt) {
    temp = TemporaryPathFor(target);
    std::FILE* file = _wfopen(temp.c_str(), L"wbx");
    if (file != nullptr) {
      return file;
    }
    if (errno != EEXIST || attempt == TEMP_NAME_TRIES) {
      RaiseErrno("cannot create temporary file", temp, errno);
    }
  }
}

void WriteAndReplace(const fs::path& target, std::string_view bytes) {
  RefuseReadOnlyTarget(target);
  RemoveStaleTemporaryFiles(target);
  fs::path temp;
  std::FILE* file = CreateTemporaryFile(target, temp);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int error = ok ? 0 : errno;
  if (ok && (std::fflush(file) != 0 || _commit(_fileno(file)) != 0)) {
    ok = false;
    error = errno;
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    _wremove(temp.c_str());
    RaiseErrno("cannot write file", target, error != 0 ? error : EIO);
  }
  const DWORD lastError = MoveOverTarget(temp, target);
  if (lastError != ERROR_SUCCESS) {
    _wremove(temp.c_str());
    RaiseWindowsError("cannot replace file", target, lastError);
  }
}

#else

void WriteAll(int fd, std::string_view bytes, const fs::path& target) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      RaiseErrno("cannot write file", target, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    // The new file is already in place; a folder that cannot be synced changes nothing.
    ::fsync(fd);
    ::close(fd);
  }
}

// 0 when the caller may write path, else the reason as an errno value. access() grants root
// everything; for root a file or folder without any write permission bit counts as read-only
// too, as that is how a file is marked read-only ("chmod a-w") for everybody.
int WriteRefusal(const fs::path& path) {
  const char* name = path.empty() ? "." : path.c_str();
  if (::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) {
    return errno;
  }
  struct stat info {};
  if (::geteuid() == 0 && ::stat(name, &info) == 0 && (info.st_mode & 0222) == 0) {
    return EACCES;
  }
  return 0;
}

// The rename checks only the folder's rights; a read-only file must not be replaced. A writable
// file in a folder that is not writable cannot be replaced atomically either; it is refused
// rather than rewritten in place, which could leave half a file after a crash or a full disk.
void RefuseUnwritableTarget(const fs::path& target, bool exists) {
  if (exists) {
    if (const int error = WriteRefusal(target)) {
      RaiseErrno("file is read-only", target, error);
    }
  }
  const fs::path folder = target.parent_path();
  if (const int error = WriteRefusal(folder)) {
    throw fs::filesystem_error("cannot replace file: its folder is not writable", target,
                               folder.empty() ? fs::path(".") : folder,
                               std::error_code(error, std::generic_category()));
  }
}

// A new temporary file beside target, open for writing; its name is stored in temp.
int CreateTemporaryFile(const fs::path& target, mode_t mode, fs::path& temp) {
  for (int attempt = 1;; ++attempt) {
    temp = TemporaryPathFor(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      return fd;
    }
    if (errno != EEXIST || attempt == TEMP_NAME_TRIES) {
      RaiseErrno("cannot create temporary file", temp, errno);
    }
  }
}

void WriteAndReplace(const fs::path& target, std::string_view bytes) {
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  RefuseUnwritableTarget(target, exists);
  RemoveStaleTemporaryFiles(target);
  const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
  fs::path temp;
  const int fd = CreateTemporaryFile(target, mode, temp);
  try {
    WriteAll(fd, bytes, target);
    if (exists && ::fchmod(fd, mode) != 0) {
      RaiseErrno("cannot set permissions of", temp, errno);
    }
    if (::fsync(fd) != 0) {
      RaiseErrno("cannot flush file", target, errno);
    }
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseErrno("cannot write file", target, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseErrno("cannot replace file", target, error);
  }
  SyncFolder(target.parent_path());
}

#endif

#ifdef _WIN32
void RefuseUnreplaceable(const fs::path& target) {
  RefuseReadOnlyTarget(target);
  // Folder rights on Windows are access lists; trying is the only sure way to know.
  fs::path temp;
  std::FILE* file = CreateTemporaryFile(target, temp);
  std::fclose(file);
  std::error_code ec;
  fs::remove(temp, ec);
}
#else
void RefuseUnreplaceable(const fs::path& target) {
  struct stat existing {};
  RefuseUnwritableTarget(target, ::stat(target.c_str(), &existing) == 0);
}
#endif

}  // namespace

std::optional<std::string> ReadFileUpTo(const fs::path& path, std::size_t maxBytes) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) {
    throw fs::filesystem_error("cannot open file", path, ec);
  }
  if (fs::is_directory(status)) {
    throw fs::filesystem_error("cannot open file", path,
                               std::make_error_code(std::errc::is_a_directory));
  }
  if (!fs::is_regular_file(status)) {
    throw fs::filesystem_error("not a regular file", path,
                               std::make_error_code(std::errc::invalid_argument));
  }
  std::FILE* file = OpenForReading(path);
  std::string content;
  char chunk[65536];
  bool tooLarge = false;
  while (true) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    if (content.size() + n > maxBytes) {
      tooLarge = true;
      break;
    }
    content.append(chunk, n);
    if (n < sizeof chunk) {
      break;
    }
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    RaiseErrno("cannot read file", path, error != 0 ? error : EIO);
  }
  if (tooLarge) {
    return std::nullopt;
  }
  return content;
}

void CheckReplaceable(const fs::path& path) {
  RefuseUnreplaceable(ResolveTarget(path));
}

void WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  const fs::path target = ResolveTarget(path);
  WriteAndReplace(target, bytes);
}

std::string FileOwnerDescription(const fs::path& path) {
#ifdef _WIN32
  (void)path;
  return "an administrator";
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return "an administrator";
  }
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return std::string("the user ") + found->pw_name;
  }
  return "the user with id " + std::to_string(info.st_uid);
#endif
}
