/*
 * Builds the texts shown when a serial port cannot be opened, from the rights of its node and from
 * what /proc tells about other processes. PermissionDeniedMessage compares the node's group with
 * the groups of this process to pick the advice. PortInUseMessage asks LockHolders first and
 * PortHolders only when that finds nobody. Lookups that fail shorten the text instead of raising
 * an error. On Windows the same functions give fixed or empty texts.
 */
#include "controlunit/serial/serial_port_diagnostics.h"

#ifndef _WIN32

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A gid without an entry in the group database is shown as its number.
std::string GroupName(gid_t gid) {
  if (const group* entry = getgrgid(gid)) {
    return entry->gr_name;
  }
  return std::to_string(gid);
}

// Tests the groups this process runs with, not the group database: a user added to the group since
// logging in still gets false, which fits the advice to log in again. The effective group is
// tested separately because getgroups() need not include it.
bool ProcessHasGroup(gid_t gid) {
  if (getegid() == gid) {
    return true;
  }
  const int count = getgroups(0, nullptr);
  if (count <= 0) {
    return false;
  }
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  // A failed second call gives -1, so the loop does not run and the answer is false.
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) {
      return true;
    }
  }
  return false;
}

// A process that ended meanwhile, or whose comm cannot be read, becomes "a program".
std::string ProcessName(const fs::path& procDir) {
  std::ifstream in(procDir / "comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "a program" : name;
}

}  // namespace

std::string PermissionDeniedMessage(const std::string& displayName, const fs::path& path) {
  std::error_code ec;
  const fs::path node = fs::weakly_canonical(path, ec);
  std::string text = "No permission to open the serial port " + displayName;
  // The node is added only when it tells more than the name: a by-id link gets " (/dev/ttyUSB0)",
  // while a port shown as /dev/ttyUSB0 gets nothing.
  if (!ec && node != fs::path(displayName)) {
    text += " (" + node.string() + ")";
  }
  struct stat info {};
  // stat() follows symlinks, so the group is that of the device node and not of a link to it.
  if (stat(path.c_str(), &info) != 0) {
    return text + ". Check the rights of the device.";
  }
  const std::string group = GroupName(info.st_gid);
  text += ": it belongs to the group " + group + ".";
  if (ProcessHasGroup(info.st_gid)) {
    // Member already: the group itself lacks the right (unusual modes).
    return text + " The group has no read and write access to it; install the KORVENT package's" +
           " udev rule, which gives the logged-in user access to FTDI devices.";
  }
  return text + " Add your user to that group (sudo usermod -aG " + group +
         " $USER) and log in again, or install the KORVENT package's udev rule, which gives the" +
         " logged-in user access to FTDI devices.";
}

std::string PortHolders(const fs::path& path, const fs::path& procRoot) {
  std::error_code ec;
  // The links in /proc/<pid>/fd hold resolved paths, so the port must be resolved too before
  // comparing.
  const fs::path node = fs::weakly_canonical(path, ec);
  if (ec) {
    return {};
  }
  const std::string self = std::to_string(getpid());
  std::string holders;
  for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    // Only all-digit names in /proc are processes; this one is left out because it may have the
    // port open itself.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
      continue;
    }
    std::error_code fdError;
    // An fd folder that may not be read sets fdError, which skips that process and lets the scan
    // go on.
    for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
         fd.increment(fdError)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd->path(), linkError);
      if (!linkError && target == node) {
        holders += (holders.empty() ? "" : ", ") + ProcessName(it->path()) + " (pid " + pid + ")";
        // One open descriptor is enough, so a process is named once however many it has.
        break;
      }
    }
  }
  return holders;
}

std::string LockHolders(const fs::path& path, const fs::path& procRoot) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return {};
  }
  // Lines read "1: FLOCK  ADVISORY  WRITE 1234 00:19:3 0 EOF", the device in hex.
  char wanted[64];
  // Uses st_dev, the file system the node lies on, not the tty's own device number. Device 0:25
  // with inode 3 gives "00:19:3".
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks(procRoot / "locks");
  const std::string self = std::to_string(getpid());
  std::string holders;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    // A process still waiting for a lock has "->" in the second field, so it fails the FLOCK test
    // and is not named as a holder.
    if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK" ||
        file != wanted || pid == self) {
      continue;
    }
    holders += (holders.empty() ? "" : ", ") + ProcessName(procRoot / pid) + " (pid " + pid + ")";
  }
  return holders;
}

std::string PortInUseMessage(const std::string& displayName, const fs::path& path,
                             const fs::path& procRoot) {
  // The lock names the program of ours that holds the port; failing that, whoever has it open.
  std::string holders = LockHolders(path, procRoot);
  if (holders.empty()) {
    holders = PortHolders(path, procRoot);
  }
  return "The serial port " + displayName + " is in use by " +
         (holders.empty() ? std::string("another program") : holders) +
         "; close it there first, so that no two programs talk to the control unit at once.";
}

#else

// Without the POSIX calls neither group nor holder can be looked up, so the path goes unused.
std::string PermissionDeniedMessage(const std::string& displayName, const std::filesystem::path&) {
  return "No permission to open the serial port " + displayName + ".";
}

std::string PortHolders(const std::filesystem::path&, const std::filesystem::path&) {
  return {};
}

std::string LockHolders(const std::filesystem::path&, const std::filesystem::path&) {
  return {};
}

std::string PortInUseMessage(const std::string& displayName, const std::filesystem::path&,
                             const std::filesystem::path&) {
  return "The serial port " + displayName + " is in use by another program.";
}

#endif
