#pragma once

#include <cstdint>
#include <exception>
#include <string>

// A failed call of the FTDI D2XX library: carries the FT_STATUS it returned.
class FTDIException : public std::exception {
 public:
  explicit FTDIException(std::int32_t code);
  // linkIntact: the failure is not the link's (the link still works), so it never counts as a
  // lost link.
  FTDIException(std::int32_t code, bool linkIntact);

  // True when the link is known to work despite this failure.
  bool LinkIntact() const { return linkIntact_; }

  // The FT_STATUS of the failed call.
  std::int32_t Error() const { return errorCode; }

  // The name of the status, e.g. "FT_IO_ERROR"; "FT_ERROR_UNKNOWN" for values outside the table.
  std::string Message() const;

  // Same text as Message().
  const char* what() const noexcept override;

  // The name of an FT_STATUS value.
  static const char* StatusName(std::int64_t status);

  std::int32_t errorCode;

 private:
  bool linkIntact_ = false;
};
