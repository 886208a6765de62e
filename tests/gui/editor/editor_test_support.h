#pragma once

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <string>

#include "app/form1.h"
#include "form1_fixture.h"
#include "ui/channel_panel.h"
#include "ui/pulse_row_boxes.h"

// Reaches what the editor's tests set directly.
struct Form1EditorTestAccess {
  static void SetRemoteMode(Form1& form, bool on) { form.shownStatus_.remoteMode = on; }
};

// How an operator confirms an entry typed into a box.
enum class Confirm { Tab, Enter, ClickElsewhere };

inline const char* ConfirmName(Confirm confirm) {
  switch (confirm) {
    case Confirm::Tab:
      return "Tab";
    case Confirm::Enter:
      return "Enter";
    default:
      return "click elsewhere";
  }
}

// A main window on the simulated unit, shown and active so that focus and keys work as they do
// for an operator.
class EditorFixture : public Form1Fixture {
 protected:
  Form1& ShowActive() {
    // The editor's cases start from empty rows, not from the simulated unit's demo signal.
    usb_->WithUnit(0, [](SimulatedUnit& unit) { unit.SetStoredBuffer(SignalBuffer{}); });
    Form1& form = StartAndShow();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    return form;
  }

  // Tabs into box (which selects its text), types text and confirms it as an operator would.
  // elsewhere is the widget clicked for Confirm::ClickElsewhere.
  static void TypeInto(QAbstractSpinBox* box, const QString& text, Confirm confirm,
                       QWidget* elsewhere = nullptr) {
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(box, text);
    switch (confirm) {
      case Confirm::Tab:
        QTest::keyClick(box, Qt::Key_Tab);
        break;
      case Confirm::Enter:
        QTest::keyClick(box, Qt::Key_Return);
        break;
      case Confirm::ClickElsewhere:
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        break;
    }
  }

  ChannelPanel* Panel(std::uint32_t channel) { return form_->GetChannelPanel(channel); }
  TimeBox* Time(std::uint32_t channel, std::uint32_t row) {
    return Panel(channel)->TimeControl(row);
  }
  ClampingSpinBox* Multiplier(std::uint32_t channel, std::uint32_t row) {
    return Panel(channel)->MultiplierControl(row);
  }
};
