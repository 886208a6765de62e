#pragma once

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "remote/client_request_queue.h"
#include "remote/instrument_application.h"
#include "remote/instrument_protocol.h"
#include "remote/tcp_port.h"

// One connection of the instrument port. Its lines are carried out strictly one after another:
// a query's answer is sent before the next line is looked at, a LOAD, STARt or STOP waits on the
// request thread for its turn and for the unit, and a WAIT? or EVENt? waits for its condition or
// its seconds, without holding up any other connection. Errors go to the connection's own queue.
class InstrumentConnection final : public PortConnection {
 public:
  // Lines read ahead of the one being carried out; beyond that the connection is not read.
  static constexpr std::size_t MAX_PENDING_LINES = 64;
  // The longest WAIT? or EVENt?, seconds.
  static constexpr double MAX_WAIT_SECONDS = 3600;

  InstrumentConnection(PortCore& port, asio::ip::tcp::socket socket, RemoteClientId client,
                       IInstrumentApplication& app, ClientRequestQueue& requests,
                       std::chrono::milliseconds writeTimeout);

  void Begin() override;
  void Shut() override;

 private:
  std::shared_ptr<InstrumentConnection> Self() {
    return std::static_pointer_cast<InstrumentConnection>(shared_from_this());
  }
  void Read();
  void OnRead(const asio::error_code& error, std::size_t received);
  // Carries out the lines read, one at a time, until one has to wait.
  void CarryOutPending();
  // Carries out one line; false when it waits (an answer being sent, a request, a WAIT?).
  bool CarryOut(const InstrumentLine& line);
  bool Execute(const InstrumentCommand& command);
  // Sends one answer line; the next line is carried out once it has left.
  void Answer(std::string text);
  // Queues LOAD, STARt or STOP on the request thread.
  void Request(const InstrumentCommand& command);
  void Requested(const std::optional<InstrumentError>& error);
  // WAIT? and EVENt?: answered at once when their condition holds, else when it comes or the
  // seconds are over.
  bool BeginWait(const InstrumentCommand& command);
  void Recheck();
  // Answers the wait under way as its seconds being over does.
  void EndWaitNow();
  // The answer of the wait when its condition holds now.
  std::optional<std::string> WaitAnswer();
  void Resume();
  void Fail(const std::string& message);
  void End();

  PortCore& port_;
  asio::ip::tcp::socket socket_;
  RemoteClientId client_;
  IInstrumentApplication& app_;
  ClientRequestQueue& requests_;
  std::chrono::milliseconds writeTimeout_;
  asio::steady_timer writeTimer_;
  asio::steady_timer waitTimer_;
  bool ended_ = false;
  bool reading_ = false;
  // The client closed its sending side: the lines read are carried out, then the connection ends.
  bool peerDone_ = false;
  // A line is being carried out: an answer leaves, a request or a wait runs.
  bool busy_ = false;
  std::array<std::uint8_t, 4096> chunk_{};
  InstrumentLineReader reader_;
  std::deque<InstrumentLine> pending_;
  InstrumentErrorQueue errors_;
  std::string out_;
  // The wait under way.
  struct Wait {
    bool forEvent = false;
    RunState state = RunState::Unknown;
    std::uint64_t serial = 0;
  };
  std::optional<Wait> wait_;
  std::uint64_t waitSerial_ = 0;
  // The newest event this connection has been given (or that was there when it connected).
  std::uint64_t eventCursor_ = 0;
  std::uint64_t subscription_ = 0;
};
