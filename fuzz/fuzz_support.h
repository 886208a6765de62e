#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

// Helpers shared by the fuzz targets.

// Aborts with the message when cond is false: an invariant of the code under test was broken,
// which libFuzzer reports as a crash and keeps the input for.
#define FUZZ_CHECK(cond, message)                                                            \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d): %s\n", #cond, __FILE__, __LINE__, \
                   std::string(message).c_str());                                            \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

// A folder of this process's own in memory (/dev/shm where there is one, else the temporary
// folder), removed at exit; the loaders under test read files only, so each input is written to
// a file in it, and the configuration store's flushes to the disk cost nothing there.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, error)) {
      base = std::filesystem::temp_directory_path();
    }
    path_ = base / ("korvent-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The path of name in the folder, its content replaced by bytes.
  std::filesystem::path Write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    FUZZ_CHECK(out.good(), "cannot write the scratch file " + file.string());
    return file;
  }

  // The folder.
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};
