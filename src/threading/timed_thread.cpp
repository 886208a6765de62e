/*
 * Runs a body on a std::thread and makes its end waitable with a time limit. The new thread sets a
 * flag in a shared block once the body has ended, and JoinFor waits for that flag before the real
 * join. The destructor joins a thread that is still held.
 */
#include "threading/timed_thread.h"

#include "threading/thread_name.h"

TimedThread::~TimedThread() {
  if (thread_.joinable()) {
    // A thread cannot join itself, so destruction from within the body detaches instead.
    if (IsCurrentThread()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void TimedThread::Start(std::string name, std::function<void()> body) {
  name_ = std::move(name);
  done_ = std::make_shared<Done>();
  // Captures its own copies and not this, since a detached thread may outlive the object.
  thread_ = std::thread([done = done_, name = name_, body = std::move(body)] {
    SetCurrentThreadName(name);
    try {
      body();
    } catch (...) {
      // A background body reports its own failures; nothing may escape a thread.
    }
    {
      std::lock_guard lock(done->mutex);
      done->done = true;
    }
    done->changed.notify_all();
  });
}

bool TimedThread::Alive() const {
  if (!done_) {
    return false;
  }
  std::lock_guard lock(done_->mutex);
  return !done_->done;
}

bool TimedThread::JoinFor(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) {
    return true;
  }
  if (IsCurrentThread()) {
    return false;
  }
  {
    std::unique_lock lock(done_->mutex);
    if (!done_->changed.wait_for(lock, timeout, [this] { return done_->done; })) {
      return false;
    }
  }
  thread_.join();
  return true;
}

void TimedThread::Join() {
  if (thread_.joinable() && !IsCurrentThread()) {
    thread_.join();
  }
}

void TimedThread::Forget() {
  if (thread_.joinable()) {
    thread_.detach();
  }
}
