/*
 * Decides whether an entered password gives access: it is first verified against a libsodium hash
 * kept in a file in the program folder, and if that fails, compared with the "pwd" setting. A hash
 * file that is missing, blank or too long counts as no master password, so the setting alone
 * decides. HashMasterPassword produces strings in the format that the verification reads. The file
 * is read anew for each check, so a replaced hash counts from the next one.
 */
#include "config/access_check.h"

#include <sodium.h>

#include <stdexcept>
#include <system_error>

#include "config/app_config.h"
#include "logging/program_paths.h"
#include "pattern/file_io.h"

namespace {

// The static runs sodium_init once, at the first call; a failure is remembered as well.
bool SodiumReady() {
  // sodium_init is thread-safe and may be called repeatedly; 1 means "already initialised".
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The hash string of the file without surrounding blanks and line ends; empty when there is
// no usable file.
std::string ReadHashString(const std::filesystem::path& file) {
  // With an error code, a path that cannot be examined gives false here instead of an exception.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    return {};
  }
  std::optional<std::string> bytes;
  try {
    bytes = ReadFileUpTo(file, MAX_MASTER_PASSWORD_FILE_BYTES);
  } catch (const std::filesystem::filesystem_error&) {
    return {};
  }
  if (!bytes) {
    return {};
  }
  std::string text = std::move(*bytes);
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  text = text.substr(first, last - first + 1);
  // crypto_pwhash_STRBYTES includes the closing null, so with its value of 128 a hash may have at
  // most 127 characters.
  if (text.size() >= crypto_pwhash_STRBYTES) {
    return {};
  }
  return text;
}

}  // namespace

std::filesystem::path MasterPasswordFilePath(const std::filesystem::path& programFolder) {
  return programFolder / MASTER_PASSWORD_FILE_NAME;
}

bool IsMasterPassword(std::string_view entered, const std::filesystem::path& programFolder) {
  const std::string hash = ReadHashString(MasterPasswordFilePath(programFolder));
  if (hash.empty() || !SodiumReady()) {
    return false;
  }
  // The verification reads the algorithm, limits and salt from the string itself.
  return crypto_pwhash_str_verify(hash.c_str(), entered.data(), entered.size()) == 0;
}

std::string HashMasterPassword(std::string_view password) {
  if (password.empty()) {
    throw std::invalid_argument("the master password must not be empty");
  }
  if (!SodiumReady()) {
    throw std::runtime_error("libsodium could not be initialised");
  }
  char hash[crypto_pwhash_STRBYTES];
  // libsodium draws a fresh salt each time, so hashing one password twice gives two different
  // strings, and both verify.
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("the password hash could not be computed (out of memory)");
  }
  return std::string(hash);
}

bool CheckAccess(const AppConfig& config, std::string_view entered,
                 const std::filesystem::path& programFolder) {
  if (IsMasterPassword(entered, programFolder)) {
    return true;
  }
  std::optional<std::string> pwd;
  try {
    pwd = config.ReadSetting("pwd");
  } catch (const std::filesystem::filesystem_error&) {
    return false;  // no readable configuration: only the master password could have opened
  }
  // Without the setting every entry is refused; otherwise the match is exact, including case and
  // blanks.
  return pwd && *pwd == entered;
}

bool CheckAccess(const AppConfig& config, std::string_view entered) {
  return CheckAccess(config, entered, std::filesystem::path(getExeDirectory()));
}
