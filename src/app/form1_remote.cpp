// Form1: remote mode — the "Remote Mode" box, the server's lifetime and the window's side of
// the server (the hand-overs of remote requests to the UI thread).

#include <QCheckBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <cstdlib>

#include "app/form1.h"
#include "config/config_result.h"
#include "remote/remote_codes.h"
#include "remote/remote_server.h"
#include "threading/hand_over.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"
#include "ui/wait_cursor.h"

namespace {

// Set by Listen while the server opens its port: the server's reason for a failure arrives
// through AppendText on the same thread.
thread_local std::string* listenFailure = nullptr;

}  // namespace

void Form1::checkBoxRemoteMode_CheckedChanged() {
  WaitCursor waitCursor;
  QCheckBox* box = view_.checkBoxRemoteMode;
  if (box->isChecked()) {
    if (workflow_.Current() != ApplicationStateChange) {
      box->setChecked(false);
      return;
    }
    buttonSet_Click();
    std::string failure;
    if (workflow_.Current() == ApplicationStateSet) {
      view_.buttonSet->setEnabled(false);
      view_.buttonGenerate->setEnabled(false);
      remoteModeEnabled_ = true;
      listenFailure = &failure;
      const bool listening = Listen();
      listenFailure = nullptr;
      if (!listening) {
        // The box must tell the truth: remote mode is off again, back in change mode.
        remoteListenFailed_ = true;
        box->setChecked(false);
        waitCursor.Restore();
        ShowWarning("Remote Mode",
                    failure.empty() ? "The remote-control port cannot be opened." : failure);
        return;
      }
    } else {
      box->setChecked(false);
    }
    updateButtons();
    return;
  }

  if (workflow_.Current() == ApplicationStateRun) {
    buttonGenerate_Click();
  }
  if (workflow_.Current() == ApplicationStateSet) {
    RemoteChangeState(ApplicationStateChange);
    view_.buttonSet->setEnabled(true);
    view_.buttonGenerate->setEnabled(false);
  }
  remoteModeEnabled_ = false;
  EnableControlsAfterGeneration();
  StopListen();
  // A remote LOAD may have replaced the pattern and the generator settings.
  SwitchPulsePattern(pulsePattern_);
  UpdateGenerationControls();
  SyncAndUpdateTrigSyncSettingPanel();
  updateButtons();
}

bool Form1::Listen() {
  if (!remoteServer_) {
    remoteServer_ = std::make_unique<RemoteServer>(*this);
  }
  return remoteServer_->Listen(port_);
}

void Form1::StopListen() {
  if (remoteServer_) {
    remoteServer_->StopListen();
  }
}

void Form1::StopRemoteServer() {
  StopListen();
}

std::uint16_t Form1::RemotePort() const {
  return remoteServer_ ? remoteServer_->BoundPort() : 0;
}

void Form1::SwitchRemoteModeFromEnvironment() {
  const char* value = std::getenv("KORVENT_REMOTE_MODE");
  if (value == nullptr || std::string_view(value) != "on") {
    return;
  }
  if (!remoteMgnAllowed_) {
    DebugForm::AppendText(
        "KORVENT_REMOTE_MODE=on ignored: the configuration does not allow remote management");
    return;
  }
  DebugForm::AppendText("KORVENT_REMOTE_MODE=on: switching remote mode on");
  remoteListenFailed_ = false;
  view_.checkBoxRemoteMode->setChecked(true);
  if (remoteModeEnabled_ || remoteListenFailed_ || workflow_.Current() != ApplicationStateChange) {
    return;
  }
  // Nobody is there to fix the pattern the unit came with, and a client's LOAD sets up a run
  // from change mode as well: serve in change mode rather than not at all.
  remoteModeEnabled_ = true;
  if (!Listen()) {
    remoteModeEnabled_ = false;
    return;
  }
  {
    const QSignalBlocker quiet(view_.checkBoxRemoteMode);
    view_.checkBoxRemoteMode->setChecked(true);
  }
  DisableControlsForGeneration();
  updateButtons();
  DebugForm::AppendText(
      "KORVENT_REMOTE_MODE=on: the pattern shown cannot be set; remote mode is on in change "
      "mode (a client's LOAD sets up a run)");
}

// ---- The server's calls (listener thread) ----

namespace {

// Runs work on the UI thread of window and waits for its result; the server's stop abandons
// the wait. Called on the UI thread itself, it runs work directly.
template <typename Work>
int OnUiThread(Form1& window, Work work, std::stop_token stop) {
  const HandOverPost post = [&window](std::function<void()> posted) {
    QMetaObject::invokeMethod(&window, std::move(posted), Qt::QueuedConnection);
  };
  return RunOnTargetThread<int>(QThread::currentThread() == window.thread(), post,
                                std::function<int()>(std::move(work)), std::move(stop))
      .value_or(REMOTE_ERROR_FAILURE);
}

}  // namespace

int Form1::RemoteStartWithDelegate(bool start, std::stop_token stop) {
  if (view_.buttonGenerate == nullptr) {
    return REMOTE_ERROR_FAILURE;
  }
  return OnUiThread(
      *this, [this, start] { return RemoteStartWithDelegateImpl(start); }, stop);
}

int Form1::RemoteChangeStateWithDelegate(AppStateCont requested, std::stop_token stop) {
  if (view_.buttonGenerate == nullptr) {
    return REMOTE_ERROR_FAILURE;
  }
  return OnUiThread(
      *this, [this, requested] { return RemoteChangeStateWithDelegateImpl(requested); }, stop);
}

int Form1::RemoteLoadFileWithDelegate(const std::string& path, std::stop_token stop) {
  if (view_.buttonGenerate == nullptr || path.empty()) {
    return REMOTE_ERROR_FAILURE;
  }
  return OnUiThread(
      *this, [this, path] { return RemoteLoadFileWithDelegateImpl(path); }, stop);
}

int Form1::RemoteStartWithDelegateImpl(bool start) {
  return RemoteStart(start);
}

int Form1::RemoteChangeStateWithDelegateImpl(const AppStateCont& requested) {
  return RemoteChangeState(requested.get_State());
}

int Form1::RemoteLoadFileWithDelegateImpl(const std::string& path) {
  if (workflow_.Current() == ApplicationStateRun) {
    // The unit started after the server accepted the LOAD: the window keeps showing what the
    // unit runs, and the Set that follows answers REMOTE_ERROR_GENERATING.
    remoteLoad_ = RemoteLoadTicket{true, patternSerial_};
    return APP_CFG_ERROR_NONE;
  }
  const int result = RemoteLoadFile(path);
  remoteLoad_.reset();
  if (result == APP_CFG_ERROR_NONE) {
    remoteLoad_ = RemoteLoadTicket{false, patternSerial_};
  }
  return result;
}

void Form1::AppendText(std::string_view text) {
  if (listenFailure != nullptr) {
    *listenFailure = std::string(text);
  }
  DebugForm::AppendText(text);
}
