#pragma once

#include <filesystem>
#include <string>

// Texts that explain to the operator why a serial port could not be used.

// The port exists but this user may not open it: names the port, the node it leads to, the group
// that owns the node and the two fixes (join that group and log in again, or install the
// package's udev rule, which gives the logged-in user access to FTDI devices).
std::string PermissionDeniedMessage(const std::string& displayName,
                                    const std::filesystem::path& path);

// The port is held by another program: names the port and, when /proc shows them, the programs
// that hold its lock (LockHolders), else those that have it open (PortHolders), as
// "korventctl (pid 1234)". procRoot: where /proc is (tests).
std::string PortInUseMessage(const std::string& displayName, const std::filesystem::path& path,
                             const std::filesystem::path& procRoot = "/proc");

// The programs other than this one that have the node behind path open, as
// "name (pid N), name (pid M)"; empty when none can be seen (another user's processes are not).
std::string PortHolders(const std::filesystem::path& path,
                        const std::filesystem::path& procRoot = "/proc");

// The programs other than this one holding an flock() on the node behind path (from
// /proc/locks), as PortHolders gives them; empty when there are none.
std::string LockHolders(const std::filesystem::path& path,
                        const std::filesystem::path& procRoot = "/proc");
