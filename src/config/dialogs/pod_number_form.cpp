/*
 * Runs the modal question for the pod number and stores a valid answer. Ask builds the dialog, the
 * OK handler checks and converts the text, and a usable number goes both to the static podNumber_
 * and to the configuration. Since OK closes the dialog even after a bad entry, accepted_ carries
 * the real outcome back to Ask.
 */
#include "config/dialogs/pod_number_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/app_config.h"
#include "config/entry_checks.h"
#include "pattern/number_format.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"

std::uint32_t PodNumberForm::podNumber_ = 0;

PodNumberForm::PodNumberForm(AppConfig& config, QWidget* parent)
    : QDialog(parent), config_(config), textBoxPodNumber_(new QLineEdit(this)) {
  setWindowTitle(QStringLiteral("Pod Number Needed"));
  // No control box: the operator answers with OK or Cancel (Escape still cancels).
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(292, 142);

  auto* label = new QLabel(QStringLiteral("Please specify the pod number to use:"), this);
  label->setGeometry(24, 24, 248, 16);
  textBoxPodNumber_->setGeometry(24, 48, 248, 20);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(192, 72, 75, 23);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(192, 104, 75, 23);

  // The handler must run before accept, so that accepted_ is settled when ExecDialog returns to
  // Ask.
  connect(ok, &QPushButton::clicked, this, [this] {
    buttonOK_Click();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  textBoxPodNumber_->setFocus();
}

void PodNumberForm::buttonOK_Click() {
  const std::string text = ToStdString(textBoxPodNumber_->text());
  if (text.empty() || !IsPositiveNumber(text)) {
    textBoxPodNumber_->clear();
    textBoxPodNumber_->setFocus();
    return;
  }
  const std::optional<std::uint32_t> number = NumberFormat::ParseUInt32(text);
  if (!number) {
    return;  // passes the check but is a fraction or out of range: ignored
  }
  podNumber_ = *number;
  accepted_ = true;
  config_.SetPodNumber(*number);
}

std::optional<std::uint32_t> PodNumberForm::Ask(QWidget* parent, AppConfig& config,
                                                OperatorPrompts& prompts) {
  PodNumberForm dialog(config, parent);
  const int result = prompts.ExecDialog(dialog, QDialog::Rejected,
                                        QStringLiteral("Please specify the pod number to use:"));
  // Both tests are needed: OK on "abc" also ends as Accepted, and podNumber_ could still hold the
  // number from an earlier dialog.
  if (result != QDialog::Accepted || !dialog.accepted_) {
    return std::nullopt;
  }
  return podNumber_;
}
