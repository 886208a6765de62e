#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A named thread that can be waited for with a time limit. std::thread has no timed join: the
// thread marks itself done when its body returns, so a closing window can wait a bounded time
// and then forget a thread that does not end (it is detached; its body must not outlive what
// it uses, which the callers' run flags see to).
class TimedThread {
 public:
  TimedThread() = default;
  ~TimedThread();
  TimedThread(const TimedThread&) = delete;
  TimedThread& operator=(const TimedThread&) = delete;

  // Starts body on a new thread with the given full name (the OS keeps 15 characters on
  // Linux). A previous thread must have been joined or forgotten.
  void Start(std::string name, std::function<void()> body);
  // True from Start until the body has returned.
  bool Alive() const;
  // Waits up to timeout for the body to return; joins and returns true when it did, else
  // leaves the thread running and returns false.
  bool JoinFor(std::chrono::milliseconds timeout);
  // Waits without a limit.
  void Join();
  // Detaches a thread that did not end in time and forgets it.
  void Forget();
  // The full name given to Start ("" before).
  const std::string& Name() const { return name_; }
  // True when a thread was started and not yet joined or forgotten.
  bool HasThread() const { return thread_.joinable(); }
  // True when called on this thread.
  bool IsCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  std::thread thread_;
  std::shared_ptr<Done> done_;
  std::string name_;
};
