#include <windows.h>

#include "process_error.h"
#include "process_pipe.h"

namespace {

void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr) {
    ::CloseHandle(handle);
    handle = nullptr;
  }
}

}  // namespace

// Both ends inheritable, default buffer size. The length is that of the structure on this
// architecture (12 bytes on 32-bit Windows, 24 on 64-bit).
ProcessPipe::ProcessPipe() : read_(nullptr), write_(nullptr) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = TRUE;
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &attributes, 0)) {
    throw ProcessError(PIPE_CREATE_FAILED);
  }
  read_ = readEnd;
  write_ = writeEnd;
}

ProcessPipe::~ProcessPipe() {
  Close();
}

void ProcessPipe::Close() {
  CloseIfOpen(read_);
  CloseIfOpen(write_);
}
