/*
 * Three clocks behind one interface: the steady clock itself, the steady clock multiplied by a
 * factor, and a counter that moves only when told to. In each of them a sleep of zero or less
 * returns at once, so a caller may pass a computed remainder without checking its sign.
 */
#include "controlunit/clock.h"

#include <thread>

Clock& Clock::Real() {
  static RealClock clock;
  return clock;
}

Clock::TimePoint RealClock::Now() const {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

void RealClock::SleepFor(Duration duration) {
  if (duration > Duration::zero()) {
    std::this_thread::sleep_for(duration);
  }
}

ScaledClock::ScaledClock(double speedup)
    : speedup_(speedup < 1.0 ? 1.0 : speedup), origin_(std::chrono::steady_clock::now()) {}

Clock::TimePoint ScaledClock::Now() const {
  const auto elapsed = std::chrono::steady_clock::now() - origin_;
  const auto scaled = std::chrono::duration<double, std::nano>(elapsed) * speedup_;
  return TimePoint(std::chrono::duration_cast<Duration>(scaled));
}

void ScaledClock::SleepFor(Duration duration) {
  if (duration <= Duration::zero()) {
    return;
  }
  const auto real = std::chrono::duration<double, std::nano>(duration) / speedup_;
  std::this_thread::sleep_for(std::chrono::duration_cast<Duration>(real));
}

Clock::TimePoint VirtualClock::Now() const {
  return TimePoint(Duration(now_.load()));
}

void VirtualClock::SleepFor(Duration duration) {
  if (duration <= Duration::zero()) {
    return;
  }
  // Two separate atomic steps: another thread can see the slept total already raised while the
  // time is still the old one.
  slept_.fetch_add(duration.count());
  now_.fetch_add(duration.count());
}

void VirtualClock::Advance(Duration duration) {
  if (duration > Duration::zero()) {
    now_.fetch_add(duration.count());
  }
}
