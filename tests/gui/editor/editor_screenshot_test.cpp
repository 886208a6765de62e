// The whole window in normal and in high-speed mode: every column and box inside the window.
// With KORVENT_SCREENSHOT_DIR set, the pictures are written there (docs/ holds them).

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QPixmap>
#include <QRadioButton>

#include "editor_test_support.h"
#include "generator/pulse_generator.h"

namespace {

using EditorScreenshotTest = EditorFixture;

// A hidden widget passes unchecked, so callers can hand over all eight channel columns whatever is
// enabled.
void ExpectInside(const QWidget& window, const QWidget* widget, const char* what) {
  if (!widget->isVisible()) {
    return;
  }
  // The position is converted to the window's coordinates, as a widget's own position counts from
  // its parent. The window must be an ancestor of the widget for this.
  const QRect inWindow(widget->mapTo(&window, QPoint(0, 0)), widget->size());
  EXPECT_TRUE(window.rect().contains(inWindow))
      << what << " at " << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x"
      << inWindow.height() << " outside " << window.width() << "x" << window.height();
}

void Save(const QPixmap& picture, const char* name) {
  const QByteArray dir = qgetenv("KORVENT_SCREENSHOT_DIR");
  // Without the variable nothing is written and nothing fails. With it set, a picture that cannot
  // be saved fails the test.
  if (!dir.isEmpty()) {
    EXPECT_TRUE(picture.save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name))));
  }
}

TEST_F(EditorScreenshotTest, NormalAndHighSpeedWindowsHoldAllTheirControls) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  v.menuItemShowMultipliers->trigger();
  Form1::unifyNumOfPulseRowsVisible(4);
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  // One line of times per channel, one column per row, in µs; 999999.99 puts a nearly full-width
  // number in the picture.
  const double times[4][4] = {
      {10, 100, 10, 1.5}, {20, 2.5, 50, 1}, {5, 999999.99, 5, 2}, {30, 10, 12.25, 10}};
  for (std::uint32_t c = 0; c < 4; ++c) {
    for (std::uint32_t r = 0; r < 4; ++r) {
      pattern.SetPulseTime(c, r, times[c][r]);
    }
  }
  // Gives one row a multiplier other than 1, so that the picture shows the column in use: 10 × 100
  // µs.
  pattern.SetPulseMultiplier(0, 1, 10);
  form.SwitchPulsePattern(pattern);
  v.radioButtonStopAfter->click();
  TypeInto(v.numericUpDownInternalFrequencyHz, QStringLiteral("100"), Confirm::Tab);
  TypeInto(v.numericUpDownStopAfter, QStringLiteral("10"), Confirm::Tab);
  EXPECT_EQ(form.Generator().GetInternalRepeatFrequency(), 100.0);

  const auto check = [&](const char* name) {
    // No box focused in the picture.
    v.panelBackground->setFocus();
    // Lets pending layout and focus changes take effect before positions are read and the picture
    // is taken.
    QApplication::processEvents();
    for (std::uint32_t c = 0; c < 8; ++c) {
      ExpectInside(form, form.GetChannelPanel(c), "channel column");
    }
    for (QSpinBox* box : v.numericUpDownVoltage) {
      ExpectInside(form, box, "laser power box");
    }
    ExpectInside(form, v.groupBoxTrigSync, "Trig/Sync Settings");
    const QPixmap picture = form.grab();
    // The sizes agree only at a device pixel ratio of 1, since a pixmap counts device pixels.
    EXPECT_EQ(picture.size(), form.size());
    Save(picture, name);
  };
  check("editor-normal.png");
  v.radioButtonSpeedHigh->click();
  TypeInto(v.numericUpDownHighSpeedFreqHz, QStringLiteral("200"), Confirm::Tab);
  TypeInto(v.numericUpDownHighSpeedRepeatForTime, QStringLiteral("100"), Confirm::Tab);
  EXPECT_EQ(form.Generator().GetFrequencyHighSpeed(), 200.0);
  // The 100 typed in milliseconds is held as 0.1 seconds.
  EXPECT_DOUBLE_EQ(form.Generator().GetRepeatForHighSpeedSeconds(), 0.1);
  check("editor-high-speed.png");
}

}  // namespace
