#include "ui/about_dialog.h"

#include <QLabel>

#include "ui/document_opener.h"
#include "ui/operator_prompts.h"

// Deployment texts; a build for a maker sets its own (see docs/dialogs.md).
#ifndef KORVENT_MAKER_NOTICE
#define KORVENT_MAKER_NOTICE "KORVENT Systems"
#endif
#ifndef KORVENT_MAKER_WEB_ADDRESS
#define KORVENT_MAKER_WEB_ADDRESS "https://www.example.com/"
#endif
#ifndef KORVENT_VERSION_TEXT
#define KORVENT_VERSION_TEXT "0.0"
#endif

QString AboutDialog::MakerNotice() {
  return QStringLiteral(KORVENT_MAKER_NOTICE);
}

QString AboutDialog::MakerWebAddress() {
  return QStringLiteral(KORVENT_MAKER_WEB_ADDRESS);
}

QString AboutDialog::VersionText() {
  const QStringList parts = QStringLiteral(KORVENT_VERSION_TEXT).split(QLatin1Char('.'));
  return QStringLiteral("KORVENT Control Version ") + parts.mid(0, 2).join(QLatin1Char('.'));
}

AboutDialog::AboutDialog(OperatorPrompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts), linkLabel1_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("About KORVENT"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(360, 142);

  auto* label1 = new QLabel(VersionText(), this);
  label1->setGeometry(20, 24, 192, 24);
  auto* label2 = new QLabel(MakerNotice(), this);
  label2->setGeometry(20, 48, 160, 24);
  linkLabel1_->setGeometry(24, 72, 100, 23);
  linkLabel1_->setTextFormat(Qt::RichText);
  linkLabel1_->setText(
      QStringLiteral("<a href=\"%1\">%2</a>")
          .arg(MakerWebAddress().toHtmlEscaped(), MakerWebAddress().toHtmlEscaped()));
  linkLabel1_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  linkLabel1_->setOpenExternalLinks(false);
  // The designed width is that of a short address; a longer one gets the room it needs.
  linkLabel1_->setMinimumWidth(std::min(linkLabel1_->sizeHint().width(), 360 - 24 - 8));
  linkLabel1_->resize(std::max(100, linkLabel1_->minimumWidth()), 23);
  auto* label3 =
      new QLabel(QStringLiteral("More information available in User Manual and Internet"), this);
  label3->setGeometry(20, 104, 320, 16);

  connect(linkLabel1_, &QLabel::linkActivated, this, [this] { linkQuelmarClicked(); });
}

void AboutDialog::linkQuelmarClicked() {
  OpenWebAddress(MakerWebAddress(), prompts_, this);
}

void AboutDialog::ShowAbout(QWidget* owner, OperatorPrompts& prompts) {
  AboutDialog dialog(prompts, owner);
  // A dialog with an owner is centred on it when shown; the run is modal to the whole program.
  prompts.ExecDialog(dialog, QDialog::Rejected, VersionText());
}
