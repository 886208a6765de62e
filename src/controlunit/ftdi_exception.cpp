/*
 * Carries a driver status code as an exception and turns it into its symbolic name through one
 * lookup shared by Message and what.
 */
#include "controlunit/ftdi_exception.h"

#include <array>

namespace {

// A name's position is its status code, so the order must not change: index 4 is FT_IO_ERROR.
constexpr std::array<const char*, 19> STATUS_NAMES = {
    "FT_OK",
    "FT_INVALID_HANDLE",
    "FT_DEVICE_NOT_FOUND",
    "FT_DEVICE_NOT_OPENED",
    "FT_IO_ERROR",
    "FT_INSUFFICIENT_RESOURCES",
    "FT_INVALID_PARAMETER",
    "FT_INVALID_BAUD_RATE",
    "FT_DEVICE_NOT_OPENED_FOR_ERASE",
    "FT_DEVICE_NOT_OPENED_FOR_WRITE",
    "FT_FAILED_TO_WRITE_DEVICE",
    "FT_EEPROM_READ_FAILED",
    "FT_EEPROM_WRITE_FAILED",
    "FT_EEPROM_ERASE_FAILED",
    "FT_EEPROM_NOT_PRESENT",
    "FT_EEPROM_NOT_PROGRAMMED",
    "FT_INVALID_ARGS",
    "FT_NOT_SUPPORTED",
    "FT_OTHER_ERROR",
};

}  // namespace

FTDIException::FTDIException(std::int32_t code) : errorCode(code) {}

FTDIException::FTDIException(std::int32_t code, bool linkIntact)
    : errorCode(code), linkIntact_(linkIntact) {}

std::string FTDIException::Message() const {
  return StatusName(errorCode);
}

const char* FTDIException::what() const noexcept {
  // Returns a string literal, so nothing is allocated and the pointer outlives the exception.
  return StatusName(errorCode);
}

const char* FTDIException::StatusName(std::int64_t status) {
  // Codes such as -1 or 19 fall outside the table's 0 to 18.
  if (status < 0 || status >= static_cast<std::int64_t>(STATUS_NAMES.size())) {
    return "FT_ERROR_UNKNOWN";
  }
  return STATUS_NAMES[static_cast<std::size_t>(status)];
}
