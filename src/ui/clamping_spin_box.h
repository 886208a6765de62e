#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>

// Spin boxes that take a typed number above their maximum (or below their minimum) and bring it
// to the bound when the entry is confirmed, as operators expect of a numeric box. Qt's own boxes
// refuse the keystroke instead, so typing 1500 into a box with maximum 1000 would leave 150,
// a silently different number.
//
// Both report committed changes only: keyboard tracking is off, so valueChanged comes once per
// step (arrow keys, Page Up/Down, the buttons, the wheel) and once per typed entry confirmed by
// Enter or by leaving the box. SetValueQuietly fills the box from the program without
// reporting.
//
// The wheel steps a box only while it has the focus (strong focus policy): a wheel turned over
// a box on the way down the window scrolls the view instead of changing and storing a value.
class ClampingSpinBox : public QSpinBox {
  Q_OBJECT

 public:
  explicit ClampingSpinBox(QWidget* parent = nullptr);

  // Shows value (brought into the range) without emitting valueChanged.
  void SetValueQuietly(int value);
  // The width that shows the maximum of the range whole, with prefix, suffix and buttons, in
  // the box's font and style.
  int WidthForMaximum() const;

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  void wheelEvent(QWheelEvent* event) override;
};

class ClampingDoubleSpinBox : public QDoubleSpinBox {
  Q_OBJECT

 public:
  explicit ClampingDoubleSpinBox(QWidget* parent = nullptr);

  // Shows value (brought into the range) without emitting valueChanged.
  void SetValueQuietly(double value);
  // The width that shows the maximum of the range whole, with prefix, suffix and buttons, in
  // the box's font and style.
  int WidthForMaximum() const;

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  void wheelEvent(QWheelEvent* event) override;
};
