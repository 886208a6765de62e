#pragma once

// An anonymous pipe that carries a child's standard output to us. The caller owns it and closes
// it after the child has been run; the destructor closes whatever is still open.
class ProcessPipe {
 public:
#ifdef _WIN32
  using Handle = void*;  // a Windows HANDLE
#else
  using Handle = int;  // a file descriptor
#endif

  // Creates the pipe; throws ProcessError(PIPE_CREATE_FAILED) when the system refuses.
  ProcessPipe();
  // Closes both ends.
  ~ProcessPipe();

  ProcessPipe(const ProcessPipe&) = delete;
  ProcessPipe& operator=(const ProcessPipe&) = delete;

  // The end we read the child's output from.
  Handle ReadEnd() const {
    return read_;
  }
  // The end the child writes to.
  Handle WriteEnd() const {
    return write_;
  }
  // Closes both ends; calling it again does nothing.
  void Close();

 private:
  Handle read_;
  Handle write_;
};
