#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class AppConfig;

// The password gate of the protected settings functions (the advanced configuration editor and
// the pod-id dialog).
//
// Two passwords open it: the configured one (key `pwd` of the configuration, compared
// case-sensitively) and the installation's master password. The master password is a deployment
// setting that exists only as a salted Argon2id hash in libsodium's string format
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"), in the file MASTER_PASSWORD_FILE_NAME in the
// program's folder, written by `korventctl master-password`. Its plain text is never in the
// source, the configuration or any log. Without that file only the configured password works.

// Name of the master password file in the program's folder.
inline constexpr std::string_view MASTER_PASSWORD_FILE_NAME = "KORVENT.master";

// Largest master password file that is read; a hash string is about 100 bytes.
inline constexpr std::size_t MAX_MASTER_PASSWORD_FILE_BYTES = 4096;

// True when entered is the master password (its hash file in programFolder verifies it), or,
// failing that, when the configuration has a `pwd` entry and entered equals it exactly. False
// otherwise, also when the configuration cannot be read.
bool CheckAccess(const AppConfig& config, std::string_view entered,
                 const std::filesystem::path& programFolder);

// CheckAccess with the running program's folder.
bool CheckAccess(const AppConfig& config, std::string_view entered);

// True when programFolder holds a master password file whose hash verifies entered. False when
// the file is missing, unreadable, not a hash string, or the password does not match.
bool IsMasterPassword(std::string_view entered, const std::filesystem::path& programFolder);

// A new salted Argon2id hash string of password (libsodium's crypto_pwhash_str with the
// interactive limits: 2 passes over 64 MiB). Throws std::runtime_error when libsodium cannot be
// initialised or runs out of memory, std::invalid_argument for an empty password.
std::string HashMasterPassword(std::string_view password);

// The master password file of a program folder.
std::filesystem::path MasterPasswordFilePath(const std::filesystem::path& programFolder);
