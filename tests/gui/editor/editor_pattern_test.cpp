// The pattern editor: visible rows, the multiplier column, frequencies, lookups, highlighting.

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QSpinBox>

#include "editor_test_support.h"
#include "generator/pulse_generator.h"
#include "support/scratch_dir.h"
#include "ui/select_number_dialog.h"

namespace {

using EditorPatternTest = EditorFixture;

// A default pattern whose enabled channels have a time in every row (row + 1 µs).
PulsePattern FilledPattern() {
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  // The setter is called for all eight channels, disabled ones included, and for rows that are not
  // shown, so a zero found later comes from the form and not from a gap in this pattern.
  for (std::uint32_t c = 0; c < 8; ++c) {
    for (std::uint32_t r = 0; r < pattern.GetPulseCount(c); ++r) {
      pattern.SetPulseTime(c, r, static_cast<double>(r + 1));
    }
  }
  return pattern;
}

// Answers the visible-rows dialog: records the number it opened with, enters rows, OK.
ScriptedPrompts::DialogHandler ChooseRows(int rows, int* openedWith) {
  // The handler runs later, when the dialog opens, so rows is copied while openedWith must still
  // point to a living variable at that time.
  return [rows, openedWith](QDialog& dialog) {
    // The cast to a reference throws if some other dialog opens, so a wrong dialog cannot pass
    // unnoticed.
    auto& select = dynamic_cast<SelectNumberDialog&>(dialog);
    *openedWith = select.Value();
    // The opening number has to be read before this line overwrites it.
    select.NumberBox()->setValue(rows);
    select.OkButton()->click();
    return dialog.result();
  };
}

TEST_F(EditorPatternTest, FourVisibleRowsShowRowsZeroToThreeAndZeroTheRest) {
  Form1& form = ShowActive();
  // Ten rows are shown first, so that rows four to nine are visible and hold times before the
  // dialog hides them.
  Form1::unifyNumOfPulseRowsVisible(10);
  form.SwitchPulsePattern(FilledPattern());
  int openedWith = 0;
  // The answer has to be queued before the menu item is triggered, because the dialog is opened
  // and answered inside that trigger.
  prompts_.ThenDialog(ChooseRows(4, &openedWith));
  form.View().menuItemSetNumberOfRows->trigger();

  EXPECT_EQ(openedWith, 10);
  EXPECT_EQ(prompts_.History().back().title, QStringLiteral("Set the number of visible rows"));
  for (std::uint32_t c = 0; c < 8; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    // The count of visible rows applies to disabled channels too, although none of their rows is
    // shown.
    EXPECT_EQ(PulsePattern::GetChannelShowPulses(c), 4u);
    const bool enabled = PulsePattern::GetChannelEnabled(c);
    for (std::uint32_t r = 0; r < 10; ++r) {
      // In an enabled channel row 3 stays visible and keeps 4.0, while row 4 loses its 5.0. A
      // disabled channel must read zero in all ten rows.
      const bool shown = enabled && r < 4;
      EXPECT_EQ(Time(c, r)->isVisibleTo(Panel(c)), shown) << "row " << r;
      EXPECT_EQ(form.CurrentPattern().GetPulseTime(c, r), shown ? r + 1.0 : 0.0) << "row " << r;
    }
  }
  std::vector<ChannelConfig> records;
  // The new count must also have reached the stored channel settings, not just the shared values
  // in memory.
  ASSERT_EQ(config_->GetChannelConfigCollection(records), APP_CFG_ERROR_NONE);
  for (const ChannelConfig& record : records) {
    EXPECT_EQ(record.showPulses, 4u) << record.Name;
  }
}

TEST_F(EditorPatternTest, TheDialogOpensAtTheCurrentCountSoOkWithoutAChangeZeroesNothing) {
  Form1& form = ShowActive();
  Form1::unifyNumOfPulseRowsVisible(4);
  form.SwitchPulsePattern(FilledPattern());
  // Read after the setup, so that the later comparison covers only what the dialog itself causes.
  const std::string configBefore = ScratchDir::Read(dir_ / "KORVENT.kcfg");
  int openedWith = 0;
  prompts_.ThenDialog([&openedWith](QDialog& dialog) {
    auto& select = dynamic_cast<SelectNumberDialog&>(dialog);
    openedWith = select.Value();
    select.OkButton()->click();
    return dialog.result();
  });
  form.View().menuItemSetNumberOfRows->trigger();

  EXPECT_EQ(openedWith, 4);
  // Row 3 is the last visible one, so it would be the first to lose its time if the dialog opened
  // at a smaller number and OK took that over.
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(0, 3), 4.0);
  EXPECT_EQ(PulsePattern::GetChannelShowPulses(0), 4u);
  EXPECT_EQ(ScratchDir::Read(dir_ / "KORVENT.kcfg"), configBefore);

  // Cancel changes nothing either.
  prompts_.ThenDialog([](QDialog& dialog) {
    auto& select = dynamic_cast<SelectNumberDialog&>(dialog);
    // The 2 would hide and zero row 3 if Cancel let it through.
    select.NumberBox()->setValue(2);
    select.CancelButton()->click();
    return dialog.result();
  });
  form.View().menuItemSetNumberOfRows->trigger();
  EXPECT_EQ(PulsePattern::GetChannelShowPulses(0), 4u);
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(0, 3), 4.0);
}

TEST_F(EditorPatternTest, HidingTheMultiplierColumnFoldsMultipliersIntoTheTimes) {
  Form1& form = ShowActive();
  QAction* column = form.View().menuItemShowMultipliers;
  column->trigger();
  ASSERT_TRUE(Multiplier(1, 1)->isVisibleTo(Panel(1)));
  // The designed widths, widened by what the boxes need for their largest values.
  const PulseRowWidths boxes = RowBoxWidths();
  // The widths the boxes need depend on the font, so the expected panel width is worked out at run
  // time from the same measurements.
  const int widened = boxes.time - PULSE_TIME_BOX_WIDTH;
  EXPECT_EQ(Panel(1)->width(), Form1::PULSEPATTERN_PANEL_WIDTH + widened + boxes.multiplier -
                                   PULSE_MULTIPLIER_BOX_WIDTH);
  PulsePattern pattern = form.CurrentPattern();
  pattern.SetPulseMultiplier(1, 1, 4);
  pattern.SetPulseTime(1, 1, 2.5);
  pattern.SetPulseMultiplier(0, 0, 3);
  pattern.SetPulseTime(0, 0, 0.07);
  form.SwitchPulsePattern(pattern);
  ASSERT_EQ(Multiplier(1, 1)->value(), 4);

  column->trigger();
  EXPECT_FALSE(form.MultipliersShown());
  EXPECT_FALSE(config_->IsRowDurationMultipliersChecked());
  EXPECT_FALSE(Multiplier(1, 1)->isVisibleTo(Panel(1)));
  // Without the multiplier column only the widening of the time boxes is left on top of the narrow
  // panel.
  EXPECT_EQ(Panel(1)->width(), 112 + widened);
  // The effective durations stay: 4 × 2.5 and 3 × 0.07.
  EXPECT_EQ(form.CurrentPattern().GetPulseMultiplier(1, 1), 1);
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(1, 1), 10.0);
  EXPECT_EQ(form.CurrentPattern().GetPulseMultiplier(0, 0), 1);
  // The product 3 × 0.07 in doubles lies slightly above 0.21, so this exact comparison holds only
  // if the folded time is rounded again when stored.
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(0, 0), 0.21);
  EXPECT_EQ(Time(1, 1)->text(), QStringLiteral("10.00"));

  // Folding is not undone: showing the column again finds multiplier 1 and the full 10 µs, not 4
  // and 2.5.
  column->trigger();
  EXPECT_TRUE(config_->IsRowDurationMultipliersChecked());
  EXPECT_EQ(Multiplier(1, 1)->value(), 1);
  EXPECT_EQ(Multiplier(0, 0)->value(), 1);
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(1, 1), 10.0);
}

TEST_F(EditorPatternTest, TheRemoteFormRefillsWithoutCreatingAndFoldsMultipliersToo) {
  Form1& form = ShowActive();
  ASSERT_FALSE(form.MultipliersShown());
  Form1EditorTestAccess::SetRemoteMode(form, true);
  PulsePattern loaded = FilledPattern();
  // The multiplier column is hidden, so a multiplier of 4 would act without being seen. The switch
  // has to fold it into the time, 4 × 2.5 = 10.
  loaded.SetPulseMultiplier(1, 1, 4);
  loaded.SetPulseTime(1, 1, 2.5);
  form.SwitchPulsePattern(loaded);

  EXPECT_EQ(form.CurrentPattern().GetPulseMultiplier(1, 1), 1);
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(1, 1), 10.0);
  EXPECT_EQ(Time(1, 1)->text(), QStringLiteral("10.00"));
  // Rows beyond the two visible ones are zeroed in the pattern and stay hidden.
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(0, 5), 0.0);
  EXPECT_FALSE(Time(0, 5)->isVisibleTo(Panel(0)));
  // All ten rows of boxes still exist although two are shown; a switch changes their contents and
  // visibility, not their number.
  EXPECT_EQ(Panel(0)->RowCount(), 10u);
  // A disabled channel is zeroed too.
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(4, 0), 0.0);
}

// FrequencyText takes the period in µs, which is the sum of the rows here: 100 + 28 = 128 gives
// 7812.5. A period of 1e-9 gives 1e15, sixteen digits of which fourteen are kept.
TEST_F(EditorPatternTest, FrequencyFooterShowsOneMillionOverThePeriod) {
  Form1& form = ShowActive();
  for (std::uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(form.GetFreqLabel(c)->text(), QStringLiteral("Inf")) << c;
  }
  struct Case {
    double row0;
    double row1;
    const char* shown;
  } cases[] = {
      {100.0, 11.5, "8969"},          // 8968.6 rounded
      {100.0, 28.0, "7812"},          // 7812.5: halves to even
      {1000000.0, 1000000.0, "0.5"},  // below 1 Hz: six decimals
      {1000000.0, 500000.0, "0.666667"},
  };
  for (const Case& c : cases) {
    // Each case types both rows, so nothing carries over from the case before; the label is
    // checked only once the second row is in.
    TypeInto(Time(0, 0), QString::number(c.row0, 'f', 2), Confirm::Tab);
    TypeInto(Time(0, 1), QString::number(c.row1, 'f', 2), Confirm::Tab);
    EXPECT_EQ(form.GetFreqLabel(0)->text(), QString::fromLatin1(c.shown));
  }
  EXPECT_EQ(Form1::FrequencyText(0.0), QStringLiteral("Inf"));
  // A period of zero or less has no frequency, so it gives the same text as an empty channel.
  EXPECT_EQ(Form1::FrequencyText(-1.0), QStringLiteral("Inf"));
  // Longer texts are cut to 14 characters.
  EXPECT_EQ(Form1::FrequencyText(1e-9), QStringLiteral("10000000000000"));
}

TEST_F(EditorPatternTest, TheLimitingChannelIsRed) {
  Form1& form = ShowActive();
  // The first laser's duty cycle of 0.001 makes its 1 µs pulse need a 1000 µs period.
  TypeInto(Time(0, 0), QStringLiteral("50"), Confirm::Tab);
  // 1 / 0.001 = 1000 µs is longer than the 50 µs of channel 0, so this channel sets the pace and
  // shows 1000 Hz.
  TypeInto(Time(1, 1), QStringLiteral("1"), Confirm::Tab);
  EXPECT_EQ(form.GetFreqLabel(1)->text(), QStringLiteral("1000"));
  EXPECT_EQ(form.GetFreqLabel(1)->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(form.GetFreqLabel(0)->palette().color(QPalette::WindowText), QColor(Qt::black));

  // Now 5000 µs exceeds the 1000 µs of channel 1. The red must move, which includes setting the
  // former limiting label back to black.
  TypeInto(Time(0, 0), QStringLiteral("5000"), Confirm::Tab);
  EXPECT_EQ(form.GetFreqLabel(0)->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(form.GetFreqLabel(1)->palette().color(QPalette::WindowText), QColor(Qt::black));
}

TEST_F(EditorPatternTest, LookupsAndHighlights) {
  Form1& form = ShowActive();
  // The lookup knows the inner pulse pattern panel, not the channel panel around it, which gives
  // -1 just as null does.
  EXPECT_EQ(form.GetChannelIndex(form.GetChannelPulsePatternPanel(3)), 3);
  EXPECT_EQ(form.GetChannelIndex(Panel(3)), -1);
  EXPECT_EQ(form.GetChannelIndex(nullptr), -1);
  EXPECT_EQ(form.GetChannelLabel(1)->text(), QStringLiteral("Laser 1 (Orvel)"));
  // Index 8 is one past the eight channels: a name label exists there but stays hidden, while
  // there is no frequency label at all.
  QLabel* spare = form.GetChannelLabel(8);
  ASSERT_NE(spare, nullptr);
  EXPECT_FALSE(spare->isVisible());
  EXPECT_EQ(form.GetFreqLabel(8), nullptr);

  Form1::unifyNumOfPulseRowsVisible(5);
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  pattern.SetPulseTime(0, 0, 5.0);
  pattern.SetPulseTime(0, 3, 5.0);
  pattern.SetPulseTime(0, 4, 0.02);
  form.SwitchPulsePattern(pattern);
  // Taken before any highlighting, as the colour that restoring has to bring back.
  const QColor base = Time(0, 1)->palette().color(QPalette::Base);
  const QColor orange = Form1::PulseHighlightColour();

  EXPECT_EQ(form.highlightMiddleZeroPulseControls(0), 0);
  std::vector<bool> lit;
  for (std::uint32_t r = 0; r < 5; ++r) {
    lit.push_back(Time(0, r)->palette().color(QPalette::Base) == orange);
  }
  // The rows hold 5, 0, 0, 5 and 0.02, so only the zeros in rows 1 and 2 lie between pulses.
  EXPECT_EQ(lit, (std::vector<bool>{false, true, true, false, false}));

  EXPECT_EQ(form.restorePulseControlBackgrounds(0), 0);
  EXPECT_EQ(Time(0, 1)->palette().color(QPalette::Base), base);
  form.highlightPulseControlsWithValue(0, 0.02);
  EXPECT_EQ(Time(0, 4)->palette().color(QPalette::Base), orange);
  EXPECT_EQ(Time(0, 3)->palette().color(QPalette::Base), base);
  form.highlightPulseControl(0, 1);
  EXPECT_EQ(Time(0, 1)->palette().color(QPalette::Base), orange);
  form.highlightPulseControls(1, Qt::yellow);
  // Row 9 is hidden while five rows are shown, yet it is coloured too: the whole channel is
  // covered, not just its visible rows.
  EXPECT_EQ(Time(1, 9)->palette().color(QPalette::Base), QColor(Qt::yellow));
  EXPECT_EQ(form.highlightPulseControls(9, Qt::yellow), 9);
}

}  // namespace
