/*
 * Connects a TcpPortServer to the instrument protocol: the constructor gives it callbacks for
 * messages and ended clients, and a factory that wraps a socket in an InstrumentConnection.
 * Listening and stopping are then left to that port, and a failure to open is reported through the
 * application.
 */
#include "remote/instrument_server.h"

#include <string>

#include "remote/instrument_connection.h"

InstrumentServer::InstrumentServer(IInstrumentApplication& app, ClientRequestQueue& requests)
    : app_(app),
      requests_(requests),
      port_(
          TcpPortServer::Settings{std::string(THREAD_NAME),
                                  "Instrument client",
                                  PortAccess{},
                                  [&app](std::string_view text) { app.AppendText(text); },
                                  {},
                                  [this](const RemoteClientId& client) {
                                    // Looked up at call time through this, so a callback set after
                                    // construction still takes effect.
                                    if (connectionEnded_) {
                                      connectionEnded_(client);
                                    }
                                  }},
          [this](PortCore& port, asio::ip::tcp::socket socket, RemoteClientId client) {
            return std::make_shared<InstrumentConnection>(port, std::move(socket),
                                                          std::move(client), app_, requests_,
                                                          writeTimeout_);
          }) {}

InstrumentServer::~InstrumentServer() {
  // Stops the port while the members its callbacks reach through this still exist.
  StopListen();
}

void InstrumentServer::SetConnectionEnded(std::function<void(const RemoteClientId&)> ended) {
  connectionEnded_ = std::move(ended);
}

bool InstrumentServer::Listen(std::uint32_t port) {
  // Comes before the range check, so a refused number also leaves the previous port closed.
  StopListen();
  std::string error;
  // Without this check the cast below would wrap: 65536 would become 0, which asks for a free
  // port.
  if (port > 65535) {
    error = "the port must be 65535 or lower.";
  } else {
    error = port_.Listen(static_cast<std::uint16_t>(port));
  }
  if (!error.empty()) {
    app_.AppendText("Cannot open the instrument port " + std::to_string(port) + ": " + error);
    return false;
  }
  return true;
}

void InstrumentServer::StopListen() {
  port_.StopListen();
}
