#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// Who sent the request being carried out: a connection of one of the remote ports.
struct RemoteClientId {
  std::uint64_t connection = 0;  // unique per program run, 0: no client
  std::string peer;              // "address:port"
  // True while the connection is open; a request may run after its client has gone.
  std::shared_ptr<std::atomic<bool>> connected;
  bool Gone() const { return connected && !connected->load(); }
  bool operator==(const RemoteClientId& other) const { return connection == other.connection; }
};

// Carries out the requests of every remote client, of both ports, one at a time in the order
// they arrived, on a thread of its own. The servers' network threads never wait for a request:
// a client whose request waits for the control unit holds up no other connection's reading,
// and a STOP waits only for the requests that arrived before it.
class ClientRequestQueue {
 public:
  static constexpr std::string_view THREAD_NAME = "Remote request thread";

  ClientRequestQueue();
  // Stop().
  ~ClientRequestQueue();
  ClientRequestQueue(const ClientRequestQueue&) = delete;
  ClientRequestQueue& operator=(const ClientRequestQueue&) = delete;

  // Queues a request of client; it runs after every request submitted before it. Dropped once
  // Stop() has run.
  void Submit(RemoteClientId client, std::function<void()> request);

  // Drops the requests not begun and waits for the one under way. Idempotent.
  void Stop();

  // The client whose request runs on the calling thread; none (connection 0) elsewhere.
  static const RemoteClientId& Current();

 private:
  struct Item {
    RemoteClientId client;
    std::function<void()> request;
  };
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  bool stopping_ = false;
  std::thread thread_;
};
