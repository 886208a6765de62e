#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// The one source of time for the control-unit link, the generation worker, the poller and the
// cooling wait. Production code uses Clock::Real(); tests and benchmarks hand in a faster clock
// that the simulated control unit shares, so that the protocol's half-second pauses cost
// little real time while the code still sees the durations it asked for.
class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  // A point on this clock's own time line (not comparable between clocks).
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

  virtual ~Clock() = default;

  // The current time on this clock.
  virtual TimePoint Now() const = 0;

  // Blocks the calling thread for the given time as this clock counts it.
  virtual void SleepFor(Duration duration) = 0;

  // Sleeps for the given number of milliseconds of this clock.
  void SleepMs(std::int64_t milliseconds) { SleepFor(std::chrono::milliseconds(milliseconds)); }

  // The process-wide real clock.
  static Clock& Real();
};

// Wall-clock time: steady_clock and std::this_thread::sleep_for.
class RealClock final : public Clock {
 public:
  TimePoint Now() const override;
  void SleepFor(Duration duration) override;
};

// Real time run faster by a constant factor: a sleep of 1 s with a speed-up of 50 lasts 20 ms,
// and Now() advances 50 times faster than the wall clock. Safe to share between threads.
class ScaledClock final : public Clock {
 public:
  // speedup: how many times faster than real time; values below 1 are taken as 1.
  explicit ScaledClock(double speedup);

  TimePoint Now() const override;
  void SleepFor(Duration duration) override;

  // The speed-up factor in use.
  double Speedup() const { return speedup_; }

 private:
  double speedup_;
  std::chrono::steady_clock::time_point origin_;
};

// Time that moves only when a thread sleeps on it (by the time slept) or when Advance() is
// called. A single-threaded exchange on it is deterministic and takes no real time, which
// suits protocol tests and the link benchmarks. With several threads every sleep moves the
// shared time, so use ScaledClock there.
class VirtualClock final : public Clock {
 public:
  TimePoint Now() const override;
  void SleepFor(Duration duration) override;

  // Moves the time forward without sleeping.
  void Advance(Duration duration);

  // Total time slept on this clock so far (sleeps only, not Advance()).
  Duration TotalSlept() const { return Duration(slept_.load()); }

 private:
  std::atomic<std::int64_t> now_{0};
  std::atomic<std::int64_t> slept_{0};
};
