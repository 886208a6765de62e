#include "pattern/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

[[noreturn]] void RaiseErrno(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::FILE* OpenForReading(const fs::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

// A name beside the target that no other writer in this or another process picks.
fs::path TemporaryPathFor(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  fs::path temp = target;
  temp += ".tmp" + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1));
  return temp;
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

void WriteAndReplace(const fs::path& target, const fs::path& temp, std::string_view bytes) {
  std::FILE* file = _wfopen(temp.c_str(), L"wbx");
  if (file == nullptr) {
    RaiseErrno("cannot create temporary file", temp, errno);
  }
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
  if (!MoveFileExW(temp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD lastError = GetLastError();
    _wremove(temp.c_str());
    throw fs::filesystem_error(
        "cannot replace file", target,
        std::error_code(static_cast<int>(lastError), std::system_category()));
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

void WriteAndReplace(const fs::path& target, const fs::path& temp, std::string_view bytes) {
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    RaiseErrno("cannot create temporary file", temp, errno);
  }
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
  if (file == nullptr) {
    RaiseErrno("cannot open file", path, errno);
  }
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

void WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  const fs::path target = ResolveTarget(path);
  WriteAndReplace(target, TemporaryPathFor(target), bytes);
}
