#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "remote/client_request_queue.h"
#include "remote/instrument_application.h"
#include "remote/remote_codes.h"
#include "remote/tcp_port.h"

// The instrument port: SCPI-style text lines on TCP (the raw-socket convention of lab
// instruments, port 5025 by default) for scripts and instrument tools. Up to 8 connections at
// once on one network thread; LOAD, STARt and STOP go to the request thread shared with the
// binary port. Serves while the program runs, whether remote mode is on or not: queries and STOP
// are always allowed, the application refuses the rest outside remote mode.
class InstrumentServer {
 public:
  static constexpr std::string_view THREAD_NAME = "Instrument port thread";
  static constexpr std::uint32_t DEFAULT_PORT = 5025;

  InstrumentServer(IInstrumentApplication& app, ClientRequestQueue& requests);
  ~InstrumentServer();
  InstrumentServer(const InstrumentServer&) = delete;
  InstrumentServer& operator=(const InstrumentServer&) = delete;

  // Opens the port (0: a free one) and serves; false, with the reason written to the message
  // window, when it cannot.
  bool Listen(std::uint32_t port);
  void StopListen();
  void SetAccess(PortAccess access) { port_.SetAccess(std::move(access)); }
  void SetConnectionEnded(std::function<void(const RemoteClientId&)> ended);
  // How long an answer may stay untaken before the connection is closed.
  void SetWriteTimeout(std::chrono::milliseconds timeout) { writeTimeout_ = timeout; }
  bool IsRunning() const { return port_.IsRunning(); }
  std::uint16_t BoundPort() const { return port_.BoundPort(); }

 private:
  IInstrumentApplication& app_;
  ClientRequestQueue& requests_;
  std::function<void(const RemoteClientId&)> connectionEnded_;
  std::chrono::milliseconds writeTimeout_ = REMOTE_IDLE_TIMEOUT;
  TcpPortServer port_;
};
