#include "remote/tcp_port.h"

#include <asio/post.hpp>
#include <exception>
#include <utility>

#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "remote/peer_filter.h"
#include "threading/thread_name.h"

namespace {

using asio::ip::tcp;

// Pause before accepting again after a failed accept, so that a lasting failure (no file
// descriptors left) does not spin and flood the message window.
constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{100};

// Connections of every port count up from 1: an id names one connection for the whole run.
std::atomic<std::uint64_t> lastConnectionId{0};

// Why the port cannot be listened on. Windows words its errors in the user's language (Wine has
// no words for the socket errors at all); the common ones are named as on POSIX systems.
std::string ListenErrorText(const asio::error_code& error) {
#ifdef _WIN32
  if (error == asio::error::address_in_use) {
    return "Address already in use";
  }
  if (error == asio::error::access_denied) {
    return "Permission denied";
  }
#endif
  return error.message();
}

}  // namespace

// ---- IoGate ----

bool IoGate::Enter() {
  std::lock_guard lock(mutex_);
  if (io_ == nullptr) {
    return false;
  }
  ++inside_;
  return true;
}

void IoGate::Leave() {
  {
    std::lock_guard lock(mutex_);
    --inside_;
  }
  left_.notify_all();
}

void IoGate::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (io_ != nullptr) {
    asio::post(*io_, std::move(work));
  }
}

void IoGate::CloseAndWait() {
  std::unique_lock lock(mutex_);
  io_ = nullptr;
  left_.wait(lock, [this] { return inside_ == 0; });
}

// ---- TcpPortServer ----

TcpPortServer::TcpPortServer(Settings settings, Factory factory)
    : settings_(std::move(settings)), factory_(std::move(factory)) {}

TcpPortServer::~TcpPortServer() {
  StopListen();
}

std::string TcpPortServer::Listen(std::uint16_t port) {
  StopListen();
  auto core = std::make_shared<PortCore>(settings_, factory_);
  const std::string error = core->Open(port);
  if (!error.empty()) {
    return error;
  }
  boundPort_ = core->Port();
  core_ = std::move(core);
  running_ = true;
  thread_ = std::thread([this, core = core_] {
    SetCurrentThreadName(settings_.threadName);
    core->Run();
    running_ = false;
  });
  return {};
}

void TcpPortServer::StopListen() {
  if (!thread_.joinable()) {
    return;
  }
  core_->Close();
  if (std::this_thread::get_id() == thread_.get_id()) {
    return;  // the thread ends by itself; the next Listen or StopListen joins it
  }
  thread_.join();
  core_->Gate()->CloseAndWait();
  core_.reset();
  boundPort_ = 0;
  running_ = false;
}

// ---- PortCore ----

PortCore::PortCore(const TcpPortServer::Settings& settings, TcpPortServer::Factory factory)
    : settings_(settings),
      factory_(std::move(factory)),
      gate_(std::make_shared<IoGate>(io_)),
      acceptor_(io_),
      retryTimer_(io_) {}

PortCore::~PortCore() {
  gate_->CloseAndWait();
}

std::string PortCore::Open(std::uint16_t port) {
  const tcp::endpoint endpoint(settings_.access.bindAddress, port);
  asio::error_code error;
  acceptor_.open(endpoint.protocol(), error);
#ifndef _WIN32
  // Lets the server listen again at once after a connection was closed (TIME_WAIT). Not on
  // Windows, where the option would let a second program take over a port in use.
  if (!error) {
    acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
  }
#endif
  if (!error) {
    acceptor_.bind(endpoint, error);
  }
  if (!error) {
    acceptor_.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    asio::error_code ignored;
    acceptor_.close(ignored);
    return ListenErrorText(error);
  }
  return {};
}

std::uint16_t PortCore::Port() const {
  asio::error_code error;
  const tcp::endpoint endpoint = acceptor_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void PortCore::Run() {
  StartAccept();
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& e) {
      // A handler failed unexpectedly; its connection closes itself as its handlers unwind.
      Line(e.what());
    }
  }
}

void PortCore::Close() {
  stop_.request_stop();
  asio::post(io_, [this] { CloseAll(); });
}

bool PortCore::MayGoOn() {
  if (Stopping()) {
    return false;
  }
  if (settings_.mayServe && !settings_.mayServe()) {
    CloseAll();  // with nothing left to wait for, Run() returns and the thread ends
    return false;
  }
  return true;
}

void PortCore::Line(std::string_view text) const {
  if (settings_.line) {
    settings_.line(text);
  }
}

void PortCore::StartAccept() {
  if (accepting_ || connections_.size() >= settings_.access.maxConnections || !MayGoOn()) {
    return;  // a full port leaves the next client in the system's backlog
  }
  accepting_ = true;
  acceptor_.async_accept([this](const asio::error_code& error, tcp::socket socket) {
    OnAccept(error, std::move(socket));
  });
}

void PortCore::OnAccept(const asio::error_code& error, tcp::socket socket) {
  accepting_ = false;
  if (error == asio::error::operation_aborted || Stopping()) {
    return;
  }
  if (error) {
    Line(error.message());
    retryTimer_.expires_after(ACCEPT_RETRY_DELAY);
    retryTimer_.async_wait([this](const asio::error_code& waited) {
      if (waited != asio::error::operation_aborted) {
        StartAccept();
      }
    });
    return;
  }
  std::string peer;
  if (!PeerAllowed(socket, peer)) {
    asio::error_code ignored;
    socket.close(ignored);
    StartAccept();
    return;
  }
  if (!MayGoOn()) {
    return;
  }
  RemoteClientId client{++lastConnectionId, peer, std::make_shared<std::atomic<bool>>(true)};
  Line(settings_.clientWord + " " + peer + " connected.");
  EnableKeepAlive(socket);
  auto connection = factory_(*this, std::move(socket), client);
  connections_.emplace(client.connection, connection);
  connection->Begin();
  StartAccept();
}

bool PortCore::PeerAllowed(const tcp::socket& socket, std::string& peer) const {
  asio::error_code error;
  const tcp::endpoint endpoint = socket.remote_endpoint(error);
  if (error) {
    peer = "an unknown address";
    return false;  // gone already
  }
  peer = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
  const auto& peers = settings_.access.peers;
  if (peers && !peers->Allows(endpoint.address())) {
    Line(settings_.clientWord + " " + peer +
         " refused: the address is not in remote_allowed_peers (" + peers->Text() + ").");
    return false;
  }
  return true;
}

void PortCore::Ended(const RemoteClientId& client) {
  if (connections_.erase(client.connection) == 0) {
    return;
  }
  if (client.connected) {
    *client.connected = false;
  }
  if (settings_.connectionEnded) {
    settings_.connectionEnded(client);
  }
  // After the owner heard of it: once the line is there, what the end leads to is under way.
  Line(settings_.clientWord + " " + client.peer + " disconnected.");
  StartAccept();
}

void PortCore::CloseAll() {
  retryTimer_.cancel();
  // The port first: once a client sees its connection end, nobody can connect any more.
  if (acceptor_.is_open()) {
    asio::error_code error;
    acceptor_.close(error);
    if (error) {
      Line(error.message());
    }
  }
  auto connections = std::move(connections_);
  connections_.clear();
  for (auto& [id, connection] : connections) {
    connection->Shut();
  }
}

// ---- Sockets ----

std::string PeerText(const tcp::socket& socket) {
  asio::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  return error ? std::string("an unknown address")
               : peer.address().to_string() + ":" + std::to_string(peer.port());
}

void EnableKeepAlive(tcp::socket& socket) {
  // Best effort: a connection without keep-alive is still ended by the idle deadline.
  asio::error_code ignored;
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
#if !defined(_WIN32) && defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
  // The system's first probe comes only after two hours; a vanished peer should be noticed
  // within about a minute (30 s, then 3 probes 10 s apart), as the idle deadline does.
  const auto handle = socket.native_handle();
  const int idleSeconds = 30;
  const int intervalSeconds = 10;
  const int probes = 3;
  ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
  ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
  ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
}
