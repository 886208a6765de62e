#include "running_child.h"

#include <string_view>

namespace {

// Reads one chunk, up to its first zero byte, when the pipe holds any; false when the pipe is
// empty or fails.
bool ReadChunk(RunningChild& child, std::string& output) {
  std::size_t available = 0;
  if (!child.BytesAvailable(available) || available == 0) {
    return false;
  }
  char buffer[READ_CHUNK_SIZE];
  std::size_t count = 0;
  if (!child.Read(buffer, sizeof(buffer), count)) {
    return false;
  }
  const std::string_view chunk(buffer, count);
  output.append(chunk.substr(0, chunk.find('\0')));
  return true;
}

// Stops at the first moment the pipe is found empty, even while the child still runs.
void ReadOutput(RunningChild& child, const ProcessWaitTimes& times, std::string& output) {
  do {
    child.WaitForEnd(times.readWait);  // ended or not, the pipe is looked at next
  } while (ReadChunk(child, output));
}

void AwaitExit(RunningChild& child, const ProcessWaitTimes& times, ProcessResult& result) {
  for (int attempt = 0; attempt < times.exitWaitTries; ++attempt) {
    const RunningChild::WaitResult waited = child.WaitForEnd(times.exitWait);
    // A child that was slow to start writing, or that waits for room in a full pipe, has
    // output the first reading missed: without it a listing would pass for "no FTDI package".
    while (ReadChunk(child, result.output)) {
    }
    if (waited == RunningChild::WaitResult::TimedOut) {
      continue;
    }
    std::uint32_t code = 0;
    if (waited == RunningChild::WaitResult::Ended && child.ExitCode(code)) {
      result.exitCode = code;
      result.terminated = true;
    }
    return;
  }
}

}  // namespace

ProcessResult collectChildResult(RunningChild& child, const ProcessWaitTimes& times) {
  ProcessResult result;
  ReadOutput(child, times, result.output);
  AwaitExit(child, times, result);
  return result;
}
