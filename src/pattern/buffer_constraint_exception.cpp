/*
 * Gives the exception its what() text by looking the code up in the violation catalogue, with
 * "UNKNOWN" when no entry is found.
 */
#include "pattern/buffer_constraint_exception.h"

#include <string>

#include "pattern/violation_catalogue.h"

BufferConstraintException::BufferConstraintException(ErrorCode errorCode)
    : std::runtime_error(std::string(CodeName(errorCode))), errorCode_(errorCode) {}

std::string_view BufferConstraintException::CodeName(ErrorCode code) {
  const BufferViolationEntry* entry = FindViolation(code);
  return entry != nullptr ? entry->name : "UNKNOWN";
}
