#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A re-entrant lock that serves threads in the order they asked (a ticket lock with an owner
// and a depth). The link lock must be fair: a thread that queries the unit again and again
// without pause (the Stop loop) would otherwise keep re-taking an unfair mutex the moment it
// let it go, and the generation worker waiting for its last exchanges would never get in.
// Built on std::mutex and std::condition_variable, so ThreadSanitizer sees every hand-over.
// Meets the standard Lockable requirements (lock_guard, unique_lock, scoped_lock).
class FairRecursiveMutex {
 public:
  FairRecursiveMutex() = default;
  FairRecursiveMutex(const FairRecursiveMutex&) = delete;
  FairRecursiveMutex& operator=(const FairRecursiveMutex&) = delete;

  // Blocks until every thread that asked earlier has had its turn; returns at once when the
  // calling thread holds the lock already (one level deeper).
  void lock();
  // Releases one level; the last one hands the lock to the longest-waiting thread.
  void unlock();
  // True when the lock was taken: the calling thread holds it already, or it is free and no
  // thread is waiting for it. Never waits.
  bool try_lock();

  // Threads waiting for the lock now (not counting the holder); for tests and diagnostics.
  std::uint64_t Waiting() const;
  // True when the calling thread holds the lock.
  bool HeldByCurrentThread() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t nextTicket_ = 0;  // the ticket the next new caller draws
  std::uint64_t serving_ = 0;     // the ticket whose holder owns (or may take) the lock
  std::thread::id owner_;
  std::uint32_t depth_ = 0;
};
