#include "running_child.h"

#include <string_view>

namespace {

// Stops at the first moment the pipe is found empty, even while the child still runs.
void ReadOutput(RunningChild& child, const ProcessWaitTimes& times, std::string& output) {
  char buffer[READ_CHUNK_SIZE];
  for (;;) {
    child.WaitForEnd(times.readWait);  // ended or not, the pipe is looked at next
    std::size_t available = 0;
    if (!child.BytesAvailable(available) || available == 0) {
      return;
    }
    std::size_t count = 0;
    if (!child.Read(buffer, sizeof(buffer), count)) {
      return;
    }
    const std::string_view chunk(buffer, count);
    output.append(chunk.substr(0, chunk.find('\0')));
  }
}

void AwaitExit(RunningChild& child, const ProcessWaitTimes& times, ProcessResult& result) {
  for (int attempt = 0; attempt < times.exitWaitTries; ++attempt) {
    const RunningChild::WaitResult waited = child.WaitForEnd(times.exitWait);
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
