#include "remote/remote_server.h"

#include <string>

#include "remote/remote_listener.h"
#include "threading/thread_name.h"

namespace {

constexpr std::uint32_t MAX_PORT = 65535;

std::string CannotListenText(std::uint32_t port, std::string_view reason) {
  return "Cannot listen for remote control on port " + std::to_string(port) + ": " +
         std::string(reason);
}

}  // namespace

RemoteServer::RemoteServer(IRemoteApplication& app) : app_(app) {}

RemoteServer::~RemoteServer() {
  StopListen();
}

bool RemoteServer::Listen(std::uint32_t port) {
  StopListen();
  if (port > MAX_PORT) {
    app_.AppendText(CannotListenText(port, "the port must be 65535 or lower."));
    return false;
  }
  auto listener = std::make_unique<RemoteListener>(app_, idleTimeout_);
  const std::string error = listener->Open(static_cast<std::uint16_t>(port));
  if (!error.empty()) {
    app_.AppendText(CannotListenText(port, error));
    return false;
  }
  boundPort_ = listener->Port();
  listener_ = std::move(listener);
  running_ = true;
  remoteWorker_ = std::thread([this, &listener = *listener_] { DoListen(listener); });
  return true;
}

void RemoteServer::StopListen() {
  if (!remoteWorker_.joinable()) {
    return;
  }
  listener_->Close();
  if (std::this_thread::get_id() == remoteWorker_.get_id()) {
    return;  // the thread ends by itself; the next Listen or StopListen joins it
  }
  remoteWorker_.join();
  listener_.reset();
  boundPort_ = 0;
  running_ = false;
}

void RemoteServer::DoListen(RemoteListener& listener) {
  SetCurrentThreadName(THREAD_NAME);
  listener.Run();
  running_ = false;
}
