#pragma once

#include <QLabel>

#include "workflow/unit_state_view.h"

// The status bar's section that shows the unit at a glance: what it does, its id and the link,
// on a background of the state's colour. The words carry everything; the colour repeats them.
// It shows what it is given (the session's snapshot, on every change); it polls nothing.
class UnitStatePanel final : public QLabel {
 public:
  explicit UnitStatePanel(QWidget* parent = nullptr);

  void Show(const UnitStateView& view);
  UnitStateView::Tone Tone() const { return tone_; }

 private:
  UnitStateView::Tone tone_ = UnitStateView::Tone::Unknown;
};
