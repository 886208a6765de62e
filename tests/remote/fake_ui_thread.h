#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread that runs posted work in order, standing in for the UI thread's event loop. It can be
// paused so that posted work stays queued, which is how tests hold a hand-over pending.
class FakeUiThread {
 public:
  FakeUiThread() : thread_([this] { Loop(); }) {}

  // Runs what is still queued, then ends the thread.
  ~FakeUiThread() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      paused_ = false;
    }
    changed_.notify_all();
    thread_.join();
  }

  FakeUiThread(const FakeUiThread&) = delete;
  FakeUiThread& operator=(const FakeUiThread&) = delete;

  // Queues work without waiting (a queued invoke).
  void Post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    changed_.notify_all();
  }

  // Queued work waits until Resume().
  void Pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }

  void Resume() {
    {
      std::lock_guard lock(mutex_);
      paused_ = false;
    }
    changed_.notify_all();
  }

  // Waits until at least count pieces of work are queued; false on time-out.
  bool WaitForQueued(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return queue_.size() >= count; });
  }

  // Posts work and waits until it has run; false on time-out.
  bool RunAndWait(std::function<void()> work, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<bool>(false);
    Post([this, done, work = std::move(work)] {
      work();
      {
        std::lock_guard lock(mutex_);
        *done = true;
      }
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return *done; });
  }

  std::thread::id Id() const { return thread_.get_id(); }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return quit_ || (!paused_ && !queue_.empty()); });
      if (queue_.empty()) {
        return;  // quit with nothing left
      }
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool paused_ = false;
  bool quit_ = false;
  std::thread thread_;
};
