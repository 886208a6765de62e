#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "remote/remote_application.h"
#include "remote/remote_codec.h"

// The answer to one request.
struct RemoteReply {
  std::uint8_t code = 0;
  bool logType = false;  // write the packet type in decimal to the message window after sending
  // What follows the code, for a type whose row gives a reply longer than one byte.
  std::vector<std::uint8_t> data;
};

// Decides the reply to each complete request by the application state and the application's
// remote operations. Knows nothing of sockets. Every operation returns nothing when stopping was
// requested while it ran: that request is abandoned and gets no reply.
class RemoteRequestHandler {
 public:
  explicit RemoteRequestHandler(IRemoteApplication& app) : app_(app) {}

  // The reply to a complete request of any type, known or not.
  std::optional<RemoteReply> Handle(const RemoteRequest& request, std::stop_token stop);

  // START: refused in the Change state; otherwise the application answers from the unit (also
  // while generating: it confirms that the unit still generates).
  std::optional<RemoteReply> Start(std::stop_token stop);

  // STOP: the application stops a generation, or confirms that the unit is idle.
  std::optional<RemoteReply> Stop(std::stop_token stop);

  // STATUS: the application's snapshot, in every state and at once (nothing waits for the unit
  // or the UI thread).
  RemoteReply Status() const;

  // LOAD of the path as received (ISO 8859-1 bytes): leaves the Set state, loads, sets up again.
  std::optional<RemoteReply> Load(std::string_view latin1Path, std::stop_token stop);

  // Any other packet type: refused at once. In remote mode nothing may wait for a person, so
  // the type goes to the message window with the request's line, never into a box.
  static RemoteReply Unknown();

 private:
  std::optional<RemoteReply> StartOrStop(bool start, std::stop_token stop);
  std::optional<RemoteReply> LoadAndSetUp(std::string_view latin1Path, std::stop_token stop);

  IRemoteApplication& app_;
};
