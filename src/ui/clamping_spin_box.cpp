#include "ui/clamping_spin_box.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>
#include <optional>

namespace {

// The number the text spells in the box's locale, without prefix and suffix; nothing while the
// text is not a complete number yet.
std::optional<double> TypedNumber(const QAbstractSpinBox& box, const QString& prefix,
                                  const QString& suffix, QString text) {
  if (!prefix.isEmpty() && text.startsWith(prefix)) {
    text.remove(0, prefix.size());
  }
  if (!suffix.isEmpty() && text.endsWith(suffix)) {
    text.chop(suffix.size());
  }
  text = text.trimmed();
  text.remove(box.locale().groupSeparator());
  bool ok = false;
  const double value = box.locale().toDouble(text, &ok);
  if (!ok) {
    return std::nullopt;
  }
  return value;
}

// A number out of range is still a number the operator may be typing: keep it, the bound
// replaces it when the entry is confirmed.
template <typename Box>
QValidator::State WidenOutOfRange(const Box& box, QValidator::State state, const QString& input) {
  if (state != QValidator::Invalid) {
    return state;
  }
  const auto number = TypedNumber(box, box.prefix(), box.suffix(), input);
  if (number && (*number > box.maximum() || *number < box.minimum())) {
    return QValidator::Intermediate;
  }
  return state;
}

template <typename Box, typename Text>
void ClampOnConfirm(const Box& box, QString& input, Text textFromValue) {
  const auto number = TypedNumber(box, box.prefix(), box.suffix(), input);
  if (!number) {
    return;
  }
  if (*number > box.maximum()) {
    input = box.prefix() + textFromValue(box.maximum()) + box.suffix();
  } else if (*number < box.minimum()) {
    input = box.prefix() + textFromValue(box.minimum()) + box.suffix();
  }
}

// The width a box needs for text as Qt sizes a spin box: the text, a space and the cursor,
// then the frame and the buttons the style adds.
int WidthFor(const QAbstractSpinBox& box, const QStyleOptionSpinBox& option, const QString& text) {
  const QSize content(box.fontMetrics().horizontalAdvance(text + u' ') + 2,
                      box.fontMetrics().height());
  return box.style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, &box).width();
}

}  // namespace

ClampingSpinBox::ClampingSpinBox(QWidget* parent) : QSpinBox(parent) {
  setKeyboardTracking(false);
  setFocusPolicy(Qt::StrongFocus);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void ClampingSpinBox::SetValueQuietly(int value) {
  const QSignalBlocker quiet(this);
  setValue(value);
}

QValidator::State ClampingSpinBox::validate(QString& input, int& pos) const {
  return WidenOutOfRange(*this, QSpinBox::validate(input, pos), input);
}

void ClampingSpinBox::fixup(QString& input) const {
  QSpinBox::fixup(input);
  ClampOnConfirm(*this, input, [this](int value) { return textFromValue(value); });
}

ClampingDoubleSpinBox::ClampingDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
  setKeyboardTracking(false);
  setFocusPolicy(Qt::StrongFocus);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void ClampingDoubleSpinBox::SetValueQuietly(double value) {
  const QSignalBlocker quiet(this);
  setValue(value);
}

QValidator::State ClampingDoubleSpinBox::validate(QString& input, int& pos) const {
  return WidenOutOfRange(*this, QDoubleSpinBox::validate(input, pos), input);
}

void ClampingDoubleSpinBox::fixup(QString& input) const {
  QDoubleSpinBox::fixup(input);
  ClampOnConfirm(*this, input, [this](double value) { return textFromValue(value); });
}

void ClampingSpinBox::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    event->ignore();
    return;
  }
  QSpinBox::wheelEvent(event);
}

void ClampingDoubleSpinBox::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    event->ignore();
    return;
  }
  QDoubleSpinBox::wheelEvent(event);
}

int ClampingSpinBox::WidthForMaximum() const {
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  return WidthFor(*this, option, prefix() + textFromValue(maximum()) + suffix());
}

int ClampingDoubleSpinBox::WidthForMaximum() const {
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  return WidthFor(*this, option, prefix() + textFromValue(maximum()) + suffix());
}
