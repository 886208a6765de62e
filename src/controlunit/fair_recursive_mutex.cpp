/*
 * Hands out numbered tickets and admits the thread whose number is being served. One internal
 * mutex guards all the state; it is held only briefly, while ownership itself lives in owner_ and
 * depth_.
 */
#include "controlunit/fair_recursive_mutex.h"

#include <stdexcept>

void FairRecursiveMutex::lock() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock guard(mutex_);
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return;
  }
  const std::uint64_t ticket = nextTicket_++;
  // On a free lock with no queue the new ticket equals serving_, so this returns without sleeping.
  turn_.wait(guard, [&] { return serving_ == ticket; });
  owner_ = self;
  depth_ = 1;
}

void FairRecursiveMutex::unlock() {
  {
    std::lock_guard guard(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) {
      throw std::logic_error("FairRecursiveMutex released by a thread that does not hold it");
    }
    if (--depth_ > 0) {
      return;
    }
    owner_ = std::thread::id();
    ++serving_;
  }
  // Every waiter checks its own ticket; there are only ever a few of them.
  turn_.notify_all();
}

bool FairRecursiveMutex::try_lock() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard guard(mutex_);
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return true;
  }
  if (depth_ > 0 || serving_ != nextTicket_) {
    return false;  // held, or promised to a waiting thread
  }
  ++nextTicket_;
  owner_ = self;
  depth_ = 1;
  return true;
}

std::uint64_t FairRecursiveMutex::Waiting() const {
  std::lock_guard guard(mutex_);
  // With ticket 0 holding and 1 and 2 queued, nextTicket_ is 3 and serving_ 0: three issued, less
  // the holder, gives two waiting.
  const std::uint64_t issued = nextTicket_ - serving_;  // holder (if any) and waiters
  return depth_ > 0 ? issued - 1 : issued;
}

bool FairRecursiveMutex::HeldByCurrentThread() const {
  std::lock_guard guard(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}
