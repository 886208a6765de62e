/*
 * Builds one column of fixed-position widgets and keeps their geometry consistent. The constructor
 * stacks header, scroll area and footer in a layout, but places everything inside them by hand.
 * AppendRow then adds a label and two boxes per row, stored at the same index in three parallel
 * vectors, and forwards box changes as signals that carry the box. Receivers turn a box back into
 * its row with the RowOf methods. Width and height are set separately, and each setter keeps the
 * other dimension of the pulse area.
 */
#include "ui/channel_panel.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "config/installation.h"
#include "ui/pulse_row_boxes.h"
#include "ui/qt_text.h"

namespace {

// Converts a designed length to pixels, rounding up so that scaled text is not cut. A scale of 0
// means no scaling: the margin is then ignored too. For example, 45 with margin -4 gives 41 at
// scale 1, 64 at scale 1.5 (63.5 rounded up) and 45 at scale 0.
int Scaled(double value, double scale, double margin) {
  return scale == 0.0 ? static_cast<int>(value)
                      : static_cast<int>(std::ceil(value * scale + margin));
}

// The parent owns the returned label. Note the argument order: x and width come before y.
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
  // A click on the column (outside a box) takes the focus, which confirms an entry in progress.
  setFocusPolicy(Qt::ClickFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The header has no layout of its own, so its labels stay where they are put until
  // SetColumnWidth moves the name.
  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("panelHeader%1").arg(channelIndex));
  header_->setFixedHeight(Scaled(45, yDpiScale, -4.0));
  nameLabel_ = new QLabel(ToQString(UnnamedChannelName(channelIndex)), header_);
  nameLabel_->setObjectName(QStringLiteral("labelChannel%1").arg(channelIndex));
  nameLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  nameLabel_->setMaximumSize(111, 45);
  nameLabel_->adjustSize();
  const int captionsY = Scaled(27, yDpiScale, 0.0);
  Caption(QStringLiteral("0 / 1"), 6.75, 0, Scaled(32, xDpiScale, 0.0), captionsY, header_);
  // The captions stand over their boxes, which are as wide as their largest values need.
  const PulseRowWidths widths = RowBoxWidths();
  // Extra width of the time box over its designed width. The time caption moves by half of it to
  // stay centred over the box, the multiplier caption by all of it: with 10 extra pixels they
  // start at 45 and 100 instead of 40 and 90.
  const int widened = widths.time - PULSE_TIME_BOX_WIDTH;
  Caption(QStringLiteral("t(\u00b5s)"), 8.25, 40 + widened / 2, Scaled(42, xDpiScale, 0.0),
          captionsY, header_);
  // The multiplier column: the row lasts t × n.
  multiplierCaption_ = Caption(QStringLiteral("\u00d7n"), 8.25, 90 + widened,
                               Scaled(16, xDpiScale, 2.0), captionsY, header_);
  layout->addWidget(header_);

  scrollArea_ = new QScrollArea(this);
  scrollArea_->setObjectName(QStringLiteral("pulseArea%1").arg(channelIndex));
  scrollArea_->setFrameShape(QFrame::StyledPanel);
  scrollArea_->setFrameShadow(QFrame::Sunken);
  // The pulse area keeps the size given to it by SetColumnWidth and SetPulseAreaHeight; a
  // resizable one would be stretched by the scroll area.
  scrollArea_->setWidgetResizable(false);
  // Created without a parent because setWidget below hands its ownership to the scroll area.
  pulseArea_ = new QWidget();
  pulseArea_->setObjectName(QStringLiteral("pulseRows%1").arg(channelIndex));
  pulseArea_->setContentsMargins(6, 6, 6, 6);
  pulseArea_->resize(PULSEPATTERN_PANEL_WIDTH, 4);
  scrollArea_->setWidget(pulseArea_);
  layout->addWidget(scrollArea_, 1);

  auto* footer = new QFrame(this);
  footer_ = footer;
  footer->setObjectName(QStringLiteral("panelFooter%1").arg(channelIndex));
  footer->setFrameShape(QFrame::StyledPanel);
  footer->setFrameShadow(QFrame::Sunken);
  footer->setFixedHeight(26);
  // Without this the white window colour set below would not be painted, as a child widget
  // otherwise shows its parent's background.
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
  // Smaller and lower than the caption, this sits in the gap left by the spaces after the F and
  // reads as its subscript.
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
  // Clear of the footer's sunken border on the right.
  frequencyLabel_->setContentsMargins(0, 0, 4, 0);
  layout->addWidget(footer);
}

// Rewrites the names of all rows, counting them from 1. It indexes the three vectors together, so
// they must have equal lengths when it is called. The state text is read at that moment: a label
// changed later leaves the old description in place until the next call.
void ChannelPanel::NameForAccessibility() {
  const QString channel = nameLabel_->text();
  scrollArea_->setAccessibleName(channel + QStringLiteral(", pulse rows"));
  for (std::size_t row = 0; row < timeControls_.size(); ++row) {
    const QString prefix = QStringLiteral("%1, row %2, ").arg(channel).arg(row + 1);
    const QString state = pulseControls_[row]->text();
    timeControls_[row]->setAccessibleName(prefix + QStringLiteral("time in \u00b5s"));
    timeControls_[row]->setAccessibleDescription(
        QStringLiteral("How long the output stays %1 in this row").arg(state));
    multiplierControls_[row]->setAccessibleName(prefix + QStringLiteral("multiplier"));
    multiplierControls_[row]->setAccessibleDescription(
        QStringLiteral("The row's time is multiplied by this number"));
  }
}

void ChannelPanel::AppendRow(int state, double time, int multiplier,
                             std::vector<QString>& refusals) {
  // Taken before the vectors grow, so it is the new row's index: row 0 sits at y = 4, and each
  // further row PULSE_ROW_HEIGHT lower.
  const auto row = static_cast<int>(timeControls_.size());
  const int x0 = 2;
  const int y = 4 + PULSE_ROW_HEIGHT * row;
  QLabel* label = CreateLowHiLabel(state, pulseArea_);
  label->move(x0, y + 4);
  std::optional<QString> refusal;
  TimeBox* timeBox = CreateTimeBox(time, pulseArea_, refusal);
  // A refusal is reported but does not stop the row: the box is still placed and stored, which
  // keeps the three vectors in step.
  if (refusal) {
    refusals.push_back(QStringLiteral("Exception creating TimeBox %1 %2").arg(time).arg(*refusal));
  }
  timeBox->move(x0 + label->width(), y);
  ClampingSpinBox* multiplierBox = CreateMultiplierBox(multiplier, pulseArea_, refusal);
  if (refusal) {
    refusals.push_back(
        QStringLiteral("Exception creating MultiplierBox %1 %2").arg(multiplier).arg(*refusal));
  }
  multiplierBox->move(timeBox->x() + timeBox->width(), y);
  pulseControls_.push_back(label);
  timeControls_.push_back(timeBox);
  multiplierControls_.push_back(multiplierBox);
  // Must follow all three push_backs, since it reads every vector up to the new row.
  NameForAccessibility();
  // Connected after the box has been created with its value, so that filling it is not reported as
  // an edit.
  connect(timeBox, &QDoubleSpinBox::valueChanged, this,
          [this, timeBox] { Q_EMIT timeEdited(timeBox); });
  connect(multiplierBox, &QSpinBox::valueChanged, this,
          [this, multiplierBox] { Q_EMIT multiplierEdited(multiplierBox); });
}

// Compares pointers only, so any widget may be passed, null included; it is not dereferenced.
int ChannelPanel::RowOfTimeControl(const QWidget* box) const {
  const auto at = std::find(timeControls_.begin(), timeControls_.end(), box);
  return at == timeControls_.end() ? -1 : static_cast<int>(at - timeControls_.begin());
}

int ChannelPanel::RowOfMultiplierControl(const QWidget* box) const {
  const auto at = std::find(multiplierControls_.begin(), multiplierControls_.end(), box);
  return at == multiplierControls_.end() ? -1 : static_cast<int>(at - multiplierControls_.begin());
}

// The row is not range-checked and must be below RowCount(). The result is in pulse area
// coordinates, the same measure SetPulseAreaHeight takes.
int ChannelPanel::RowBottom(std::uint32_t row) const {
  // The box's outer margin below it, as the designed layout leaves between rows.
  constexpr int BOTTOM_MARGIN = 3;
  const TimeBox* box = timeControls_[row];
  return box->y() + box->height() + BOTTOM_MARGIN;
}

void ChannelPanel::SetColumnWidth(int width) {
  setFixedWidth(width);
  header_->setFixedWidth(width);
  // The name may have changed since the last call, so the label is fitted to its text before it is
  // centred. In a column of 151 a label of 111 starts at x = 20; one wider than the column starts
  // at 0 rather than at a negative position.
  nameLabel_->adjustSize();
  nameLabel_->move(std::max(width - nameLabel_->width(), 0) / 2, 0);
  // The multiplier column's caption only while the column has room for its boxes.
  const PulseRowWidths boxes = RowBoxWidths();
  // The leading 2 is the left offset at which AppendRow places a row.
  multiplierCaption_->setVisible(width >=
                                 2 + PULSE_STATE_LABEL_WIDTH + boxes.time + boxes.multiplier);
  // The frame takes its width on both sides, so the rows get the column less twice that width.
  const int frame = 2 * scrollArea_->frameWidth();
  pulseArea_->resize(std::max(width - frame, 0), pulseArea_->height());
  // The value keeps its left edge and takes the rest of the column, which keeps its right-aligned
  // text at the right border.
  frequencyLabel_->resize(std::max(width - frequencyLabel_->x(), 0), frequencyLabel_->height());
}

// A negative height counts as 0, which leaves header, frame and footer. With a header of 41, rows
// of 100, a frame of 2 in total and the footer of 26, the panel becomes 169 high.
void ChannelPanel::SetPulseAreaHeight(int requiredHeight) {
  const int frame = 2 * scrollArea_->frameWidth();
  const int height = std::max(requiredHeight, 0);
  pulseArea_->resize(std::max(width() - frame, 0), height);
  // The frame is added back so that the viewport inside it is as high as the rows and they need no
  // vertical scrolling.
  scrollArea_->setFixedHeight(height + frame);
  setFixedHeight(header_->height() + height + frame + footer_->height());
}
