// Editing the pattern and the panels through real key and mouse events ends with what the
// model's own setters give for the same entries.

#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QWheelEvent>
#include <functional>

#include "editor_test_support.h"
#include "generator/pulse_generator.h"

namespace {

using EditorKeyboardTest = EditorFixture;

// The cases run in order on one form and one pattern, so each starts from the durations the
// earlier ones left. Only the multiplier of the case's own row is set anew.
struct TimeCase {
  std::uint32_t channel;
  std::uint32_t row;
  int multiplier;  // set in the pattern before typing (multiplier column shown)
  const char* typed;
  Confirm confirm;
};

TEST_F(EditorKeyboardTest, TypedDurationsLandAsTheModelStoresThem) {
  Form1& form = ShowActive();
  form.View().menuItemShowMultipliers->trigger();
  ASSERT_TRUE(form.MultipliersShown());
  const TimeCase cases[] = {
      {0, 1, 1, "12.5", Confirm::Tab},
      {1, 1, 1, "1.015", Confirm::Tab},    // halves to even: 1.02
      {1, 1, 1, "1.005", Confirm::Enter},  // halves to even: 1.00
      {1, 0, 1, "5000", Confirm::Tab},     // above the low laser row's 1000 µs: the maximum
      {1, 1, 4, "600", Confirm::Tab},      // 600 × 4 above 1000: the maximum / 4 = 250
      {0, 0, 3, "1000000", Confirm::Enter},
      {0, 0, 1, "7", Confirm::ClickElsewhere},
      {2, 1, 1, "0.01", Confirm::Tab},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " by " + ConfirmName(c.confirm) + " into channel " +
                 std::to_string(c.channel) + " row " + std::to_string(c.row));
    // The multiplier goes straight into the model, which leaves the boxes behind; switching to the
    // same pattern refills them before anything is typed.
    form.CurrentPattern().SetPulseMultiplier(c.channel, c.row, c.multiplier);
    form.SwitchPulsePattern(form.CurrentPattern());
    // Copied after the multiplier is set, so the setter clamps with the same limits as the form.
    // It returns the duration it stored, which is the wanted value: 600 with multiplier 4 would
    // last 2400 µs, so 250 comes back.
    PulsePattern expected = form.CurrentPattern();
    const double want = expected.SetPulseTime(c.channel, c.row, std::stod(c.typed));

    TypeInto(Time(c.channel, c.row), QString::fromLatin1(c.typed), c.confirm,
             Panel(c.channel)->NameLabel());

    EXPECT_EQ(form.CurrentPattern().GetPulseTime(c.channel, c.row), want);
    EXPECT_EQ(form.CurrentPattern().GetPulseMultiplier(c.channel, c.row), c.multiplier);
    // The pattern has to match exactly, but the box keeps a double of its own and gets a small
    // tolerance. Its text has two decimals even for whole numbers, as in 7.00.
    EXPECT_NEAR(Time(c.channel, c.row)->value(), want, 1e-6);
    EXPECT_EQ(Time(c.channel, c.row)->text(), QString::number(want, 'f', 2));
  }
}

TEST_F(EditorKeyboardTest, MultiplierEntryReclampsTheRowsDuration) {
  Form1& form = ShowActive();
  form.View().menuItemShowMultipliers->trigger();
  // With multiplier 1 the 300 µs lie below this row's maximum of 1000 and are stored as typed.
  TypeInto(Time(1, 1), QStringLiteral("300"), Confirm::Tab);
  ASSERT_EQ(form.CurrentPattern().GetPulseTime(1, 1), 300.0);

  PulsePattern expected = form.CurrentPattern();
  // The multiplier has to be set before the time, because the time is clamped against it: 300 × 5
  // is 1500, above 1000, so 1000 / 5 = 200 remains.
  expected.SetPulseMultiplier(1, 1, 5);
  expected.SetPulseTime(1, 1, 300.0);
  TypeInto(Multiplier(1, 1), QStringLiteral("5"), Confirm::Tab);

  EXPECT_EQ(form.CurrentPattern().GetPulseMultiplier(1, 1), 5);
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(1, 1), expected.GetPulseTime(1, 1));
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(1, 1), 200.0);
  EXPECT_EQ(Time(1, 1)->text(), QStringLiteral("200.00"));

  // Typed above the column's 1000: the greatest multiplier.
  TypeInto(Multiplier(1, 1), QStringLiteral("5000"), Confirm::Enter);
  EXPECT_EQ(form.CurrentPattern().GetPulseMultiplier(1, 1), PULSE_MULTIPLIER_MAX);
  // The 200 left by the step before is clamped again, now against the greatest multiplier: 1000 /
  // 1000 = 1.
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(1, 1), 1.0);
}

TEST_F(EditorKeyboardTest, AnEntryNotYetConfirmedIsStoredWhenACommandAsksForIt) {
  Form1& form = ShowActive();
  TimeBox* box = Time(0, 1);
  box->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(box, QStringLiteral("42.5"));
  // Typing alone must not reach the pattern, or half an entry such as the 4 of 42.5 would be
  // stored on the way.
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(0, 1), 0.0);
  // The box still has the focus and no Tab, Enter or click has ended the entry, so this call alone
  // has to store 42.5 and rewrite the text with two decimals.
  form.commitFocusedEdit();
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(0, 1), 42.5);
  EXPECT_EQ(box->text(), QStringLiteral("42.50"));
}

// An arrow key moves by 0.01 and a page key by ten such steps: 0 to 0.01, then 0.11, then back to
// 0.10. No confirmation follows any key, and the comparisons are exact, so the stored values must
// not carry rounding errors from the steps.
TEST_F(EditorKeyboardTest, ArrowAndPageKeysStepTheRowAndStoreAtOnce) {
  Form1& form = ShowActive();
  TimeBox* box = Time(0, 1);
  box->setFocus(Qt::TabFocusReason);
  QTest::keyClick(box, Qt::Key_Up);
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(0, 1), 0.01);
  QTest::keyClick(box, Qt::Key_PageUp);
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(0, 1), 0.11);
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(0, 1), 0.1);
}

TEST_F(EditorKeyboardTest, TabRunsDownAChannelThenToTheNextChannel) {
  Form1& form = ShowActive();
  // Multiplier column hidden: Tab goes from duration to duration.
  ASSERT_FALSE(form.MultipliersShown());
  Time(0, 0)->setFocus(Qt::TabFocusReason);
  // Each Tab goes to the widget that the Tab before it reached, so one wrong stop shifts the ones
  // after it. With two rows shown in each channel, the first channel's last row leads to the
  // second channel's first row.
  const QWidget* expectedOrder[] = {Time(0, 1), Time(1, 0), Time(1, 1), Time(2, 0)};
  for (const QWidget* expected : expectedOrder) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QWidget* focused = QApplication::focusWidget();
    // The focus may sit on a child of the box, such as its line edit, so the search climbs to the
    // enclosing spin box. If there is none it ends at null and the comparison fails.
    while (focused != nullptr && qobject_cast<const QAbstractSpinBox*>(focused) == nullptr) {
      focused = focused->parentWidget();
    }
    EXPECT_EQ(focused, expected);
  }
}

TEST_F(EditorKeyboardTest, PanelEntriesLandAsTheGeneratorsSettersStoreThem) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  // A second generator, apart from the form's, takes the same values through its setters.
  // Comparing the getters leaves any rounding or clamping to the setters instead of repeating it
  // here.
  PulseGenerator expected(nullptr, 10.0);

  // Normal speed, internal sync, "Stop after": the internal frequency and count rows show.
  v.radioButtonStopAfter->click();
  TypeInto(v.numericUpDownStopAfter, QStringLiteral("25"), Confirm::Tab);
  expected.SetInternalRepeatStopAfter(25);
  EXPECT_EQ(form.Generator().GetInternalRepeatStopAfter(), expected.GetInternalRepeatStopAfter());

  // The mode has to change before the typing, since a box that is not shown cannot take the focus
  // and the keys that TypeInto sends.
  v.menuItemIntSyncExtTrig->trigger();
  TypeInto(v.numericUpDownTriggerDelayUs, QStringLiteral("12.34"), Confirm::Enter);
  expected.SetTriggerDelayUs(12.34);
  EXPECT_EQ(form.Generator().GetTriggerDelayUs(), expected.GetTriggerDelayUs());

  v.menuItemExtSync->trigger();
  TypeInto(v.numericUpDownTriggerExtStopAfter, QStringLiteral("7"), Confirm::Tab);
  expected.SetExtContStopAfter(7);
  EXPECT_EQ(form.Generator().GetExtContStopAfter(), expected.GetExtContStopAfter());

  v.menuItemIntSyncNoTrig->trigger();
  v.radioButtonSpeedHigh->click();
  TypeInto(v.numericUpDownHighSpeedRepeatForTime, QStringLiteral("2.5"), Confirm::Tab);
  // The box counts milliseconds and the setter takes seconds, so the typed 2.5 becomes 0.0025.
  expected.SetRepeatForHighSpeedSeconds(2.5 / 1000.0);
  EXPECT_EQ(form.Generator().GetRepeatForHighSpeedSeconds(),
            expected.GetRepeatForHighSpeedSeconds());
}

// The wheel steps a box only while it has the focus: turned over a box on the way down the
// window it changed and stored the value. Without the focus the event goes on to the view.
TEST_F(EditorKeyboardTest, TheWheelStepsOnlyTheFocusedBox) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  // These three choices together bring up all the boxes in the table; the loop asserts that each
  // is visible before it turns the wheel.
  form.View().menuItemShowMultipliers->trigger();
  v.menuItemIntSyncExtTrig->trigger();
  v.radioButtonStopAfter->click();
  const PulseGenerator& g = form.Generator();
  const struct {
    const char* name;
    QAbstractSpinBox* box;
    // Reads the model at the time of the call, not the box, so a box that changed its number
    // without storing it would fail the second half of the loop.
    std::function<double()> stored;
  } cases[] = {
      {"duration", Time(0, 1), [&form] { return form.CurrentPattern().GetPulseTime(0, 1); }},
      {"multiplier", Multiplier(0, 1),
       [&form] { return form.CurrentPattern().GetPulseMultiplier(0, 1); }},
      {"frequency", v.numericUpDownInternalFrequencyHz,
       [&g] { return g.GetInternalRepeatFrequency(); }},
      {"count", v.numericUpDownStopAfter, [&g] { return g.GetInternalRepeatStopAfter(); }},
      {"delay", v.numericUpDownTriggerDelayUs, [&g] { return g.GetTriggerDelayUs(); }},
      {"laser power", v.numericUpDownVoltage[0],
       [] { return static_cast<double>(PulsePattern::GetVoltage(0)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.box->isVisible());
    // Strong focus covers Tab and click but not the wheel. With wheel focus, turning the wheel
    // over a box would give it the focus first and the step would follow.
    EXPECT_EQ(c.box->focusPolicy(), Qt::StrongFocus);
    // Takes the focus from the box that the previous case left focused.
    v.panelBackground->setFocus();
    const double before = c.stored();
    const QPointF centre = QRectF(c.box->rect()).center();
    // An angle delta of 120 is one notch of a common wheel, and a positive one steps upward.
    QWheelEvent wheel(centre, c.box->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.box, &wheel);
    EXPECT_FALSE(wheel.isAccepted()) << "passed on to the view";
    EXPECT_EQ(c.stored(), before);

    c.box->setFocus();
    // A new event is needed because the first one has already been marked as ignored.
    QWheelEvent focused(centre, c.box->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.box, &focused);
    // The step differs from box to box, so only a change is required. A value already at its
    // maximum could not step up and would fail here.
    EXPECT_NE(c.stored(), before) << "a focused box steps";
  }
}

}  // namespace
