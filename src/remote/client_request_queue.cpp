/*
 * Runs submitted requests one after another on a single worker thread. Submit() appends to a deque
 * under the mutex and wakes Loop(), which moves the front item out and calls it with the lock
 * released, so that others can submit meanwhile.
 */
#include "remote/client_request_queue.h"

#include <utility>

#include "threading/thread_name.h"

namespace {

thread_local const RemoteClientId* currentClient = nullptr;

}  // namespace

// thread_ is declared last, so the mutex, the condition and the deque exist before Loop() uses
// them.
ClientRequestQueue::ClientRequestQueue() : thread_([this] { Loop(); }) {}

ClientRequestQueue::~ClientRequestQueue() {
  Stop();
}

void ClientRequestQueue::Submit(RemoteClientId client, std::function<void()> request) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    items_.push_back({std::move(client), std::move(request)});
  }
  changed_.notify_one();
}

void ClientRequestQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    items_.clear();
  }
  changed_.notify_one();
  // A request may itself call Stop(), and a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  }
}

const RemoteClientId& ClientRequestQueue::Current() {
  static const RemoteClientId none;
  return currentClient != nullptr ? *currentClient : none;
}

void ClientRequestQueue::Loop() {
  SetCurrentThreadName(THREAD_NAME);
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !items_.empty(); });
      if (stopping_) {
        return;
      }
      item = std::move(items_.front());
      items_.pop_front();
    }
    currentClient = &item.client;
    item.request();  // a request handles its own failures: it must answer its client
    currentClient = nullptr;
  }
}
