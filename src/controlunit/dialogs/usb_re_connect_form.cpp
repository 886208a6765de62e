/*
 * Offers two ways on after a USB failure and translates the dialog's integer result into a Choice.
 * Each button ends the dialog with its own code, which Ask receives from the prompts object and
 * passes to ChoiceOf.
 */
#include "controlunit/dialogs/usb_re_connect_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/operator_prompts.h"

UsbReConnectForm::UsbReConnectForm(QWidget* parent)
    : QDialog(parent),
      reconnect_(new QPushButton(QStringLiteral("Reconnect"), this)),
      ignore_(new QPushButton(QStringLiteral("Use without USB connection"), this)) {
  setWindowTitle(QStringLiteral("KORVENT Control USB error"));
  // No minimise or maximise box; Qt centres a dialog on its parent when it is shown.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* label = new QLabel(QStringLiteral("USB connection lost!"), this);
  // done() closes the dialog with this code as its result; 4 and 5 stay clear of QDialog's own
  // Rejected (0) and Accepted (1).
  connect(reconnect_, &QPushButton::clicked, this, [this] { done(RESULT_RETRY); });
  connect(ignore_, &QPushButton::clicked, this, [this] { done(RESULT_IGNORE); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(reconnect_);
  buttons->addWidget(ignore_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(buttons);
  reconnect_->setDefault(true);
  setFixedSize(sizeHint());
}

UsbReConnectForm::Choice UsbReConnectForm::ChoiceOf(int result) {
  switch (result) {
    case RESULT_RETRY:
      return Choice::Retry;
    case RESULT_IGNORE:
      return Choice::Ignore;
    // Rejected (0) from Escape lands here, and so would Accepted (1), so only an explicit click
    // can yield Retry.
    default:
      return Choice::Cancel;
  }
}

UsbReConnectForm::Choice UsbReConnectForm::Ask(QWidget* parent, OperatorPrompts& prompts) {
  UsbReConnectForm dialog(parent);
  return ChoiceOf(
      prompts.ExecDialog(dialog, RESULT_IGNORE, QStringLiteral("USB connection lost!")));
}
