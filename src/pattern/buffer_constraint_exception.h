#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

// The signal buffer cannot be built.
class BufferConstraintException : public std::runtime_error {
 public:
  enum ErrorCode : std::int32_t {
    BUFFER_EMPTY = 0,
    BUFFER_SIZE_EXC = 1,  // reserved: the buffer has a fixed size
    // Not a code: the number of codes. New codes go above it, with an entry in
    // violation_catalogue.cpp (the build fails without one).
    ERROR_CODE_COUNT
  };

  explicit BufferConstraintException(ErrorCode errorCode);

  ErrorCode Error() const { return errorCode_; }

  // The code's name, "BUFFER_EMPTY" for BUFFER_EMPTY; "UNKNOWN" for a value outside the
  // enumeration.
  static std::string_view CodeName(ErrorCode code);

 private:
  ErrorCode errorCode_;
};
