#include "ui/channel_panel.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

int Scaled(double value, double scale, double margin) {
  return scale == 0.0 ? static_cast<int>(value)
                      : static_cast<int>(std::ceil(value * scale + margin));
}

QLabel* Caption(const QString& text, double pointSize, int x, int width, int y, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSizeF(pointSize);
  label->setFont(font);
  label->setGeometry(x, y, width, 16);
  return label;
}

}  // namespace

ChannelPanel::ChannelPanel(std::uint32_t channelIndex, double xDpiScale, double yDpiScale,
                           QWidget* parent)
    : QFrame(parent), channelIndex_(channelIndex) {
  setObjectName(QStringLiteral("panelChannel%1").arg(channelIndex));
  resize(PULSEPATTERN_PANEL_WIDTH + 16, INITIAL_HEIGHT);
  setFixedWidth(PULSEPATTERN_PANEL_WIDTH + 16);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("panelHeader%1").arg(channelIndex));
  header_->setFixedHeight(Scaled(45, yDpiScale, -4.0));
  nameLabel_ = new QLabel(QStringLiteral("C %1").arg(channelIndex), header_);
  nameLabel_->setObjectName(QStringLiteral("labelChannel%1").arg(channelIndex));
  nameLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  nameLabel_->setMaximumSize(111, 45);
  nameLabel_->adjustSize();
  const int captionsY = Scaled(27, yDpiScale, 0.0);
  Caption(QStringLiteral("0 / 1"), 6.75, 0, Scaled(32, xDpiScale, 0.0), captionsY, header_);
  Caption(QStringLiteral("t(\u00b5s)"), 8.25, 40, Scaled(42, xDpiScale, 0.0), captionsY, header_);
  Caption(QStringLiteral(" "), 8.25, 90, Scaled(16, xDpiScale, 2.0), captionsY, header_);
  layout->addWidget(header_);

  scrollArea_ = new QScrollArea(this);
  scrollArea_->setObjectName(QStringLiteral("pulseArea%1").arg(channelIndex));
  scrollArea_->setFrameShape(QFrame::StyledPanel);
  scrollArea_->setFrameShadow(QFrame::Sunken);
  scrollArea_->setWidgetResizable(false);
  pulseArea_ = new QWidget();
  pulseArea_->setObjectName(QStringLiteral("pulseRows%1").arg(channelIndex));
  pulseArea_->setContentsMargins(6, 6, 6, 6);
  pulseArea_->resize(PULSEPATTERN_PANEL_WIDTH, 4);
  scrollArea_->setWidget(pulseArea_);
  layout->addWidget(scrollArea_, 1);

  auto* footer = new QFrame(this);
  footer->setObjectName(QStringLiteral("panelFooter%1").arg(channelIndex));
  footer->setFrameShape(QFrame::StyledPanel);
  footer->setFrameShadow(QFrame::Sunken);
  footer->setFixedHeight(26);
  footer->setAutoFillBackground(true);
  QPalette white = footer->palette();
  white.setColor(QPalette::Window, Qt::white);
  footer->setPalette(white);
  const bool unscaled = xDpiScale <= 1.0;
  auto* caption = new QLabel(QStringLiteral("F      (Hz)"), footer);
  QFont captionFont = caption->font();
  captionFont.setPointSizeF(unscaled ? 7.25 : 6.75);
  caption->setFont(captionFont);
  caption->setGeometry(
      2, 4, unscaled ? PANEL_STATS_TITLE_LABEL_WIDTH - 6 : PANEL_STATS_TITLE_LABEL_WIDTH, 18);
  auto* maxLabel = new QLabel(QStringLiteral("max"), footer);
  QFont maxFont = captionFont;
  maxFont.setPointSizeF(captionFont.pointSizeF() - 0.25);
  maxLabel->setFont(maxFont);
  maxLabel->setGeometry(10, 9, 20, 12);
  frequencyLabel_ = new QLabel(QStringLiteral("8966.6"), footer);
  frequencyLabel_->setObjectName(QStringLiteral("labelFrequency%1").arg(channelIndex));
  frequencyLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  frequencyLabel_->setGeometry(PANEL_STATS_TITLE_LABEL_WIDTH, 3,
                               PULSEPATTERN_PANEL_WIDTH - PANEL_STATS_TITLE_LABEL_WIDTH, 18);
  layout->addWidget(footer);
}
