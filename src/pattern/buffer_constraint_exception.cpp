#include "pattern/buffer_constraint_exception.h"

#include <string>

BufferConstraintException::BufferConstraintException(ErrorCode errorCode)
    : std::runtime_error(std::string(CodeName(errorCode))), errorCode_(errorCode) {}

std::string_view BufferConstraintException::CodeName(ErrorCode code) {
  switch (code) {
    case BUFFER_EMPTY:
      return "BUFFER_EMPTY";
    case BUFFER_SIZE_EXC:
      return "BUFFER_SIZE_EXC";
  }
  return "UNKNOWN";
}
