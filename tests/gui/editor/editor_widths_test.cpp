// Every box of the window shows the largest value of its range whole and says what its number
// is. Run at a logical 144 dpi too (QT_QPA_PLATFORM=offscreen:configfile=... with a screen of
// logicalDpi 144), where the fonts are one and a half times as wide in pixels.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>

#include "editor_test_support.h"

namespace {

using EditorWidthsTest = EditorFixture;

// The visible boxes of the window, each shown at its maximum: its text fits its edit field.
void ExpectEveryVisibleBoxShowsItsMaximumWhole(Form1& form, const char* panel) {
  QApplication::processEvents();
  int checked = 0;
  for (QAbstractSpinBox* box : form.findChildren<QAbstractSpinBox*>()) {
    if (!box->isVisible()) {
      continue;
    }
    ++checked;
    SCOPED_TRACE(box->objectName().toStdString() + " in " + panel);
    auto* edit = box->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    const QSignalBlocker quiet(box);
    const QString before = edit->text();
    if (auto* whole = qobject_cast<QSpinBox*>(box)) {
      const int value = whole->value();
      whole->setValue(whole->maximum());
      EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()) + 4, edit->width())
          << edit->text().toStdString() << " in " << edit->width() << " px";
      whole->setValue(value);
    } else if (auto* decimal = qobject_cast<QDoubleSpinBox*>(box)) {
      const double value = decimal->value();
      decimal->setValue(decimal->maximum());
      EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()) + 4, edit->width())
          << edit->text().toStdString() << " in " << edit->width() << " px";
      decimal->setValue(value);
    }
    EXPECT_EQ(edit->text(), before);
    // What the number is: a tooltip with its unit or kind and its range.
    EXPECT_TRUE(box->toolTip().contains(QStringLiteral(" to "))) << box->toolTip().toStdString();
  }
  EXPECT_GT(checked, 0);
}

TEST_F(EditorWidthsTest, EveryBoxShowsItsLargestValueWholeAndSaysWhatItIs) {
  Form1& form = ShowActive();
  RecordProperty("logicalDpi", std::to_string(form.screen()->logicalDotsPerInchX()));
  const MainWindowView& v = form.View();
  v.menuItemShowMultipliers->trigger();
  v.radioButtonStopAfter->click();
  v.menuItemIntSyncExtTrig->trigger();
  ExpectEveryVisibleBoxShowsItsMaximumWhole(form, "internal sync, external trigger");
  v.menuItemExtSync->trigger();
  ExpectEveryVisibleBoxShowsItsMaximumWhole(form, "external sync");
  v.menuItemIntSyncNoTrig->trigger();
  v.radioButtonSpeedHigh->click();
  ExpectEveryVisibleBoxShowsItsMaximumWhole(form, "high speed");

  // The laser power boxes say "%", the multiplier column "×n"; the window has the icon.
  EXPECT_EQ(v.numericUpDownVoltage[0]->suffix(), QStringLiteral("%"));
  bool multiplierCaption = false;
  for (const QLabel* label : form.GetChannelPanel(0)->Header()->findChildren<QLabel*>()) {
    multiplierCaption = multiplierCaption || label->text() == QString::fromUtf8("×n");
  }
  EXPECT_TRUE(multiplierCaption);
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_FALSE(form.windowIcon().pixmap(32, 32).isNull());
}

}  // namespace
