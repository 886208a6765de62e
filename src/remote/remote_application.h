#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "workflow/application_state.h"
#include "workflow/run_state.h"

// What a client's STATUS is answered with: a snapshot of the run, read without waiting.
struct RemoteStatus {
  RunState state = RunState::Unknown;
  std::uint16_t coolingSecondsLeft = 0;  // held to 65535
  std::uint32_t settingsRevision = 0;    // the low 32 bits of the session's revision
  bool unitIdMatches = false;

  bool operator==(const RemoteStatus&) const = default;
};

// What the remote-control server needs of the application (the main window implements it).
// The server calls everything from its listener thread. The synchronous calls receive the
// server's stop token: when stopping is requested they must give up waiting for the UI thread
// at once (see hand_over.h) and return; their result is then ignored and the request gets no
// reply.
class IRemoteApplication {
 public:
  virtual ~IRemoteApplication() = default;

  // The application state at this moment.
  virtual ApplicationState GetApplicationState() const = 0;

  // Whether remote mode is on; the server serves only while it is.
  virtual bool IsRemoteModeEnabled() const = 0;

  // The run as a client's STATUS reports it. Never waits for the unit or the UI thread, so that
  // a client can poll it while a start or a stop is under way.
  virtual RemoteStatus GetRemoteStatus() const = 0;

  // Starts (true) or stops (false) generation on the UI thread; returns a reply code.
  virtual int RemoteStartWithDelegate(bool start, std::stop_token stop) = 0;

  // Moves to the requested state on the UI thread; returns a reply code.
  virtual int RemoteChangeStateWithDelegate(AppStateCont requested, std::stop_token stop) = 0;

  // Loads a settings file (UTF-8 path) on the UI thread; returns a configuration result code
  // (0 loaded, 1 not found or failed, 2 not a valid settings file).
  virtual int RemoteLoadFileWithDelegate(const std::string& path, std::stop_token stop) = 0;

  // Writes one line to the message window without waiting; callable from any thread.
  virtual void AppendText(std::string_view text) = 0;
};
