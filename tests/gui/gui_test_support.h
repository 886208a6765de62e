#pragma once

#include <QTest>
#include <chrono>
#include <functional>

// Runs the event loop until pred holds or the time-out passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return QTest::qWaitFor(pred, static_cast<int>(timeout.count()));
}
