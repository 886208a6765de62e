#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#include "remote/remote_application.h"
#include "remote/remote_codes.h"

class RemoteListener;

// The remote-control server: a listener thread that serves one TCP connection at a time and
// carries requests out through the application's remote operations. Listen and StopListen are
// called from one thread (the UI thread), never from the listener thread's requests.
class RemoteServer {
 public:
  // Name of the listener thread (the OS name is cut to 15 characters on Linux).
  static constexpr std::string_view THREAD_NAME = "Remote TCP/IP listener thread";

  explicit RemoteServer(IRemoteApplication& app);
  ~RemoteServer();
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  // Stops a running server, opens the listening socket on all IPv4 addresses at port (0: a
  // free port the system chooses) and starts the listener thread. Returns false, with the reason
  // written to the message window, when the port is above 65535 or cannot be opened; the server
  // is then off.
  bool Listen(std::uint32_t port);

  // Stops the listener thread wherever it waits (for a connection, a request or the
  // application), closes the connection and the listening socket and waits until the thread has
  // ended. A request waiting for the application is abandoned and gets no reply.
  void StopListen();

  // Sets how long a connection may keep the server waiting before it is closed
  // (REMOTE_IDLE_TIMEOUT unless set; tests shorten it); applies from the next Listen.
  void SetIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }

  // True from a successful Listen until StopListen, or until the thread ended because remote
  // mode was switched off.
  bool IsRunning() const { return running_.load(); }

  // The port the server listens on; 0 when it is off.
  std::uint16_t BoundPort() const { return boundPort_; }

 private:
  void DoListen(RemoteListener& listener);

  IRemoteApplication& app_;
  std::atomic<bool> running_{false};
  std::unique_ptr<RemoteListener> listener_;
  std::thread remoteWorker_;
  std::uint16_t boundPort_ = 0;
  std::chrono::milliseconds idleTimeout_ = REMOTE_IDLE_TIMEOUT;
};
