#include "remote/remote_request_handler.h"

#include <stdexcept>
#include <string>

#include "config/config_result.h"
#include "remote/remote_codes.h"
#include "remote/remote_path.h"

namespace {

// A code the application returned, as the reply byte; anything out of the byte's range is a
// failure rather than a silently truncated value.
std::uint8_t ReplyCode(int code) {
  if (code < 0 || code > 0xFF) {
    return REMOTE_ERROR_FAILURE;
  }
  return static_cast<std::uint8_t>(code);
}

std::optional<RemoteReply> Reply(std::uint8_t code, bool logType = false) {
  return RemoteReply{code, logType, {}};
}

}  // namespace

std::optional<RemoteReply> RemoteRequestHandler::Handle(const RemoteRequest& request,
                                                        std::stop_token stop) {
  if (request.known == nullptr) {
    return Unknown();
  }
  switch (request.type) {
    case START:
      return Start(stop);
    case STOP:
      return Stop(stop);
    case STATUS:
      return Status();
    case LOAD:
      return Load(request.path, stop);
    default:
      break;
  }
  // A type in the table without an operation here is a fault of this program, not the client's.
  throw std::logic_error("Remote request " + std::string(request.known->name) +
                         " has no operation.");
}

std::optional<RemoteReply> RemoteRequestHandler::Start(std::stop_token stop) {
  if (app_.GetApplicationState() == ApplicationStateChange) {
    return Reply(REMOTE_ERROR_STATE);
  }
  // In run mode too: the application answers from what the unit says, which may no longer be
  // what its state shows.
  return StartOrStop(true, stop);
}

std::optional<RemoteReply> RemoteRequestHandler::Stop(std::stop_token stop) {
  // In every state: a unit started at the unit and not yet seen is stopped as the client asked.
  return StartOrStop(false, stop);
}

std::optional<RemoteReply> RemoteRequestHandler::StartOrStop(bool start, std::stop_token stop) {
  const int code = app_.RemoteStartWithDelegate(start, stop);
  if (stop.stop_requested()) {
    return std::nullopt;
  }
  return Reply(ReplyCode(code), true);
}

RemoteReply RemoteRequestHandler::Status() const {
  const auto data = EncodeRemoteStatus(app_.GetRemoteStatus());
  return RemoteReply{REMOTE_ERROR_NONE, false, {data.begin(), data.end()}};
}

std::optional<RemoteReply> RemoteRequestHandler::Load(std::string_view latin1Path,
                                                      std::stop_token stop) {
  if (app_.GetApplicationState() == ApplicationStateRun) {
    return Reply(REMOTE_ERROR_GENERATING);
  }
  // A NUL cannot be part of a file name; passed on it would cut the name short and could load
  // another file than the one asked for.
  if (latin1Path.empty() || latin1Path.find('\0') != std::string_view::npos) {
    return Reply(REMOTE_ERROR_FILE_NOT_FOUND);
  }
  return LoadAndSetUp(latin1Path, stop);
}

std::optional<RemoteReply> RemoteRequestHandler::LoadAndSetUp(std::string_view latin1Path,
                                                              std::stop_token stop) {
  if (app_.GetApplicationState() == ApplicationStateSet) {
    app_.RemoteChangeStateWithDelegate(AppStateCont(ApplicationStateChange), stop);
    if (stop.stop_requested()) {
      return std::nullopt;
    }
  }
  const int loaded = app_.RemoteLoadFileWithDelegate(Latin1ToUtf8(latin1Path), stop);
  if (stop.stop_requested()) {
    return std::nullopt;
  }
  // REMOTE_ERROR_FAILURE of the load hand-over has the not-found value and is treated alike.
  if (loaded == APP_CFG_ERROR_NOT_FOUND) {
    return Reply(REMOTE_ERROR_FILE_NOT_FOUND);
  }
  if (loaded == APP_CFG_ERROR_INVALID) {
    return Reply(REMOTE_ERROR_FILE_FORMAT);
  }
  const int code = app_.RemoteChangeStateWithDelegate(AppStateCont(ApplicationStateSet), stop);
  if (stop.stop_requested()) {
    return std::nullopt;
  }
  return Reply(ReplyCode(code));
}

RemoteReply RemoteRequestHandler::Unknown() {
  return RemoteReply{REMOTE_ERROR_FAILURE, false, {}};
}
