// Form1: what the window shows of the session's poller and link recovery: a set-up read back from
// the unit or loaded for a client, a lost link and the reconnect question.

#include <QLabel>

#include "app/form1.h"
#include "controlunit/dialogs/usb_re_connect_form.h"
#include "generator/pulse_generator.h"
#include "ui/operator_prompts.h"

void Form1::SetUpAdopted(const SessionSetUp& setUp, bool fromClient) {
  if (closing_) {
    return;
  }
  // The session's set-up replaces the editor's: what the unit holds, or the client's file.
  *signalGenerator_ = *setUp.generator;
  AdoptForeignPattern(setUp.pattern);
  if (fromClient) {
    UpdateGenerationControls();
    SyncAndUpdateTrigSyncSettingPanel();
    SwitchPulsePattern(pulsePattern_);
    return;
  }
  SyncUiWithPulsePatternImpl(pulsePattern_);
}

void Form1::AdoptForeignPattern(PulsePattern pattern) {
  MakePattern(std::move(pattern));
  currentFile_.reset();
}

void Form1::SyncUiWithPulsePatternImpl(const PulsePattern& pattern) {
  SwitchPulsePattern(pattern);
  UpdateGenerationControls();
  SyncAndUpdateTrigSyncSettingPanel();
  UpdateAllChannelTimesAndFrequencies();
  updateButtons();
  update();
}

void Form1::LinkLost() {
  if (!closing_) {
    view_.toolStripStatusMessage->setText(QStringLiteral("USB connection lost..."));
  }
}

ISessionQuestions::ReconnectChoice Form1::AskReconnect() {
  if (closing_) {
    return ReconnectChoice::GiveUp;
  }
  view_.toolStripStatusMessage->setText(QStringLiteral("USB connection lost..."));
  return UsbReConnectForm::Ask(this, prompts_) == UsbReConnectForm::Choice::Retry
             ? ReconnectChoice::Retry
             : ReconnectChoice::GiveUp;
}
