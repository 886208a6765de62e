#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

// Hands a piece of work to another thread (the UI thread) and waits for its result. The waiting
// side can be released at any time through its stop token: the hand-over is then abandoned, the
// caller gets no result, and work that runs later does nothing. This is what lets the thread
// that owns the UI stop and join a worker that is itself waiting for the UI.

// Posts a callable to the thread that is to run it, without waiting (e.g. a queued invoke).
using HandOverPost = std::function<void(std::function<void()>)>;

// Where one hand-over stands.
enum class HandOverStatus { Pending, Running, Done, Abandoned };

// The state shared by the waiting caller and the posted work.
template <typename Result>
class HandOver {
 public:
  // Runs on the target thread: does nothing when abandoned, else runs work and stores its result
  // (or the exception it raised) for the caller.
  void RunWork(const std::function<Result()>& work) {
    if (!MarkRunning()) {
      return;
    }
    std::optional<Result> result;
    std::exception_ptr error;
    try {
      result.emplace(work());
    } catch (...) {
      error = std::current_exception();
    }
    // Moved, not copied: the caller must end up the only owner of the exception, so that the
    // target thread never releases it while the caller still reads it.
    Finish(std::move(result), std::move(error));
  }

  // Marks the hand-over abandoned unless it is done already, and wakes the caller.
  void Abandon() {
    {
      std::lock_guard lock(mutex_);
      if (status_ == HandOverStatus::Done) {
        return;
      }
      status_ = HandOverStatus::Abandoned;
    }
    changed_.notify_all();
  }

  // Blocks until the work is done, the hand-over abandoned or stop requested (which abandons it).
  // Returns the result, nothing when abandoned, and rethrows what the work raised.
  std::optional<Result> Wait(std::stop_token stop = {}) {
    std::exception_ptr error;
    std::optional<Result> result;
    {
      std::unique_lock lock(mutex_);
      while (status_ != HandOverStatus::Done && status_ != HandOverStatus::Abandoned) {
        if (stop.stop_requested()) {
          status_ = HandOverStatus::Abandoned;
          break;
        }
        // The stop request is looked at on every wake-up and at least every STOP_CHECK: no
        // std::stop_callback, whose destructor can hang for ever on MinGW's libstdc++ 12 (its
        // semaphore loses a wake-up on platforms without a native wait).
        changed_.wait_for(lock, STOP_CHECK);
      }
      if (status_ == HandOverStatus::Abandoned) {
        return std::nullopt;
      }
      error = std::move(error_);
      result = std::move(result_);
    }
    if (error) {
      std::rethrow_exception(error);
    }
    return result;
  }

  // Where the hand-over stands now.
  HandOverStatus Status() const {
    std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  bool MarkRunning() {
    std::lock_guard lock(mutex_);
    if (status_ != HandOverStatus::Pending) {
      return false;
    }
    status_ = HandOverStatus::Running;
    return true;
  }

  void Finish(std::optional<Result> result, std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      if (status_ != HandOverStatus::Running) {
        return;  // abandoned while it ran: nobody waits for the result any more
      }
      result_ = std::move(result);
      error_ = std::move(error);
      status_ = HandOverStatus::Done;
    }
    changed_.notify_all();
  }

  // How long a caller waits at most before it looks at its stop request again.
  static constexpr std::chrono::milliseconds STOP_CHECK{10};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  HandOverStatus status_ = HandOverStatus::Pending;
  std::optional<Result> result_;
  std::exception_ptr error_;
};

// Posts work through post and waits for its result. Returns nothing when stop is requested
// before the work has finished (also when it already was requested: then nothing is posted).
// Exceptions of the work reach the caller.
template <typename Result>
std::optional<Result> HandOverAndWait(const HandOverPost& post, std::function<Result()> work,
                                      std::stop_token stop) {
  if (stop.stop_requested()) {
    return std::nullopt;
  }
  auto handOver = std::make_shared<HandOver<Result>>();
  post([handOver, work = std::move(work)] { handOver->RunWork(work); });
  return handOver->Wait(stop);
}

// Runs work at once when the caller already is on the target thread (a hand-over to itself
// would wait for ever), else hands it over and waits as HandOverAndWait does.
template <typename Result>
std::optional<Result> RunOnTargetThread(bool onTargetThread, const HandOverPost& post,
                                        std::function<Result()> work, std::stop_token stop) {
  if (onTargetThread) {
    return work();
  }
  return HandOverAndWait<Result>(post, std::move(work), std::move(stop));
}
