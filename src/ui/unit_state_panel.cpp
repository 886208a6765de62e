#include "ui/unit_state_panel.h"

#include <QAccessible>
#include <QString>

#include "ui/qt_text.h"
#include "workflow/session_events.h"

namespace {

// Background and text colours; each pair keeps a contrast of at least 4.5:1.
QString StyleOf(UnitStateView::Tone tone) {
  switch (tone) {
    case UnitStateView::Tone::Idle:
      return QStringLiteral("background-color: #e0e0e0; color: #202020;");
    case UnitStateView::Tone::Set:
      return QStringLiteral("background-color: #cfe3ff; color: #0b2e66;");
    case UnitStateView::Tone::Generating:
      return QStringLiteral("background-color: #b00020; color: #ffffff;");
    case UnitStateView::Tone::Cooling:
      return QStringLiteral("background-color: #ffe08a; color: #4a3300;");
    case UnitStateView::Tone::Stopping:
      return QStringLiteral("background-color: #ffc4a8; color: #4a1600;");
    case UnitStateView::Tone::Unknown:
      break;
  }
  return QStringLiteral("background-color: #5c5c5c; color: #ffffff;");
}

}  // namespace

UnitStatePanel::UnitStatePanel(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("unitStatePanel"));
  setAccessibleName(QStringLiteral("Control unit state"));
  setMargin(2);
  setTextFormat(Qt::PlainText);
  // Until the session's first snapshot: nothing is known yet.
  Show(UnitStateViewOf(SessionStatus{}, ""));
}

void UnitStatePanel::Show(const UnitStateView& view) {
  const QString text = ToQString(view.Text());
  if (text == this->text() && view.tone == tone_) {
    return;
  }
  tone_ = view.tone;
  setText(text);
  setStyleSheet(QStringLiteral("QLabel { padding: 0 6px; font-weight: bold; ") +
                StyleOf(view.tone) + QStringLiteral(" }"));
  setAccessibleDescription(text);
  // Screen readers hear the new state as the sighted operator sees it.
  QAccessibleValueChangeEvent announced(this, text);
  QAccessible::updateAccessibility(&announced);
}
