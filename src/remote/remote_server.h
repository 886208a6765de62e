#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "remote/client_request_queue.h"
#include "remote/remote_application.h"
#include "remote/remote_codes.h"

struct PortAccess;
class TcpPortServer;

// The binary remote-control server: a network thread that serves up to 8 TCP connections at
// once while remote mode is on, and a request thread (shared with the instrument port when the
// owner gives one) that carries their requests out one at a time, in arrival order, through the
// application's remote operations. Listen and StopListen are called from one thread, never from
// the server's own threads. (No Asio header here: Windows code that includes <windows.h> first
// includes this.)
class RemoteServer {
 public:
  // Name of the network thread (the OS name is cut to 15 characters on Linux).
  static constexpr std::string_view THREAD_NAME = "Remote TCP/IP listener thread";

  // requests: the request thread to use; null: the server makes its own.
  explicit RemoteServer(IRemoteApplication& app, ClientRequestQueue* requests = nullptr);
  ~RemoteServer();
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  // Stops a running server, opens the listening socket on the bind address (all IPv4 addresses
  // unless SetAccess said otherwise) at port (0: a free port the system chooses) and starts the
  // network thread. Returns false, with the reason written to the message window, when the port
  // is above 65535 or cannot be opened; the server is then off.
  bool Listen(std::uint32_t port);

  // Closes every connection and the listening socket and waits until the network thread has
  // ended. A request waiting for the application is abandoned and gets no reply.
  void StopListen();

  // Sets how long a connection may keep the server waiting inside a request or with a reply
  // unread before it is closed (REMOTE_IDLE_TIMEOUT unless set; tests shorten it); applies from
  // the next Listen.
  void SetIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }

  // Bind address, allowed peers and the number of connections at once; from the next Listen.
  void SetAccess(const PortAccess& access);

  // Called on the network thread whenever a connection ends (not when the server stops).
  void SetConnectionEnded(std::function<void(const RemoteClientId&)> ended);

  // True from a successful Listen until StopListen, or until the thread ended because remote
  // mode was switched off.
  bool IsRunning() const;

  // The port the server listens on; 0 when it is off.
  std::uint16_t BoundPort() const;

 private:
  IRemoteApplication& app_;
  std::unique_ptr<ClientRequestQueue> ownRequests_;
  ClientRequestQueue& requests_;
  std::function<void(const RemoteClientId&)> connectionEnded_;
  std::chrono::milliseconds idleTimeout_ = REMOTE_IDLE_TIMEOUT;
  std::unique_ptr<TcpPortServer> port_;
};
