#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "workflow/application_state.h"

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
