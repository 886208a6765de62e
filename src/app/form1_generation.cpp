// Form1: the generation workflow (Set/Change, Run/Stop, end of a run, control locking).

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include "app/form1.h"
#include "config/app_config.h"
#include "config/dialogs/settings_form.h"
#include "ui/operator_prompts.h"

namespace {

const QString buttonSetText_ = QStringLiteral("Set");
const QString buttonChangeText_ = QStringLiteral("Change");
const QString buttonStartText_ = QStringLiteral("Start");
const QString buttonStopText_ = QStringLiteral("Stop");
const QColor buttonStartFgColor_ = Qt::black;
const QColor buttonStartBgColor_ = QColor(0x90, 0xEE, 0x90);  // light green
const QColor buttonStopFgColor_ = Qt::white;
const QColor buttonStopBgColor_ = Qt::red;

void SetColours(QPushButton* button, const QColor& fg, const QColor& bg) {
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background-color: %2; }").arg(fg.name(), bg.name()));
}

}  // namespace

void Form1::updateButtons() {
  switch (state_) {
    case ApplicationStateChange:
      view_.buttonSet->setText(buttonSetText_);
      view_.buttonSet->setEnabled(!remoteModeEnabled_);
      view_.buttonGenerate->setText(buttonStartText_);
      view_.buttonGenerate->setEnabled(false);
      view_.buttonGenerate->setStyleSheet(view_.buttonSet->styleSheet());
      view_.checkBoxRemoteMode->setEnabled(remoteMgnAllowed_);
      break;
    case ApplicationStateSet:
      view_.buttonSet->setText(buttonChangeText_);
      view_.buttonSet->setEnabled(!remoteModeEnabled_);
      view_.buttonGenerate->setText(buttonStartText_);
      SetColours(view_.buttonGenerate, buttonStartFgColor_, buttonStartBgColor_);
      view_.buttonGenerate->setEnabled(!remoteModeEnabled_);
      view_.checkBoxRemoteMode->setEnabled(remoteModeEnabled_);
      break;
    case ApplicationStateRun:
      view_.buttonSet->setEnabled(false);
      view_.buttonGenerate->setText(buttonStopText_);
      SetColours(view_.buttonGenerate, buttonStopFgColor_, buttonStopBgColor_);
      view_.buttonGenerate->setEnabled(!remoteModeEnabled_);
      view_.toolStripStatusMessage->setText(QStringLiteral("Generating..."));
      break;
  }
}

void Form1::DisableControlsForGeneration() {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this] { DisableControlsForGeneration(); }, Qt::QueuedConnection);
    return;
  }
  for (QWidget* control :
       {static_cast<QWidget*>(view_.groupBoxTrigSync), static_cast<QWidget*>(view_.groupBoxSpeed),
        view_.panelPulsePattern, static_cast<QWidget*>(view_.groupBoxVoltages)}) {
    control->setEnabled(false);
  }
  for (QAction* item :
       {view_.menuItemIntSyncNoTrig, view_.menuItemIntSyncExtTrig, view_.menuItemExtSync,
        view_.menuItemSetNumberOfRows, view_.menuItemShowMultipliers}) {
    item->setEnabled(false);
  }
}

void Form1::EnableControlsAfterGeneration() {
  if (remoteModeEnabled_) {
    return;
  }
  for (QWidget* control : {static_cast<QWidget*>(view_.groupBoxTrigSync),
                           static_cast<QWidget*>(view_.groupBoxSpeed), view_.panelPulsePattern}) {
    control->setEnabled(true);
  }
  view_.groupBoxVoltages->setEnabled(view_.groupBoxVoltages->isVisibleTo(this));
  for (QAction* item : {view_.menuItemIntSyncNoTrig, view_.menuItemIntSyncExtTrig,
                        view_.menuItemExtSync, view_.menuItemSetNumberOfRows}) {
    item->setEnabled(true);
  }
  view_.menuItemShowMultipliers->setEnabled(view_.menuItemShowMultipliers->isVisible());
  view_.checkBoxRemoteMode->setEnabled(remoteMgnAllowed_);
}

void Form1::podControl_Done(std::int32_t /*status*/) {
  if (!uiRunning_) {
    return;
  }
  std::lock_guard monitor(monitor_);
  std::lock_guard click(monitorGenerateClick_);
  state_ = ApplicationStateSet;
  generateClickEventsDisabled_ = false;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!coolingDown_) {
          view_.toolStripStatusMessage->setText(QStringLiteral("Signal Generation Finished."));
        }
        updateButtons();
      },
      Qt::QueuedConnection);
}

void Form1::menuItemSetupSettings_Click() {
  if (state_ != ApplicationStateChange) {
    prompts_.ShowBox(
        this, OperatorPrompts::BoxKind::Warning,
        QStringLiteral("Command Not Available While Generating"),
        QStringLiteral(
            "Cannot open settings in set/run mode, please switch to change mode first!"));
    return;
  }
}
