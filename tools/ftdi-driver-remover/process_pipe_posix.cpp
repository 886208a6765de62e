#include <fcntl.h>
#include <unistd.h>

#include "process_error.h"
#include "process_pipe.h"

namespace {

constexpr int NO_FD = -1;

void CloseFd(int& fd) {
  if (fd != NO_FD) {
    ::close(fd);
    fd = NO_FD;
  }
}

}  // namespace

// Both ends are close-on-exec: only the write end reaches a child, and only as its standard
// output, so a child never holds the read end or a second copy of the write end.
ProcessPipe::ProcessPipe() : read_(NO_FD), write_(NO_FD) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw ProcessError(PIPE_CREATE_FAILED);
  }
  read_ = fds[0];
  write_ = fds[1];
}

ProcessPipe::~ProcessPipe() {
  Close();
}

void ProcessPipe::Close() {
  CloseFd(read_);
  CloseFd(write_);
}
