// Form1: the "Remote Mode" box. The session switches remote mode and serves the clients; the box
// follows the session's snapshot (updateButtons ticks it exactly while remote mode is on).

#include <QCheckBox>
#include <cstdlib>

#include "app/form1.h"
#include "ui/qt_text.h"

void Form1::checkBoxRemoteMode_CheckedChanged() {
  const bool on = view_.checkBoxRemoteMode->isChecked();
  if (on == shownStatus_.remoteMode) {
    return;
  }
  commitFocusedEdit();
  // Until the session answers, the box shows what it was asked; StateChanged or
  // RemoteModeFailed then show what holds.
  view_.checkBoxRemoteMode->setEnabled(false);
  session_->RequestRemoteMode(on, pulsePattern_, *signalGenerator_);
}

void Form1::RemoteModeFailed(const std::string& reason) {
  if (closing_) {
    return;
  }
  // The box must tell the truth: remote mode is off.
  updateButtons();
  if (!reason.empty()) {
    ShowWarning("Remote Mode", reason);
  }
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
  // Nobody is there to fix the pattern the unit came with: the session serves in change mode
  // when the pattern cannot be set (a client's LOAD sets up a run from there).
  session_->RequestRemoteModeUnattended(pulsePattern_, *signalGenerator_);
}
