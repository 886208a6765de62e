#pragma once

#include <QString>
#include <optional>

#include "ui/clamping_spin_box.h"

class QLabel;
class QWidget;

// The duration box of a pulse row. It keeps more decimals than it shows, so that an entry such
// as 1.015 reaches the pattern, which rounds it (halves to even) as it rounds every time; the
// box then shows the value the pattern stored, with the row's own number of decimals.
class TimeBox final : public ClampingDoubleSpinBox {
  Q_OBJECT

 public:
  // Decimals kept while typing; the row's decimals are only what the box shows.
  static constexpr int ENTRY_DECIMALS = 6;

  explicit TimeBox(QWidget* parent = nullptr);

  // The decimals shown (the row's GetPulseDecimals).
  void SetShownDecimals(int decimals);
  int ShownDecimals() const { return shownDecimals_; }

  QString textFromValue(double value) const override;

 private:
  int shownDecimals_ = 2;
};

// Designed sizes of a pulse row's controls (before display scaling).
inline constexpr int PULSE_STATE_LABEL_WIDTH = 14;
inline constexpr int PULSE_TIME_BOX_WIDTH = 77;
inline constexpr int PULSE_MULTIPLIER_BOX_WIDTH = 35;
inline constexpr int PULSE_ROW_HEIGHT = 22;
// Greatest row duration multiplier.
inline constexpr int PULSE_MULTIPLIER_MAX = 1000;

// Widths of a row's duration and multiplier boxes that show the largest value of their ranges
// whole (1000000.00 µs, 1000) in the row font, never narrower than designed.
struct PulseRowWidths {
  int time = PULSE_TIME_BOX_WIDTH;
  int multiplier = PULSE_MULTIPLIER_BOX_WIDTH;
};
PulseRowWidths RowBoxWidths();
// Greatest duration a row may have (µs), the default camera rows' limit.
inline constexpr double PULSE_TIME_WIDEST = 1000000.0;

// The row's state label, "0" or "1" (any state other than 1 shows "0").
QLabel* CreateLowHiLabel(int state, QWidget* parent);
// A duration box holding time: minimum 0, no practical maximum, step 1/24 µs until the row's
// own limits are applied. A time the box cannot hold leaves it at its minimum and sets refusal
// to the reason.
TimeBox* CreateTimeBox(double time, QWidget* parent, std::optional<QString>& refusal);
// A whole-number multiplier box 1 .. 1000 holding multiplier; a multiplier out of range leaves
// it at its minimum and sets refusal to the reason.
ClampingSpinBox* CreateMultiplierBox(int multiplier, QWidget* parent,
                                     std::optional<QString>& refusal);
// The reason a box refuses value, or nothing when it can hold it.
std::optional<QString> RangeRefusal(double value, double minimum, double maximum);
