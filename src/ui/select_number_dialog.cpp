/*
 * Asks the user for one whole number. The constructor builds the text, the number box and the two
 * buttons and ties the buttons to QDialog's accept and reject; the caller runs the dialog and then
 * reads Value(). Value() gives the box's number after a Cancel too, so the dialog's result has to
 * be checked first.
 */
#include "ui/select_number_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/clamping_spin_box.h"

SelectNumberDialog::SelectNumberDialog(const QString& title, const QString& text, int minimum,
                                       int maximum, int initial, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("SelectNumberDialog"));
  setWindowTitle(title);
  setModal(true);
  setFixedSize(DIALOG_WIDTH, DIALOG_HEIGHT);

  auto* layout = new QVBoxLayout(this);
  textLabel_ = new QLabel(text, this);
  textLabel_->setWordWrap(true);
  layout->addWidget(textLabel_);
  auto* box = new ClampingSpinBox(this);
  box->setObjectName(QStringLiteral("numericUpDownNumber"));
  // Set before the value: within QSpinBox's default range of 0 to 99 an initial of 150 would end
  // up as 99.
  box->setRange(minimum, maximum);
  box->SetValueQuietly(initial);
  box->setAlignment(Qt::AlignRight);
  box->setFixedWidth(80);
  numberBox_ = box;
  layout->addWidget(numberBox_, 0, Qt::AlignHCenter);
  layout->addStretch();

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setObjectName(QStringLiteral("buttonOk"));
  okButton_->setDefault(true);
  okButton_->setAutoDefault(true);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setObjectName(QStringLiteral("buttonCancel"));
  // With auto-default on, Cancel would take Enter from OK whenever it had the focus.
  cancelButton_->setAutoDefault(false);
  buttons->addWidget(okButton_);
  buttons->addWidget(cancelButton_);
  layout->addLayout(buttons);
  // QDialog already rejects on Escape; Enter in the number box confirms the entry and then
  // reaches the default button.
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  numberBox_->setFocus();
}

int SelectNumberDialog::Value() const {
  return numberBox_->value();
}
