/*
 * Puts the remote-control protocol on top of a general TCP port. The port accepts clients on its
 * network thread and calls back here to make a connection object for each, which gets the shared
 * request queue and the application. Listen always stops the old port first and reports a failure
 * as a message-window line.
 */
#include "remote/remote_server.h"

#include <string>

#include "remote/remote_connection.h"
#include "remote/tcp_port.h"

namespace {

constexpr std::uint32_t MAX_PORT = 65535;

std::string CannotListenText(std::uint32_t port, std::string_view reason) {
  return "Cannot listen for remote control on port " + std::to_string(port) + ": " +
         std::string(reason);
}

// Null when the caller supplied a queue; requests_ then refers to that one, which must outlive the
// server.
std::unique_ptr<ClientRequestQueue> OwnQueueUnless(ClientRequestQueue* given) {
  return given != nullptr ? nullptr : std::make_unique<ClientRequestQueue>();
}

}  // namespace

RemoteServer::RemoteServer(IRemoteApplication& app, ClientRequestQueue* requests)
    : app_(app),
      ownRequests_(OwnQueueUnless(requests)),
      requests_(requests != nullptr ? *requests : *ownRequests_),
      port_(std::make_unique<TcpPortServer>(
          TcpPortServer::Settings{
              std::string(THREAD_NAME),
              "Remote client",
              PortAccess{},
              [&app](std::string_view text) { app.AppendText(text); },
              [&app] { return app.IsRemoteModeEnabled(); },
              [this](const RemoteClientId& client) {
                // Looked up at each call, so a callback set after construction is still reached.
                if (connectionEnded_) {
                  connectionEnded_(client);
                }
              }},
          [this](PortCore& port, asio::ip::tcp::socket socket, RemoteClientId client) {
            // Runs for each accepted client, so idleTimeout_ is read then and not at construction.
            return std::make_shared<RemoteConnection>(port, std::move(socket), std::move(client),
                                                      app_, requests_, idleTimeout_);
          })) {}

RemoteServer::~RemoteServer() {
  // Ends the network thread while the members its callbacks use still exist.
  StopListen();
}

void RemoteServer::SetAccess(const PortAccess& access) {
  port_->SetAccess(access);
}

bool RemoteServer::IsRunning() const {
  return port_->IsRunning();
}

std::uint16_t RemoteServer::BoundPort() const {
  return port_->BoundPort();
}

void RemoteServer::SetConnectionEnded(std::function<void(const RemoteClientId&)> ended) {
  connectionEnded_ = std::move(ended);
}

bool RemoteServer::Listen(std::uint32_t port) {
  StopListen();
  // Checked before the narrowing cast: 65536 would become 0, which asks the system for any free
  // port.
  if (port > MAX_PORT) {
    app_.AppendText(CannotListenText(port, "the port must be 65535 or lower."));
    return false;
  }
  const std::string error = port_->Listen(static_cast<std::uint16_t>(port));
  if (!error.empty()) {
    app_.AppendText(CannotListenText(port, error));
    return false;
  }
  return true;
}

void RemoteServer::StopListen() {
  port_->StopListen();
}
