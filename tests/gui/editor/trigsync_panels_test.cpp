// The speed, trigger and sync panels: the six layouts, the option and value handlers, filling
// from the generator.

#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <functional>

#include "editor_test_support.h"
#include "generator/pulse_generator.h"
#include "logging/window/debug_form.h"

namespace {

// Drives the shown window through its own controls and compares two sides, the PulseGenerator and
// the widgets, so a handler that updates just one of them fails. Clicks, menu triggers and typed
// text must reach the generator. In the other direction, values set on the generator must reach
// the boxes after UpdateGenerationControls, followed by SyncAndUpdateTrigSyncSettingPanel where
// the checked menu item or the row layout matters. ShownRows reduces the table to row numbers for
// the layout checks. The message window's text accumulates, so its lines are counted before and
// after a fill.
int MessageLinesWith(const QString& marker) {
  return static_cast<int>(DebugForm::GetInstance()->Text().count(marker));
}

using TrigSyncPanelsTest = EditorFixture;

// Rows of the trigger/sync table that are shown: designed height and visible controls.
std::vector<int> ShownRows(const Form1& form) {
  QGridLayout* table = form.View().tableLayoutTrigSync;
  std::vector<int> rows;
  for (int row = 0; row < table->rowCount(); ++row) {
    int controls = 0;
    int visible = 0;
    for (int i = 0; i < table->count(); ++i) {
      int r = 0, c = 0, rs = 0, cs = 0;
      table->getItemPosition(i, &r, &c, &rs, &cs);
      // An item counts in the row it starts in, even if it spans more. Nested layouts and spacers
      // have no widget and are skipped.
      if (r == row && table->itemAt(i)->widget() != nullptr) {
        ++controls;
        // Visibility is asked relative to the table's parent, so hiding something further up does
        // not change the count.
        visible += table->itemAt(i)->widget()->isVisibleTo(table->parentWidget()) ? 1 : 0;
      }
    }
    const bool high = table->rowMinimumHeight(row) > 0;
    // A row is all on or all off: with 3 controls, a high row needs 3 visible and a collapsed row
    // 0. A half-hidden row is reported here, yet the scan goes on and still returns its list.
    EXPECT_EQ(visible, high ? controls : 0) << "row " << row;
    if (high) {
      rows.push_back(row);
    }
  }
  return rows;
}

// One combination of settings with the layout it must give. The rows are ascending because
// ShownRows collects them from the top, and the continuous flag has no effect in a high-speed
// case.
struct LayoutCase {
  bool high;
  int item;  // 0, 1, 2: the Trig/Sync items in menu order
  bool continuous;
  const char* description;
  std::vector<int> rows;
};

// The cases share one window and run in order, so each layout is reached from the one before. A
// row that the previous case showed and this one does not must be hidden again.
TEST_F(TrigSyncPanelsTest, EachCombinationShowsItsRows) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  QAction* items[] = {v.menuItemIntSyncNoTrig, v.menuItemIntSyncExtTrig, v.menuItemExtSync};
  const LayoutCase cases[] = {
      {false, 0, false, "Internal sync, no external trig", {0, 2, 4, 6}},
      {false, 0, true, "Internal sync, no external trig", {0, 2, 4}},
      {false, 1, false, "Internal sync, external trig", {0, 1, 2, 3, 4, 6}},
      {false, 1, true, "Internal sync, external trig", {0, 1, 2, 3, 4}},
      {false, 2, false, "External sync", {0, 1, 2, 3, 7}},
      {false, 2, true, "External sync", {0, 1, 2, 3}},
      {true, 0, false, "Internal sync, no external trig", {0, 5, 8}},
      {true, 1, false, "Internal sync, external trig", {0, 1, 3, 5, 8}},
      {true, 2, false, "External sync", {0, 1, 3}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::string(c.description) + (c.high ? " high" : " normal") +
                 (c.continuous ? " continuous" : " stop after"));
    (c.high ? v.radioButtonSpeedHigh : v.radioButtonSpeedNormal)->click();
    // High-speed cases leave the repeat options alone, so they start from the continuous choice
    // clicked in the sixth case.
    if (!c.high) {
      (c.continuous ? v.radioButtonRepeatContinuous : v.radioButtonStopAfter)->click();
    }
    items[c.item]->trigger();
    EXPECT_EQ(v.labelSelectedTrigger->text(), QString::fromLatin1(c.description));
    EXPECT_EQ(ShownRows(form), c.rows);
    // The three items act as one exclusive choice: triggering one must also uncheck the other two.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(items[i]->isChecked(), i == c.item) << "item " << i;
    }
  }
}

// One window is walked through the settings step by step. Each block relies on the speed, edge and
// repeat choice left by the block before, so the steps cannot be reordered freely.
TEST_F(TrigSyncPanelsTest, MenuItemsAndOptionsWriteTheGenerator) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  PulseGenerator& g = form.Generator();

  v.radioButtonStopAfter->click();
  v.menuItemIntSyncNoTrig->trigger();
  EXPECT_EQ(g.GetTriggerMode(), TriggerModeInternal);
  EXPECT_EQ(g.GetExtTriggerType(), ExtTriggerTypeNone);
  EXPECT_EQ(g.GetIntTriggerMode(), IntTriggerModeRepeat);
  // The repeat option acts at once, without triggering the menu item again: the internal mode goes
  // from Repeat to Infinite.
  v.radioButtonRepeatContinuous->click();
  EXPECT_EQ(g.GetIntTriggerMode(), IntTriggerModeInfinite);

  v.menuItemIntSyncExtTrig->trigger();
  EXPECT_EQ(g.GetTriggerMode(), TriggerModeExternal);
  EXPECT_EQ(g.GetExtTriggerMode(), ExtTriggerModeInternalSettings);
  EXPECT_EQ(g.GetExtTriggerType(), ExtTriggerTypeRisingEdge);
  v.radioButtonEdgeFalling->click();
  EXPECT_EQ(g.GetExtTriggerType(), ExtTriggerTypeFallingEdge);

  // Stop-after is chosen before external sync so that Repeat is expected below; the continuous
  // option is still selected from the first block.
  v.radioButtonStopAfter->click();
  v.menuItemExtSync->trigger();
  EXPECT_EQ(g.GetExtTriggerMode(), ExtTriggerModeRepeat);
  // The falling edge clicked under the previous menu item must survive the change to external
  // sync.
  EXPECT_EQ(g.GetExtTriggerType(), ExtTriggerTypeFallingEdge);

  // High speed in external sync: infinite whatever the repeat options, no high-speed frequency.
  v.radioButtonSpeedHigh->click();
  EXPECT_EQ(g.GetSpeedMode(), SpeedModeHigh);
  v.menuItemExtSync->trigger();
  // Stop-after is still selected, so the Infinite mode checked next comes from the high speed and
  // not from the repeat option.
  EXPECT_TRUE(v.radioButtonStopAfter->isChecked());
  EXPECT_EQ(g.GetExtTriggerMode(), ExtTriggerModeInfinite);
  EXPECT_FALSE(g.GetFrequencyHighSpeedEnabled());

  // High speed with internal sync: the high-speed frequency is on; back to normal: off.
  v.menuItemIntSyncNoTrig->trigger();
  // Speed was not clicked again, so the change of sync alone must switch the high-speed frequency
  // on.
  EXPECT_TRUE(g.GetFrequencyHighSpeedEnabled());
  EXPECT_EQ(ShownRows(form), (std::vector<int>{0, 5, 8}));
  v.radioButtonSpeedNormal->click();
  EXPECT_EQ(g.GetSpeedMode(), SpeedModeNormal);
  EXPECT_FALSE(g.GetFrequencyHighSpeedEnabled());
}

// Expected values come from ValidateRepeatFreq itself. The test therefore proves that the handler
// passes the right direction and stores the result on both sides, not that the rounding is right.
TEST_F(TrigSyncPanelsTest, TypedFrequencyMovesInTheDirectionOfTheChange) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  struct Case {
    std::int32_t shown;
    std::int32_t typed;
    PulseGenerator::Going going;
  } cases[] = {
      {499999, 500000, PulseGenerator::UP},
      {500000, 499999, PulseGenerator::DOWN},
      {2, 3, PulseGenerator::UP},
      {2, 1, PulseGenerator::DOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shown) + " -> " + std::to_string(c.typed));
    form.Generator().SetInternalRepeatFreq(c.shown);
    form.UpdateGenerationControls();
    // The direction follows from typed against shown, so the box must start at exactly this value;
    // otherwise the case would test another change.
    ASSERT_EQ(v.numericUpDownInternalFrequencyHz->value(), c.shown);
    const std::int32_t want = PulseGenerator::ValidateRepeatFreq(c.typed, c.shown, c.going);
    // The cases around 2 are left out, as nothing here requires their result to differ from the
    // one without a direction.
    if (c.shown > 1000) {
      // These cases tell the directions apart: without one the value would differ.
      EXPECT_NE(want, PulseGenerator::ValidateRepeatFreq(c.typed, c.shown, PulseGenerator::NONE));
    }
    TypeInto(v.numericUpDownInternalFrequencyHz, QString::number(c.typed), Confirm::Tab);
    EXPECT_EQ(form.Generator().GetInternalRepeatFrequency(), want);
    EXPECT_EQ(v.numericUpDownInternalFrequencyHz->value(), want);
  }

  // The high-speed box goes the same way and is refilled from the generator.
  v.radioButtonSpeedHigh->click();
  form.Generator().SetFrequencyHighSpeed(500000);
  // Setting the generator does not by itself fill the box. This makes 500000 the shown value, so
  // typing 499999 counts as a step down.
  form.UpdateHighSpeedFreq();
  TypeInto(v.numericUpDownHighSpeedFreqHz, QStringLiteral("499999"), Confirm::Enter);
  const std::int32_t want =
      PulseGenerator::ValidateRepeatFreq(499999, 500000, PulseGenerator::DOWN);
  EXPECT_EQ(form.Generator().GetFrequencyHighSpeed(), want);
  EXPECT_EQ(v.numericUpDownHighSpeedFreqHz->value(), want);
  // An arrow step from the shown value.
  v.numericUpDownHighSpeedFreqHz->setFocus();
  QTest::keyClick(v.numericUpDownHighSpeedFreqHz, Qt::Key_Up);
  // The arrow adds 1 to the shown value, and the sum then goes through the same upward validation
  // as a typed one.
  EXPECT_EQ(form.Generator().GetFrequencyHighSpeed(),
            PulseGenerator::ValidateRepeatFreq(want + 1, want, PulseGenerator::UP));
}

TEST_F(TrigSyncPanelsTest, FillingFromTheGenerator) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  PulseGenerator& g = form.Generator();
  // Zero lies below the box's minimum of 1. The fill must raise it in the generator too, not just
  // on the screen.
  g.SetExtContStopAfter(0);
  g.SetTriggerDelayUs(3.25);
  // The generator keeps seconds and the box shows milliseconds, so 0.5 must appear as 500.
  g.SetRepeatForHighSpeedSeconds(0.5);
  g.SetInternalRepeatStopAfter(2000000);
  form.UpdateGenerationControls();
  // Form events must be enabled again once a fill returns; the second fill below is held to the
  // same rule.
  EXPECT_FALSE(form.FormsEventsDisabled());
  EXPECT_EQ(g.GetExtContStopAfter(), 1u);
  EXPECT_EQ(v.numericUpDownTriggerExtStopAfter->value(), 1);
  EXPECT_EQ(v.numericUpDownTriggerDelayUs->value(), 3.25);
  EXPECT_EQ(v.numericUpDownHighSpeedRepeatForTime->value(), 500.0);
  // Above the box: its maximum, and a line in the message window.
  EXPECT_EQ(v.numericUpDownStopAfter->value(), 1000000);

  g.SetSpeedMode(SpeedModeHigh);
  g.SetTriggerMode(TriggerModeExternal);
  g.SetExtTriggerType(ExtTriggerTypeFallingEdge);
  g.SetExtTriggerMode(ExtTriggerModeInternalSettings);
  form.UpdateGenerationControls();
  // No menu item is triggered here. The checked item and the rows must follow from the generator
  // alone: external mode with internal settings means internal sync with external trigger.
  form.SyncAndUpdateTrigSyncSettingPanel();
  EXPECT_TRUE(v.radioButtonSpeedHigh->isChecked());
  EXPECT_TRUE(v.radioButtonEdgeFalling->isChecked());
  EXPECT_TRUE(v.menuItemIntSyncExtTrig->isChecked());
  EXPECT_TRUE(g.GetFrequencyHighSpeedEnabled());
  EXPECT_EQ(ShownRows(form), (std::vector<int>{0, 1, 3, 5, 8}));
  EXPECT_FALSE(form.FormsEventsDisabled());
}

// Filling a box never leaves the generator with a value the box does not show. The cases start
// with the box already at the bound it will show, so its handler never runs: before, a count of
// 0 (file, read-back) showed 1 while 0 went to the unit.
TEST_F(TrigSyncPanelsTest, FillingHoldsTheGeneratorToWhatTheBoxesShow) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  PulseGenerator& g = form.Generator();
  // Setters and getters are wrapped as functions on double, so integer counts and fractional
  // delays can share one loop.
  const struct {
    const char* name;
    std::function<void(double)> set;
    std::function<double()> stored;
    std::function<double()> shown;
    // Set and filled first. It equals the held value, so the later fill leaves the box unchanged
    // and cannot rely on a change signal.
    double before;
    double outside;
    // What box and generator must both end at. A delay of 3.257 us becomes 3.26, the nearest 0.01
    // us, and 2500000 us is cut to 1000000.
    double held;
  } cases[] = {
      {"internal stop after",
       [&g](double n) { g.SetInternalRepeatStopAfter(static_cast<std::uint32_t>(n)); },
       [&g] { return g.GetInternalRepeatStopAfter(); },
       [&v] { return v.numericUpDownStopAfter->value(); }, 1, 0, 1},
      {"external stop after",
       [&g](double n) { g.SetExtContStopAfter(static_cast<std::uint32_t>(n)); },
       [&g] { return g.GetExtContStopAfter(); },
       [&v] { return v.numericUpDownTriggerExtStopAfter->value(); }, 1000000, 2000000, 1000000},
      {"trigger delay above 1 s", [&g](double us) { g.SetTriggerDelayUs(us); },
       [&g] { return g.GetTriggerDelayUs(); },
       [&v] { return v.numericUpDownTriggerDelayUs->value(); }, 1000000, 2500000, 1000000},
      {"trigger delay below 10 ns", [&g](double us) { g.SetTriggerDelayUs(us); },
       [&g] { return g.GetTriggerDelayUs(); },
       [&v] { return v.numericUpDownTriggerDelayUs->value(); }, 3.26, 3.257, 3.26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(c.before);
    form.UpdateGenerationControls();
    // Counted after the first fill, so messages from the preparation are not charged to the value
    // under test.
    const int lines = MessageLinesWith(QStringLiteral("Held to"));
    c.set(c.outside);
    form.UpdateGenerationControls();
    EXPECT_DOUBLE_EQ(c.shown(), c.held);
    EXPECT_DOUBLE_EQ(c.stored(), c.held);
    // Exactly one new line: a silent correction fails, and so does one reported twice.
    EXPECT_EQ(MessageLinesWith(QStringLiteral("Held to")), lines + 1);
  }
}

// Without the fixed-frequency flag (a file or the unit cleared it) a burst runs at the duty-cycle
// frequency: the high-speed row shows that, not the stored frequency. An entry fixes it.
TEST_F(TrigSyncPanelsTest, HighSpeedPanelShowsTheFrequencyTheRunUses) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  // The pulse times are changed on a copy, which takes effect when it is handed to
  // SwitchPulsePattern.
  PulsePattern pattern = form.CurrentPattern();
  pattern.SetPulseTime(0, 1, 10);
  pattern.SetPulseTime(1, 0, 20);
  pattern.SetPulseTime(1, 1, 2.5);
  form.SwitchPulsePattern(pattern);
  PulseGenerator& g = form.Generator();
  g.SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
  g.SetFrequencyHighSpeed(1000);
  g.SetFrequencyHighSpeedEnabled(false);
  form.UpdateGenerationControls();
  form.SyncAndUpdateTrigSyncSettingPanel();
  ASSERT_EQ(ShownRows(form), (std::vector<int>{0, 5, 8}));
  const std::uint32_t runs = g.ChooseRunRepeat(form.CurrentPattern()).frequency;
  // If the run's frequency happened to equal the stored 1000, the box check could not tell which
  // of the two is shown.
  ASSERT_NE(runs, 1000u);
  EXPECT_EQ(v.numericUpDownHighSpeedFreqHz->value(), static_cast<int>(runs));
  EXPECT_EQ(v.trigSyncCaptions[5]->text(), QStringLiteral("Duty cycle (Hz)"));
  // Putting the computed frequency into the box must not count as an entry, which would switch the
  // fixed frequency on.
  EXPECT_FALSE(g.GetFrequencyHighSpeedEnabled());

  TypeInto(v.numericUpDownHighSpeedFreqHz, QStringLiteral("500"), Confirm::Tab);
  EXPECT_TRUE(g.GetFrequencyHighSpeedEnabled());
  EXPECT_EQ(g.GetFrequencyHighSpeed(), 500.0);
  EXPECT_EQ(v.numericUpDownHighSpeedFreqHz->value(), 500);
  EXPECT_EQ(v.trigSyncCaptions[5]->text(), QStringLiteral("Frequency (Hz)"));
}

// Filling the panel from an external-sync pattern while an internal item is still checked
// must leave the generator external: the repeat option chosen on the way does not click the
// internal item.
TEST_F(TrigSyncPanelsTest, FillingFromAnExternalPatternKeepsItExternal) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  // Continuous and internal sync are the opposite of what the generator gets below, so the fill
  // has to change both the option and the menu item.
  v.radioButtonRepeatContinuous->click();
  v.menuItemIntSyncNoTrig->trigger();
  ASSERT_TRUE(v.menuItemIntSyncNoTrig->isChecked());

  PulseGenerator& g = form.Generator();
  g.SetTriggerMode(TriggerModeExternal);
  g.SetExtTriggerType(ExtTriggerTypeRisingEdge);
  g.SetExtTriggerMode(ExtTriggerModeRepeat);
  g.SetExtContStopAfter(5);
  form.UpdateGenerationControls();
  form.SyncAndUpdateTrigSyncSettingPanel();

  EXPECT_TRUE(v.radioButtonStopAfter->isChecked());
  EXPECT_TRUE(v.menuItemExtSync->isChecked());
  EXPECT_EQ(v.labelSelectedTrigger->text(), QStringLiteral("External sync"));
  // The generator is read again after the fill because a widget handler running on the way could
  // have overwritten its modes.
  EXPECT_EQ(g.GetTriggerMode(), TriggerModeExternal);
  EXPECT_EQ(g.GetExtTriggerType(), ExtTriggerTypeRisingEdge);
  EXPECT_EQ(g.GetExtTriggerMode(), ExtTriggerModeRepeat);
  EXPECT_EQ(g.GetExtContStopAfter(), 5u);
}

TEST_F(TrigSyncPanelsTest, RepeatForMaximumComesFromTheConfiguration) {
  // The configuration is edited before ShowActive, since the window must be built with the new
  // maximum.
  EditConfig("<add key=\"max_high_speed_repeat_time_ms\" value=\"10000\" />",
             "<add key=\"max_high_speed_repeat_time_ms\" value=\"5000\" />");
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  EXPECT_EQ(v.numericUpDownHighSpeedRepeatForTime->maximum(), 5000.0);
  v.radioButtonSpeedHigh->click();
  TypeInto(v.numericUpDownHighSpeedRepeatForTime, QStringLiteral("4000"), Confirm::Tab);
  EXPECT_DOUBLE_EQ(form.Generator().GetRepeatForHighSpeedSeconds(), 4.0);
  TypeInto(v.numericUpDownHighSpeedRepeatForTime, QStringLiteral("10000"), Confirm::Tab);
  // How many of the typed digits a box limited to 5000 accepts is left open. Only the limit and
  // the agreement of both sides are required.
  EXPECT_LE(v.numericUpDownHighSpeedRepeatForTime->value(), 5000.0);
  EXPECT_LE(form.Generator().GetRepeatForHighSpeedSeconds(), 5.0);
  EXPECT_DOUBLE_EQ(form.Generator().GetRepeatForHighSpeedSeconds(),
                   v.numericUpDownHighSpeedRepeatForTime->value() / 1000.0);
}

}  // namespace
