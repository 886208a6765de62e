#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controlunit/pod.h"
#include "controlunit/pod_events.h"
#include "logging/capturing_logger.h"

namespace link_test {

// Real-time limit for every wait in these tests.
inline constexpr std::chrono::seconds WAIT_LIMIT{20};
// Speed-up of the clock shared by the code and the simulated unit in threaded tests.
inline constexpr double SPEEDUP = 50.0;

// Runs f on a thread of its own and returns when it has returned (passing on what it throws).
// When f does not return within WAIT_LIMIT the test program ends at once with a failure: a
// hung thread cannot be unwound, and the run-time limit would only hide which step hung.
template <typename F>
void ReturnsWithin(const char* what, F&& f) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread runner([&f, done] {
    try {
      f();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  if (finished.wait_for(WAIT_LIMIT) == std::future_status::timeout) {
    std::fprintf(stderr, "FAILED: %s did not return within %lld s\n", what,
                 static_cast<long long>(WAIT_LIMIT.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  runner.join();
  finished.get();
}

// Parses "5A 01 0A" into bytes.
inline std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(hex);
  std::string word;
  while (in >> word) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

// A capturing logger whose lines can be waited for.
class WaitableLogger : public CapturingLogger {
 public:
  void Append(std::string_view msg) override {
    {
      std::lock_guard lock(waitMutex_);
      CapturingLogger::Append(msg);
    }
    changed_.notify_all();
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(hookMutex_);
      hook = hook_;
    }
    if (hook) {
      hook(std::string(msg));
    }
  }
  using CapturingLogger::Append;

  // Runs `hook` with every later line, on the logging thread, after the line is stored (it may
  // log itself).
  void OnLine(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(hookMutex_);
    hook_ = std::move(hook);
  }

  int Count(const std::string& line) const {
    const std::vector<std::string> lines = Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  // Waits until `line` was logged at least `times` times; false on time-out.
  bool WaitFor(const std::string& line, int times = 1) {
    std::unique_lock lock(waitMutex_);
    return changed_.wait_for(lock, WAIT_LIMIT, [&] { return Count(line) >= times; });
  }

 private:
  std::mutex waitMutex_;
  std::condition_variable changed_;
  std::mutex hookMutex_;
  std::function<void(const std::string&)> hook_;
};

// Records the worker-finished calls.
class ClientRecorder {
 public:
  PodClient Callback() {
    return [this](std::int32_t status) {
      {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
      }
      changed_.notify_all();
    };
  }
  // Waits for at least `count` calls; false on time-out.
  bool WaitForCalls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, WAIT_LIMIT, [&] { return statuses_.size() >= count; });
  }
  std::vector<std::int32_t> Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int32_t> statuses_;
};

// Records lost-link events.
class EventRecorder : public IPodEvents {
 public:
  void podUsbConnectionLostEvent(const FTDIException& ex) override {
    std::lock_guard lock(mutex_);
    codes_.push_back(ex.Error());
  }
  std::vector<std::int32_t> Codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::int32_t> codes_;
};

// The lines of `lines` from the first occurrence of `first` on.
inline std::vector<std::string> LinesFrom(const std::vector<std::string>& lines,
                                          const std::string& first) {
  const auto it = std::find(lines.begin(), lines.end(), first);
  return {it, lines.end()};
}

// Index of the first line equal to `line` at or after `from`; -1 when none.
inline int IndexOf(const std::vector<std::string>& lines, const std::string& line,
                   std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i] == line) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace link_test
