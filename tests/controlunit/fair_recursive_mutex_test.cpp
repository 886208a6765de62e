// The link lock: re-entrant, and served in the order the threads asked.
#include "controlunit/fair_recursive_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link_test_support.h"

namespace {

// Waits until `count` threads wait for the lock; false on time-out.
bool WaitForWaiters(const FairRecursiveMutex& lock, std::uint64_t count) {
  const auto deadline = std::chrono::steady_clock::now() + link_test::WAIT_LIMIT;
  while (lock.Waiting() < count) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

TEST(FairRecursiveMutexTest, HolderMayTakeItAgainOthersWaitUntilTheLastRelease) {
  FairRecursiveMutex lock;
  lock.lock();
  EXPECT_TRUE(lock.try_lock());
  {
    std::lock_guard again(lock);
    EXPECT_TRUE(lock.HeldByCurrentThread());
  }
  auto otherTakes = [&lock] {
    bool taken = false;
    std::thread other([&] {
      taken = lock.try_lock();
      if (taken) {
        lock.unlock();
      }
    });
    other.join();
    return taken;
  };
  EXPECT_FALSE(otherTakes());
  lock.unlock();
  EXPECT_FALSE(otherTakes());  // still one level held
  lock.unlock();
  EXPECT_FALSE(lock.HeldByCurrentThread());
  EXPECT_TRUE(otherTakes());
}

// A thread that lets the lock go and asks again at once queues behind the threads that were
// already waiting, and try_lock does not jump the queue either.
TEST(FairRecursiveMutexTest, ThreadsAreServedInTheOrderTheyAsked) {
  FairRecursiveMutex lock;
  std::mutex orderMutex;
  std::vector<std::string> order;
  auto note = [&](const std::string& who) {
    std::lock_guard guard(orderMutex);
    order.push_back(who);
  };
  std::promise<void> tried;
  std::shared_future<void> triedDone = tried.get_future().share();
  lock.lock();
  std::thread first([&] {
    std::lock_guard guard(lock);
    note("first");
    triedDone.wait();  // keep the lock until the holder's try_lock has run
  });
  ASSERT_TRUE(WaitForWaiters(lock, 1));
  std::thread second([&] {
    std::lock_guard guard(lock);
    note("second");
  });
  ASSERT_TRUE(WaitForWaiters(lock, 2));
  lock.unlock();
  EXPECT_FALSE(lock.try_lock());  // promised to (or held by) "first"
  tried.set_value();
  lock.lock();  // behind both
  note("holder again");
  lock.unlock();
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "holder again"}));
  EXPECT_EQ(lock.Waiting(), 0U);
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}
