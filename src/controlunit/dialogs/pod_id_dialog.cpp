/*
 * Shows the unit's current id and sends it a new one. The constructor reads the id from the pod
 * once and wires the two buttons to their handlers, each followed by the call that closes the
 * dialog. The save handler parses the text, records the number in the process-wide podNumber_,
 * sends it and turns the result code or exception into a message box.
 */
#include "controlunit/dialogs/pod_id_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "config/entry_checks.h"
#include "controlunit/pod.h"
#include "logging/window/debug_form.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"

std::uint32_t PodIdDialog::podNumber_ = 0;

PodIdDialog::PodIdDialog(Pod& pod, OperatorPrompts& prompts, QWidget* parent)
    : QDialog(parent),
      pod_(pod),
      prompts_(prompts),
      labelCurrentId_(new QLabel(this)),
      textBoxNewId_(new QLineEdit(this)) {
  setWindowTitle(QStringLiteral("Change Pod ID"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  // The id travels as an unsigned number but is read back as a signed one, so an id of 2^31 or
  // more shows as negative. The read's result code is not examined: a failed read shows -1.
  std::int32_t currentId = -1;
  // If this throws, the QDialog base is still destroyed and deletes the child widgets made so far,
  // so nothing leaks.
  pod_.GetPodIdMx(currentId);
  labelCurrentId_->setText(QString::number(currentId));

  auto* save = new QPushButton(QStringLiteral("Save"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  save->setDefault(true);
  connect(save, &QPushButton::clicked, this, [this] {
    // The handler returns nothing, so accept() follows a refused entry just as it follows a stored
    // one.
    buttonSave_Click();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    buttonCancel_Click();
    reject();
  });

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Current Pod ID:"), this), 0, 0);
  grid->addWidget(labelCurrentId_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("New Pod ID:"), this), 1, 0);
  grid->addWidget(textBoxNewId_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 2, 0, 1, 2);
  textBoxNewId_->setFocus();
  setFixedSize(sizeHint());
}

void PodIdDialog::buttonSave_Click() {
  const QString text = textBoxNewId_->text();
  // An empty box ends the handler without a message, and nothing is sent.
  if (text.isEmpty()) {
    textBoxNewId_->clear();
    textBoxNewId_->setFocus();
    return;
  }
  const QString failedTitle = QStringLiteral("Error while setting pod id.");
  try {
    const std::optional<std::uint32_t> id = ParsePodIdText(ToStdString(text));
    // Text that does not parse leaves podNumber_ at its earlier value and never reaches the unit.
    if (!id) {
      prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning, failedTitle,
                       QStringLiteral("Invalid pod number!"));
      return;
    }
    // Stored before the send, so podNumber_ keeps this number even when the unit answers with an
    // error or the send throws.
    podNumber_ = *id;
    const std::int32_t result = pod_.SetPodIdMx(podNumber_);
    if (result == POD_ACK) {
      prompts_.ShowBox(this, OperatorPrompts::BoxKind::Information, QStringLiteral("Pod id set."),
                       QStringLiteral("Pod id set to: %1").arg(podNumber_));
      return;
    }
    // One text serves both the debug window and the box, so the error number the operator sees can
    // be matched to the log.
    const std::string message = "Error while setting pod id! Error no: " + std::to_string(result);
    DebugForm::AppendText(message);
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning, failedTitle, ToQString(message));
  } catch (const FTDIException& ex) {
    pod_.usbConnectionLostEventExceptionFilter(ex);
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning, QStringLiteral("Critical USB Error"),
                     ToQString(ex.Message()));
  } catch (const std::exception&) {
    // Whatever else fails while sending, the operator is told the entry did not take.
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning, failedTitle,
                     QStringLiteral("Invalid pod number!"));
  }
}

void PodIdDialog::buttonCancel_Click() {
  textBoxNewId_->clear();
}
