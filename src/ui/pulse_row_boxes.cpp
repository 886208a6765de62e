/*
 * Builds the controls of one pulse row: state label, duration box and multiplier box. The two box
 * factories set font, width and range, check the caller's value with RangeRefusal, put that value
 * or the minimum in the box and hand the reason back through refusal. Their widths come from
 * RowBoxWidths, which measures throwaway boxes on its first call, so a QApplication must exist by
 * then.
 */
#include "ui/pulse_row_boxes.h"

#include <QFont>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "pattern/constants.h"

namespace {

QFont RowFont() {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(9.75);
  return font;
}

}  // namespace

PulseRowWidths RowBoxWidths() {
  // Measured once: the row font does not change while the program runs.
  static const PulseRowWidths widths = [] {
    TimeBox time;
    time.setFont(RowFont());
    time.setRange(0.0, PULSE_TIME_WIDEST);
    ClampingSpinBox multiplier;
    multiplier.setFont(RowFont());
    // Font, buttons and range are set as in CreateMultiplierBox, so that the width fits the box
    // the row really gets.
    multiplier.setButtonSymbols(QAbstractSpinBox::NoButtons);
    multiplier.setRange(1, PULSE_MULTIPLIER_MAX);
    return PulseRowWidths{std::max(PULSE_TIME_BOX_WIDTH, time.WidthForMaximum()),
                          std::max(PULSE_MULTIPLIER_BOX_WIDTH, multiplier.WidthForMaximum())};
  }();
  return widths;
}

TimeBox::TimeBox(QWidget* parent) : ClampingDoubleSpinBox(parent) {
  setDecimals(ENTRY_DECIMALS);
}

void TimeBox::SetShownDecimals(int decimals) {
  shownDecimals_ = std::max(0, std::min(decimals, ENTRY_DECIMALS));
  // Re-render the current value with the new number of decimals.
  SetValueQuietly(value());
}

QString TimeBox::textFromValue(double value) const {
  QString text = locale().toString(value, 'f', shownDecimals_);
  // QLocale groups the digits: in an English locale 1000000 with two decimals arrives as
  // 1,000,000.00 and leaves as 1000000.00 unless separators are switched on.
  if (!isGroupSeparatorShown()) {
    text.remove(locale().groupSeparator());
  }
  return text;
}

std::optional<QString> RangeRefusal(double value, double minimum, double maximum) {
  // A NaN compares false with both limits and would pass, hence its own test. The limits
  // themselves are accepted.
  if (std::isnan(value) || value < minimum || value > maximum) {
    return QStringLiteral("Value of '%1' is not valid: it should be between %2 and %3.")
        .arg(value)
        .arg(minimum)
        .arg(maximum);
  }
  return std::nullopt;
}

QLabel* CreateLowHiLabel(int state, QWidget* parent) {
  auto* label = new QLabel(state == 1 ? QStringLiteral("1") : QStringLiteral("0"), parent);
  label->resize(PULSE_STATE_LABEL_WIDTH, PULSE_ROW_HEIGHT);
  return label;
}

TimeBox* CreateTimeBox(double time, QWidget* parent, std::optional<QString>& refusal) {
  auto* box = new TimeBox(parent);
  box->setFont(RowFont());
  box->setAlignment(Qt::AlignRight);
  box->resize(RowBoxWidths().time, PULSE_ROW_HEIGHT);
  box->setRange(0.0, SPIN_BOX_MAX_VALUE / 10.0);
  box->setSingleStep(1.0 / 24.0);
  refusal = RangeRefusal(time, box->minimum(), box->maximum());
  box->SetValueQuietly(refusal ? box->minimum() : time);
  return box;
}

ClampingSpinBox* CreateMultiplierBox(int multiplier, QWidget* parent,
                                     std::optional<QString>& refusal) {
  auto* box = new ClampingSpinBox(parent);
  box->setFont(RowFont());
  box->setAlignment(Qt::AlignRight);
  box->resize(RowBoxWidths().multiplier, PULSE_ROW_HEIGHT);
  // Arrow buttons would leave a 35 pixel box room for one digit; the arrow keys, Page Up/Down
  // and the wheel still step it.
  box->setButtonSymbols(QAbstractSpinBox::NoButtons);
  box->setRange(1, PULSE_MULTIPLIER_MAX);
  // Assigned on success too, which clears a reason left by an earlier call. A multiplier of 0
  // leaves the box at 1 and gives "Value of '0' is not valid: it should be between 1 and 1000."
  refusal = RangeRefusal(multiplier, box->minimum(), box->maximum());
  box->SetValueQuietly(refusal ? box->minimum() : multiplier);
  return box;
}
