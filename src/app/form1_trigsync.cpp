// Form1: the speed mode and trigger/sync panels.

#include <QAction>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "app/form1.h"
#include "generator/pulse_generator.h"
#include "pattern/number_format.h"
#include "ui/operator_prompts.h"
#include "ui/pulse_row_boxes.h"
#include "ui/qt_text.h"

namespace {

// Connects the speed mode and trigger/sync controls with the pulse generator in both directions.
// Operator actions write to the generator, refresh the editor and pick the panel that fits the
// speed mode and the checked item; UpdateGenerationControls and SyncAndUpdateTrigSyncSettingPanel
// go the other way and fill the controls from the generator. The menu handlers serve both, and
// their MenuClick argument says whether they may write settings. While controls are being filled,
// formsEventsDisabled_ makes the handlers that test it return, so that showing a setting does not
// change it.
enum TrigSyncItem { ITEM_INT_SYNC_NO_TRIG = 0, ITEM_INT_SYNC_EXT_TRIG = 1, ITEM_EXT_SYNC = 2 };

// Fills a box from the generator without running its handler. A value the box cannot hold
// puts the box at its minimum (or at its maximum when the value is above it); a value the box
// shows otherwise (rounded to its decimals) is stored back through store, so the generator
// never keeps a value the box does not show. A value so changed gets one message-window line:
// prefix, the value and the reason.
template <typename Box, typename Value>
void FillBox(Box* box, double value, const char* prefix, const std::function<void(double)>& store) {
  // Blocks the box's signals until the function returns, so setValue does not run the change
  // handler; the corrected value reaches the generator only through store.
  const QSignalBlocker blocker(box);
  const auto refusal = RangeRefusal(value, box->minimum(), box->maximum());
  if (refusal) {
    box->setValue(value > box->maximum() ? box->maximum() : box->minimum());
  } else {
    // For a QSpinBox the conversion drops the fraction: 99.7 is shown as 99, the difference of 0.7
    // is far above the tolerance below, and 99 is stored back.
    box->setValue(static_cast<Value>(value));
  }
  const double shown = box->value();
  // The tolerance grows with the value, but is at least 1e-9, so plain floating-point noise is
  // neither logged nor stored.
  if (std::abs(shown - value) <= 1e-9 * std::max(1.0, std::abs(shown))) {
    return;
  }
  const QString reason = refusal ? *refusal : QStringLiteral("shown as %1").arg(box->text());
  DebugForm::AppendText(prefix + ToStdString(QString::number(value)) + " " + ToStdString(reason) +
                        " Held to " + ToStdString(box->text()) + ".");
  store(shown);
}

// A box's text as a whole number: text that is no number gives the minimum, a number beyond
// 32 bits the maximum.
int WholeNumberOfText(const QString& text, int minimum, int maximum) {
  const std::string plain = ToStdString(text);
  // A plain 32-bit integer is returned as it is, even outside the box's range; a caller that needs
  // it within the range has to clamp it.
  if (const auto value = NumberFormat::ParseInt32(plain)) {
    return *value;
  }
  const auto number = NumberFormat().ParseDecimal(NumberFormat::Trim(plain));
  if (number && std::isfinite(*number)) {
    // The size is checked before the conversion, because casting a double that does not fit into
    // an int is undefined. 3000000000 gives the maximum, and a parsed 12.9 is cut to 12.
    return std::abs(*number) > std::numeric_limits<std::int32_t>::max()
               ? maximum
               : static_cast<int>(std::trunc(*number));
  }
  return minimum;
}

}  // namespace

// ---- Trig/Sync menu items ----

void Form1::ShowTrigSyncPanel(int item) {
  // The same menu item has a different panel in each speed mode, so this must run again after the
  // speed mode changes. Any item other than the two internal ones shows the external sync panel.
  const bool high = signalGenerator_->GetSpeedMode() == SpeedModeHigh;
  switch (item) {
    case ITEM_INT_SYNC_NO_TRIG:
      high ? uiShowHighSpeedInternalSyncPanel() : uiShowNormalModeInternalSyncPanel();
      break;
    case ITEM_INT_SYNC_EXT_TRIG:
      high ? uiShowHighSpeedInternalSyncExtTriggerPanel()
           : uiShowNormalModeInternalSyncExtTriggerPanel();
      break;
    default:
      high ? uiShowHighSpeedExternalSyncPanel() : uiShowNormalModeExternalSyncPanel();
      break;
  }
}

namespace {

// The position in the array is compared with the item number, so callers must pass the actions in
// the order of TrigSyncItem.
void CheckOnly(const std::array<QAction*, 3>& items, int checked) {
  for (int i = 0; i < 3; ++i) {
    items[static_cast<std::size_t>(i)]->setChecked(i == checked);
  }
}

}  // namespace

// With a sender the item's settings are written to the generator and the editor is refreshed from
// them; without one only the check marks and the panel change. The filling code relies on the
// second form to show settings without overwriting them.
void Form1::menuItemIntSyncNoTrig_Click(MenuClick click) {
  CheckOnly({view_.menuItemIntSyncNoTrig, view_.menuItemIntSyncExtTrig, view_.menuItemExtSync},
            ITEM_INT_SYNC_NO_TRIG);
  const SpeedMode speed = signalGenerator_->GetSpeedMode();
  if (click == MenuClick::WithSender) {
    PulseGenerator& g = *signalGenerator_;
    g.SetExtTriggerType(ExtTriggerTypeNone);
    g.SetTriggerMode(TriggerModeInternal);
    // The fixed frequency is used only in high speed mode; in normal mode the flag is cleared.
    g.SetFrequencyHighSpeedEnabled(speed == SpeedModeHigh);
    g.SetIntTriggerMode(view_.radioButtonRepeatContinuous->isChecked() ? IntTriggerModeInfinite
                                                                       : IntTriggerModeRepeat);
    SwitchPulsePattern(pulsePattern_);
    UpdateAllChannelTimesAndFrequencies();
    UpdateGenerationControls();
  }
  ShowTrigSyncPanel(ITEM_INT_SYNC_NO_TRIG);
  AdjustFormSize();
}

void Form1::menuItemIntSyncExtTrig_Click(MenuClick click) {
  CheckOnly({view_.menuItemIntSyncNoTrig, view_.menuItemIntSyncExtTrig, view_.menuItemExtSync},
            ITEM_INT_SYNC_EXT_TRIG);
  const SpeedMode speed = signalGenerator_->GetSpeedMode();
  if (click == MenuClick::WithSender) {
    PulseGenerator& g = *signalGenerator_;
    // The trigger comes from outside, but repetition follows the internal settings. This mode is
    // what later tells the item apart from external sync, where the trigger mode is external as
    // well.
    g.SetExtTriggerMode(ExtTriggerModeInternalSettings);
    g.SetFrequencyHighSpeedEnabled(speed == SpeedModeHigh);
    g.SetExtTriggerType(view_.radioButtonEdgeRising->isChecked() ? ExtTriggerTypeRisingEdge
                                                                 : ExtTriggerTypeFallingEdge);
    g.SetIntTriggerMode(view_.radioButtonRepeatContinuous->isChecked() ? IntTriggerModeInfinite
                                                                       : IntTriggerModeRepeat);
    g.SetTriggerMode(TriggerModeExternal);
    SwitchPulsePattern(pulsePattern_);
    UpdateAllChannelTimesAndFrequencies();
    UpdateGenerationControls();
  }
  ShowTrigSyncPanel(ITEM_INT_SYNC_EXT_TRIG);
  AdjustFormSize();
}

void Form1::menuItemExtSync_Click(MenuClick click) {
  CheckOnly({view_.menuItemIntSyncNoTrig, view_.menuItemIntSyncExtTrig, view_.menuItemExtSync},
            ITEM_EXT_SYNC);
  const SpeedMode speed = signalGenerator_->GetSpeedMode();
  if (click == MenuClick::WithSender) {
    PulseGenerator& g = *signalGenerator_;
    const bool continuous = view_.radioButtonRepeatContinuous->isChecked();
    g.SetTriggerMode(TriggerModeExternal);
    // High speed always takes the infinite mode, because its external sync panel has neither a
    // repeat choice nor a stop count. In normal mode the radio button decides.
    g.SetExtTriggerMode(speed == SpeedModeHigh || continuous ? ExtTriggerModeInfinite
                                                             : ExtTriggerModeRepeat);
    g.SetExtTriggerType(view_.radioButtonEdgeRising->isChecked() ? ExtTriggerTypeRisingEdge
                                                                 : ExtTriggerTypeFallingEdge);
    g.SetTriggerMode(TriggerModeExternal);
    // The frequency row is absent from the external sync panels, so no fixed frequency may stay
    // switched on behind them.
    g.SetFrequencyHighSpeedEnabled(false);
    SwitchPulsePattern(pulsePattern_);
    UpdateAllChannelTimesAndFrequencies();
    UpdateGenerationControls();
  }
  ShowTrigSyncPanel(ITEM_EXT_SYNC);
  AdjustFormSize();
}

// ---- Panel layouts ----

void Form1::ShowPanelRows(const QString& description, const std::vector<int>& rows,
                          int hiddenWhenContinuous) {
  view_.labelSelectedTrigger->setText(description);
  // With continuous repetition a stop count has no meaning, so its row is hidden although it is in
  // the list. The value -1 matches no row and forces nothing.
  const int forced = hiddenWhenContinuous >= 0 && view_.radioButtonRepeatContinuous->isChecked()
                         ? hiddenWhenContinuous
                         : -1;
  uiLayoutTableShowHideRows(rows, tableLayoutTrigSyncRowStyles_, view_.tableLayoutTrigSync, forced);
}

void Form1::uiShowNormalModeInternalSyncPanel() {
  ShowPanelRows(QStringLiteral("Internal sync, no external trig"),
                {TRIG_TBL_ROW_DESC, TRIG_TBL_ROW_REPEAT_SELECT, TRIG_TBL_ROW_FREQ_INTERNAL_SET,
                 TRIG_TBL_ROW_STOP_AFTER},
                TRIG_TBL_ROW_STOP_AFTER);
}

void Form1::uiShowNormalModeInternalSyncExtTriggerPanel() {
  ShowPanelRows(
      QStringLiteral("Internal sync, external trig"),
      {TRIG_TBL_ROW_DESC, TRIG_TBL_ROW_EDGE_SELECT, TRIG_TBL_ROW_REPEAT_SELECT,
       TRIG_TBL_ROW_TRIGGER_DELAY, TRIG_TBL_ROW_FREQ_INTERNAL_SET, TRIG_TBL_ROW_STOP_AFTER},
      TRIG_TBL_ROW_STOP_AFTER);
}

void Form1::uiShowNormalModeExternalSyncPanel() {
  ShowPanelRows(QStringLiteral("External sync"),
                {TRIG_TBL_ROW_DESC, TRIG_TBL_ROW_EDGE_SELECT, TRIG_TBL_ROW_REPEAT_SELECT,
                 TRIG_TBL_ROW_TRIGGER_DELAY, TRIG_TBL_ROW_STOP_AFTER_EXT},
                TRIG_TBL_ROW_STOP_AFTER_EXT);
}

// Passes -1 because this panel has no repeat choice: the state of the hidden radio button must not
// hide a row here.
void Form1::uiShowHighSpeedInternalSyncPanel() {
  ShowPanelRows(
      QStringLiteral("Internal sync, no external trig"),
      {TRIG_TBL_ROW_DESC, TRIG_TBL_ROW_FREQ_HIGH_SPEED, TRIG_TBL_ROW_HIGH_SPEED_REPEAT_FOR}, -1);
}

void Form1::uiShowHighSpeedInternalSyncExtTriggerPanel() {
  ShowPanelRows(QStringLiteral("Internal sync, external trig"),
                {TRIG_TBL_ROW_DESC, TRIG_TBL_ROW_EDGE_SELECT, TRIG_TBL_ROW_TRIGGER_DELAY,
                 TRIG_TBL_ROW_FREQ_HIGH_SPEED, TRIG_TBL_ROW_HIGH_SPEED_REPEAT_FOR},
                -1);
}

void Form1::uiShowHighSpeedExternalSyncPanel() {
  ShowPanelRows(QStringLiteral("External sync"),
                {TRIG_TBL_ROW_DESC, TRIG_TBL_ROW_EDGE_SELECT, TRIG_TBL_ROW_TRIGGER_DELAY}, -1);
}

bool Form1::intArrayContains(const std::vector<int>& values, int value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Shows the listed rows and collapses the others. A row's minimum height doubles as its state, 0
// for hidden and the designed height for shown, so only rows that change are touched. A designed
// height of 0 would therefore make a shown row look hidden on the next call.
void Form1::uiLayoutTableShowHideRows(const std::vector<int>& visibleRows,
                                      const std::array<int, 9>& heights, QGridLayout* table,
                                      int forcedHiddenRow) {
  QWidget* host = table->parentWidget();
  if (host != nullptr) {
    // Painting is held back while the rows change, so the panel appears in one step; it has to be
    // switched on again at the end.
    host->setUpdatesEnabled(false);
  }
  // Bounded by the table and by the height list, so a table with more rows than heights leaves the
  // extra ones untouched.
  for (int row = 0; row < table->rowCount() && row < static_cast<int>(heights.size()); ++row) {
    const int designed = heights[static_cast<std::size_t>(row)];
    if (row != forcedHiddenRow && intArrayContains(visibleRows, row)) {
      if (table->rowMinimumHeight(row) == 0) {
        table->setRowMinimumHeight(row, designed);
        uiLayoutTableShowHideRowControls(table, row, true);
      }
    } else if (table->rowMinimumHeight(row) != 0) {
      table->setRowMinimumHeight(row, 0);
      uiLayoutTableShowHideRowControls(table, row, false);
    }
  }
  table->invalidate();
  if (host != nullptr) {
    host->setUpdatesEnabled(true);
  }
}

void Form1::uiLayoutTableShowHideRowControls(QGridLayout* table, int row, bool visible) {
  // The search stops after two widgets, typically all a row holds; a third widget in the same row
  // would keep its visibility.
  int found = 0;
  for (int i = 0; i < table->count() && found < 2; ++i) {
    int itemRow = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    table->getItemPosition(i, &itemRow, &column, &rowSpan, &columnSpan);
    QWidget* control = table->itemAt(i)->widget();
    // Layouts and spacers have no widget and are skipped. An item that spans several rows belongs
    // to the row it starts in.
    if (control == nullptr || itemRow != row) {
      continue;
    }
    ++found;
    // Asks for visibility relative to the table's parent, so the answer is right even while the
    // window or an outer box is hidden.
    if (control->isVisibleTo(table->parentWidget()) != visible) {
      control->setVisible(visible);
    }
  }
}

// ---- Option handlers ----

void Form1::radioButtonSpeedHigh_CheckedChanged() {
  if (formsEventsDisabled_) {
    return;
  }
  PulseGenerator& g = *signalGenerator_;
  if (view_.radioButtonSpeedHigh->isChecked()) {
    g.SetSpeedMode(SpeedModeHigh);
    // High speed uses the fixed frequency except with external sync, which is an external trigger
    // whose mode is not the internal settings. An internal trigger therefore gives true, an
    // external one in infinite mode gives false.
    g.SetFrequencyHighSpeedEnabled(!(g.GetTriggerMode() == TriggerModeExternal &&
                                     g.GetExtTriggerMode() != ExtTriggerModeInternalSettings));
  } else {
    g.SetSpeedMode(SpeedModeNormal);
    g.SetFrequencyHighSpeedEnabled(false);
  }
  UpdateAllChannelTimesAndFrequencies();
  UpdateGenerationControls();
  // Comes last, since it chooses the panel by the speed mode just stored.
  SyncAndUpdateTrigSyncSettingPanel();
}

void Form1::radioButtonEdgeRising_CheckedChanged() {
  if (formsEventsDisabled_) {
    return;
  }
  const ExtTriggerType before = signalGenerator_->GetExtTriggerType();
  const ExtTriggerType chosen = view_.radioButtonEdgeRising->isChecked()
                                    ? ExtTriggerTypeRisingEdge
                                    : ExtTriggerTypeFallingEdge;
  signalGenerator_->SetExtTriggerType(chosen);
  // The pattern is shown again only when the edge really differs, which spares a rebuild of the
  // editor when the same edge is reported twice.
  if (chosen != before) {
    SwitchPulsePattern(pulsePattern_);
  }
}

void Form1::radioButtonRepeatContinuous_CheckedChanged() {
  // The checked menu item says which trigger setting the radio button belongs to. With none
  // checked, as before the first fill, there is nothing to change.
  int item = -1;
  if (view_.menuItemIntSyncNoTrig->isChecked()) {
    item = ITEM_INT_SYNC_NO_TRIG;
  } else if (view_.menuItemIntSyncExtTrig->isChecked()) {
    item = ITEM_INT_SYNC_EXT_TRIG;
  } else if (view_.menuItemExtSync->isChecked()) {
    item = ITEM_EXT_SYNC;
  }
  if (item < 0) {
    return;
  }
  // While the panel is filled from the generator the options only show its settings: clicking
  // the checked item then would write that item's trigger mode over the one being shown.
  if (formsEventsDisabled_ || signalGenerator_->GetSpeedMode() != SpeedModeNormal) {
    return;
  }
  const bool continuous = view_.radioButtonRepeatContinuous->isChecked();
  if (item == ITEM_EXT_SYNC) {
    signalGenerator_->SetExtTriggerMode(continuous ? ExtTriggerModeInfinite : ExtTriggerModeRepeat);
  } else {
    signalGenerator_->SetIntTriggerMode(continuous ? IntTriggerModeInfinite : IntTriggerModeRepeat);
  }
  // Runs the checked item again as if clicked, so that the mode is written with its companion
  // settings and the stop count row appears or disappears.
  switch (item) {
    case ITEM_INT_SYNC_NO_TRIG:
      menuItemIntSyncNoTrig_Click(MenuClick::WithSender);
      break;
    case ITEM_INT_SYNC_EXT_TRIG:
      menuItemIntSyncExtTrig_Click(MenuClick::WithSender);
      break;
    default:
      menuItemExtSync_Click(MenuClick::WithSender);
      break;
  }
}

// ---- Value handlers ----

void Form1::UpDownTriggerDelay_changed() {
  signalGenerator_->SetTriggerDelayUs(view_.numericUpDownTriggerDelayUs->value());
}

// The counts decide whether a run is one sequence, which the diagram's header says.
void Form1::upDownInternalStopAfter_changed() {
  // Negative values become 0 before the conversion, where -1 would otherwise turn into 4294967295.
  signalGenerator_->SetInternalRepeatStopAfter(
      static_cast<std::uint32_t>(std::max(view_.numericUpDownStopAfter->value(), 0)));
  UpdateTimingDiagram();
}

void Form1::upDownExternalStopAfter_changed() {
  signalGenerator_->SetExtContStopAfter(
      static_cast<std::uint32_t>(std::max(view_.numericUpDownTriggerExtStopAfter->value(), 0)));
  UpdateTimingDiagram();
}

void Form1::numericUpDownHighSpeedRepeatTime_ValueChanged() {
  if (formsEventsDisabled_) {
    return;
  }
  // The box works in milliseconds and the generator in seconds: 250 is stored as 0.25.
  signalGenerator_->SetRepeatForHighSpeedSeconds(
      view_.numericUpDownHighSpeedRepeatForTime->value() / 1000.0);
  UpdateTimingDiagram();
}

void Form1::numericUpDownInternalFrequency_ValueChanged() {
  FrequencyBoxChanged(view_.numericUpDownInternalFrequencyHz, internalFreqShownText_, false);
}

void Form1::numericUpDownHighspeedFreq_ValueChanged() {
  FrequencyBoxChanged(view_.numericUpDownHighSpeedFreqHz, highSpeedFreqShownText_, true);
}

// Handles both frequency boxes. The new value is compared with the text shown before, the
// direction goes to ValidateRepeatFreq together with both values, and the box ends up showing what
// the generator stored, which may differ from what was entered.
void Form1::FrequencyBoxChanged(QSpinBox* box, QString& shownText, bool highSpeed) {
  if (formsEventsDisabled_) {
    return;
  }
  // The setValue below changes the box again; without this flag the handler would call itself for
  // its own correction.
  formsEventsDisabled_ = true;
  try {
    const int minimum = box->minimum();
    const int maximum = box->maximum();
    // The box shows the new value already; the text it showed before is remembered.
    const int previous = WholeNumberOfText(shownText, minimum, maximum);
    const int value =
        std::clamp(WholeNumberOfText(box->text(), minimum, maximum), minimum, maximum);
    // From 1000 to 1001 is UP, from 1000 to 999 is DOWN, and an unchanged value is NONE. This
    // depends on shownText being updated after each change.
    const PulseGenerator::Going going = value > previous   ? PulseGenerator::UP
                                        : value < previous ? PulseGenerator::DOWN
                                                           : PulseGenerator::NONE;
    const std::int32_t valid = PulseGenerator::ValidateRepeatFreq(value, previous, going);
    double stored = 0.0;
    if (highSpeed) {
      // An entered frequency is a fixed one, as the Trig/Sync items make it.
      const PulseGenerator& g = *signalGenerator_;
      // The flag is set only where the run takes its frequency from the generator, with an
      // internal trigger or an external one using the internal settings. With external sync the
      // value is stored but the flag stays as it is.
      if (g.GetSpeedMode() == SpeedModeHigh &&
          (g.GetTriggerMode() == TriggerModeInternal ||
           g.GetExtTriggerMode() == ExtTriggerModeInternalSettings)) {
        signalGenerator_->SetFrequencyHighSpeedEnabled(true);
      }
      stored = signalGenerator_->SetFrequencyHighSpeed(valid);
    } else {
      signalGenerator_->SetInternalRepeatFreq(valid);
      stored = signalGenerator_->GetInternalRepeatFrequency();
    }
    box->setValue(static_cast<int>(stored));
    shownText = box->text();
    if (highSpeed) {
      UpdateHighSpeedFreq();
    }
    // The diagram's header gives the run's repeat frequency.
    UpdateTimingDiagram();
  } catch (const std::exception& error) {
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning, QStringLiteral("FAIL!"),
                     ToQString(error.what()));
  }
  // Outside the try block, so the handlers work again after a failure too.
  formsEventsDisabled_ = false;
}

// ---- Filling from the generator ----

void Form1::UpdateGenerationControls() {
  formsEventsDisabled_ = true;
  PulseGenerator& g = *signalGenerator_;
  if (g.GetSpeedMode() == SpeedModeHigh) {
    if (!view_.radioButtonSpeedHigh->isChecked()) {
      view_.radioButtonSpeedHigh->setChecked(true);
    }
  } else if (!view_.radioButtonSpeedNormal->isChecked()) {
    view_.radioButtonSpeedNormal->setChecked(true);
  }
  QDoubleSpinBox* repeatFor = view_.numericUpDownHighSpeedRepeatForTime;
  repeatFor->setToolTip(QStringLiteral("Length of the burst, in ms: %1 to %2")
                            .arg(repeatFor->textFromValue(repeatFor->minimum()),
                                 repeatFor->textFromValue(repeatFor->maximum())));
  // The box's range must already be set, since FillBox limits the burst time to it and writes the
  // limited value back in seconds.
  FillBox<QDoubleSpinBox, double>(view_.numericUpDownHighSpeedRepeatForTime,
                                  g.GetRepeatForHighSpeedSeconds() * 1000.0,
                                  "Exception setting HS repeat time ",
                                  [&g](double ms) { g.SetRepeatForHighSpeedSeconds(ms / 1000.0); });
  UpdateHighSpeedFreq();
  FillBox<QDoubleSpinBox, double>(view_.numericUpDownTriggerDelayUs, g.GetTriggerDelayUs(),
                                  "Exception setting trigg delay ",
                                  [&g](double us) { g.SetTriggerDelayUs(us); });
  FillBox<QSpinBox, int>(view_.numericUpDownInternalFrequencyHz, g.GetInternalRepeatFrequency(),
                         "Exception setting internal repeat freq ",
                         [&g](double hz) { g.SetInternalRepeatFreq(hz); });
  // Remembered as the earlier value, from which FrequencyBoxChanged works out the direction of the
  // operator's next change.
  internalFreqShownText_ = view_.numericUpDownInternalFrequencyHz->text();
  // A count of 0 (or one above the box) would show as the box's bound and run as itself.
  FillBox<QSpinBox, int>(view_.numericUpDownStopAfter, g.GetInternalRepeatStopAfter(),
                         "Exception setting internal stop after ", [&g](double n) {
                           g.SetInternalRepeatStopAfter(static_cast<std::uint32_t>(n));
                         });
  FillBox<QSpinBox, int>(view_.numericUpDownTriggerExtStopAfter, g.GetExtContStopAfter(),
                         "Exception setting ext stop after ",
                         [&g](double n) { g.SetExtContStopAfter(static_cast<std::uint32_t>(n)); });
  formsEventsDisabled_ = false;
}

void Form1::UpdateHighSpeedFreq() {
  if (!signalGenerator_ || view_.numericUpDownHighSpeedFreqHz == nullptr) {
    return;
  }
  PulseGenerator& g = *signalGenerator_;
  QSpinBox* box = view_.numericUpDownHighSpeedFreqHz;
  QLabel* caption = view_.trigSyncCaptions[TRIG_TBL_ROW_FREQ_HIGH_SPEED];
  if (g.GetSpeedMode() == SpeedModeHigh && !g.GetFrequencyHighSpeedEnabled()) {
    // Without the fixed-frequency flag (a file or the unit may clear it) a burst runs at the
    // duty-cycle frequency, not at the stored one: the box shows what the run will use.
    std::uint32_t runs = 0;
    try {
      runs = g.ChooseRunRepeat(pulsePattern_).frequency;
    } catch (const std::exception&) {
      // When no run repeat can be chosen, the duty-cycle frequency of the limiting channel is
      // shown instead. It is held between 1 and 1000000 before the conversion, and a value that is
      // not finite gives 1.
      const std::uint32_t d = pulsePattern_.GetLimitingDCChannel(SpeedModeHigh);
      const double dc = pulsePattern_.GetChannelDCFrequency(d, SpeedModeHigh);
      runs = std::isfinite(dc) ? static_cast<std::uint32_t>(std::clamp(dc, 1.0, 1000000.0)) : 1;
    }
    caption->setText(QStringLiteral("Duty cycle (Hz)"));
    caption->setToolTip(
        QStringLiteral("The burst runs at the duty-cycle frequency. Enter a frequency to fix it."));
    // Set directly and not through FillBox, so the displayed duty-cycle frequency does not replace
    // the stored fixed one.
    const QSignalBlocker quiet(box);
    box->setValue(static_cast<int>(std::clamp<std::uint32_t>(runs, 1, 1000000)));
  } else {
    caption->setText(QStringLiteral("Frequency (Hz)"));
    caption->setToolTip(QString());
    FillBox<QSpinBox, int>(box, g.GetFrequencyHighSpeed(), "Exception hs freq ",
                           [&g](double hz) { g.SetFrequencyHighSpeed(hz); });
  }
  highSpeedFreqShownText_ = box->text();
}

void Form1::SyncAndUpdateTrigSyncSettingPanel() {
  formsEventsDisabled_ = true;
  PulseGenerator& g = *signalGenerator_;
  // Sets the radio button that is to be on. The button's handler still runs, but returns because
  // formsEventsDisabled_ is set.
  auto chooseRepeat = [this](bool continuous) {
    (continuous ? view_.radioButtonRepeatContinuous : view_.radioButtonStopAfter)->setChecked(true);
  };
  if (g.GetTriggerMode() == TriggerModeInternal) {
    chooseRepeat(g.GetIntTriggerMode() == IntTriggerModeInfinite);
    // An internal trigger has no edge; one left over from a file or the unit is removed, so that
    // the generator matches the item shown.
    if (g.GetExtTriggerType() != ExtTriggerTypeNone) {
      g.SetExtTriggerType(ExtTriggerTypeNone);
    }
    menuItemIntSyncNoTrig_Click(MenuClick::WithoutSender);
  } else {
    switch (g.GetExtTriggerType()) {
      case ExtTriggerTypeNone:
        // An external trigger needs an edge. When none is set, rising is stored and shown, so that
        // the panel and the generator agree.
        g.SetExtTriggerType(ExtTriggerTypeRisingEdge);
        view_.radioButtonEdgeRising->setChecked(true);
        break;
      case ExtTriggerTypeRisingEdge:
        view_.radioButtonEdgeRising->setChecked(true);
        break;
      default:
        view_.radioButtonEdgeFalling->setChecked(true);
        break;
    }
    // Both external items share the trigger mode, and this mode decides between them. It also
    // decides where the repeat choice comes from: the internal trigger mode here, the external one
    // in the other branch.
    if (g.GetExtTriggerMode() == ExtTriggerModeInternalSettings) {
      chooseRepeat(g.GetIntTriggerMode() == IntTriggerModeInfinite);
      g.SetFrequencyHighSpeedEnabled(g.GetSpeedMode() == SpeedModeHigh);
      menuItemIntSyncExtTrig_Click(MenuClick::WithoutSender);
    } else {
      chooseRepeat(g.GetExtTriggerMode() == ExtTriggerModeInfinite);
      g.SetFrequencyHighSpeedEnabled(false);
      menuItemExtSync_Click(MenuClick::WithoutSender);
    }
  }
  formsEventsDisabled_ = false;
  view_.groupBoxTrigSync->update();
}
