#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "remote/client_request_queue.h"

class PeerFilter;
class PortCore;

// Who may connect to a port and how many at once.
struct PortAccess {
  asio::ip::address bindAddress = asio::ip::address_v4::any();
  // Peers whose connections are served; null: any peer.
  std::shared_ptr<const PeerFilter> peers;
  // Connections served at once; further clients wait in the system's backlog.
  std::size_t maxConnections = 8;
};

// The request thread's way into a port: a client's request runs only while its port is open
// (Enter), and answers through Post. Taking the port down waits for the request under way, so
// that none acts after the port is gone, and nothing is posted to a port that no longer exists.
class IoGate {
 public:
  explicit IoGate(asio::io_context& io) : io_(&io) {}
  // False once the port is closing: the request is dropped. Else Leave() must follow.
  bool Enter();
  void Leave();
  void Post(std::function<void()> work);
  // Waits for the request under way; afterwards nothing enters and nothing is posted.
  void CloseAndWait();

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  asio::io_context* io_;
  int inside_ = 0;
};

// One connection of a port, served on the port's network thread.
class PortConnection : public std::enable_shared_from_this<PortConnection> {
 public:
  virtual ~PortConnection() = default;
  // Starts reading (network thread).
  virtual void Begin() = 0;
  // Closes the socket and stops every wait (network thread); tells the port nothing.
  virtual void Shut() = 0;
};

// A listening TCP port that serves up to PortAccess::maxConnections connections at once on one
// network thread, each connection made by the factory. The binary remote-control port and the
// instrument port are two of these. Listen and StopListen are called from one thread.
class TcpPortServer {
 public:
  struct Settings {
    // The network thread's name.
    std::string threadName;
    // How the message window names the port's clients: "Remote client", "Instrument client".
    std::string clientWord;
    PortAccess access;
    // Writes one message-window line; any thread.
    std::function<void(std::string_view)> line;
    // Checked before each accept and read: false closes every connection and the port (the
    // binary port serves only in remote mode). Unset: always true.
    std::function<bool()> mayServe;
    // A connection ended, however (network thread).
    std::function<void(const RemoteClientId&)> connectionEnded;
  };
  using Factory = std::function<std::shared_ptr<PortConnection>(
      PortCore& port, asio::ip::tcp::socket socket, RemoteClientId client)>;

  TcpPortServer(Settings settings, Factory factory);
  ~TcpPortServer();
  TcpPortServer(const TcpPortServer&) = delete;
  TcpPortServer& operator=(const TcpPortServer&) = delete;

  // Stops a running port, opens the listening socket on the bind address at port (0: a free
  // port the system chooses) and starts the network thread. Returns the reason it cannot, ""
  // when it listens.
  std::string Listen(std::uint16_t port);
  // Closes every connection and the port and waits for the network thread. Requests under way
  // on the request thread finish on their own and are not answered.
  void StopListen();
  bool IsRunning() const { return running_.load(); }
  std::uint16_t BoundPort() const { return boundPort_; }
  void SetAccess(PortAccess access) { settings_.access = std::move(access); }

 private:
  Settings settings_;
  Factory factory_;
  std::shared_ptr<PortCore> core_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::uint16_t boundPort_ = 0;
};

// The part of a listening port its connections see (network thread unless said otherwise).
class PortCore {
 public:
  PortCore(const TcpPortServer::Settings& settings, TcpPortServer::Factory factory);
  ~PortCore();

  std::string Open(std::uint16_t port);
  std::uint16_t Port() const;
  // The network thread's body: serves until Close() or until the port may not serve any more.
  void Run();
  // Any thread: closes everything; Run() returns.
  void Close();

  // False when stopping, or when the port may not serve (then closes everything).
  bool MayGoOn();
  bool Stopping() const { return stop_.stop_requested(); }
  std::stop_source StopSource() const { return stop_; }
  asio::io_context& Io() { return io_; }
  const std::shared_ptr<IoGate>& Gate() const { return gate_; }
  void Line(std::string_view text) const;
  const std::string& ClientWord() const { return settings_.clientWord; }
  // A connection ended: its slot is free again.
  void Ended(const RemoteClientId& client);

 private:
  void StartAccept();
  void OnAccept(const asio::error_code& error, asio::ip::tcp::socket socket);
  bool PeerAllowed(const asio::ip::tcp::socket& socket, std::string& peer) const;
  void CloseAll();

  // First member: destroyed last, after the connections and sockets that use it.
  asio::io_context io_{1};
  TcpPortServer::Settings settings_;
  TcpPortServer::Factory factory_;
  std::shared_ptr<IoGate> gate_;
  std::stop_source stop_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retryTimer_;
  bool accepting_ = false;
  std::map<std::uint64_t, std::shared_ptr<PortConnection>> connections_;
};

// "address:port" of a connected socket; "an unknown address" when it has none.
std::string PeerText(const asio::ip::tcp::socket& socket);

// Turns on TCP keep-alive with probes after 30 s (a vanished peer is noticed within about a
// minute instead of two hours).
void EnableKeepAlive(asio::ip::tcp::socket& socket);
