#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Checks condition every millisecond until it holds or the time-out passes; returns whether it
// held. For what gives no signal when it changes (a file appearing, the kernel letting go of
// an ended thread or a closed socket).
inline bool PollUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
