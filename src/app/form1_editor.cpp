// Form1: the pulse pattern editor.

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "app/form1.h"
#include "config/app_config.h"
#include "config/installation.h"
#include "generator/pulse_generator.h"
#include "pattern/decimal.h"
#include "ui/channel_panel.h"
#include "ui/operator_prompts.h"
#include "ui/pulse_row_boxes.h"
#include "ui/qt_text.h"
#include "ui/select_number_dialog.h"

namespace {

// Clears a flag on every way out of a scope and puts back what it held before.
class ScopedFlag {
 public:
  // The old value is taken before the flag is set, so guards on one flag can nest: an inner guard
  // that finds true puts true back, and only the outermost one returns the flag to false.
  explicit ScopedFlag(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = old_; }
  // Copying is ruled out because a copy would write the old value back a second time, possibly
  // while the first guard still needs the flag set.
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// Null is accepted because callers pass the result of GetFreqLabel straight in, and that is null
// for a channel without a panel.
void SetTextColour(QLabel* label, const QColor& colour) {
  if (label == nullptr) {
    return;
  }
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

// Without a colour the box gets a default-constructed palette, which sets no roles of its own, so
// its colours come from its parent or the application again. This drops every palette change made
// on the box, not only the background.
void SetBoxBackground(QWidget* box, const std::optional<QColor>& colour) {
  if (colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, *colour);
    box->setPalette(palette);
  } else {
    box->setPalette(QPalette());
  }
  box->repaint();
}

}  // namespace

// The panel is entered in channelPanels_ before its signals are connected, because both slots find
// their channel by searching that array. The group box must already have a box layout: the cast
// below is not checked.
void Form1::createPulsePanel(std::uint32_t channelIndex) {
  auto* panel = new ChannelPanel(channelIndex, xDpiScale_, yDpiScale_, view_.groupBoxPulsePattern);
  channelPanels_[channelIndex] = panel;
  // Panels are created from the last channel to the first and each goes to the left edge, so
  // the channels read left to right in index order.
  auto* row = static_cast<QBoxLayout*>(view_.groupBoxPulsePattern->layout());
  row->insertWidget(0, panel);
  connect(panel, &ChannelPanel::timeEdited, this, &Form1::TimeValueChanged);
  connect(panel, &ChannelPanel::multiplierEdited, this, &Form1::MultiplierValueChanged);
}

// Takes the pattern by value and moves it in, so the editor owns its copy and the caller's object
// is not tied to later edits.
void Form1::MakePattern(PulsePattern pattern) {
  pulsePattern_ = std::move(pattern);
  pulsePatternSet_ = true;
}

// Reads as false while the menu item does not exist yet, so the editor can be filled before the
// menu is built.
bool Form1::MultipliersShown() const {
  return view_.menuItemShowMultipliers != nullptr && view_.menuItemShowMultipliers->isChecked();
}

// Makes the pattern the edited one and refits the whole editor to it. Callers also pass
// pulsePattern_ itself to redraw after a change of row count or multiplier column. The pattern has
// to be stored before the panels are filled, since UpdatePulsePanel reads pulsePattern_ and not
// the argument.
void Form1::SwitchPulsePattern(const PulsePattern& pattern) {
  // Repainting is held back rather than the panel hidden: hiding would take the focus from a
  // box being edited, and its entry would land in the new pattern.
  view_.panelPulsePattern->setUpdatesEnabled(false);
  // The old limiting channel's label must turn black before the index is reset.
  // UpdateAllChannelTimesAndFrequencies only blackens the label of the current index, so a red
  // label on channel 2 would otherwise stay red once the index is 0.
  SetTextColour(GetFreqLabel(limitingChannel_), Qt::black);
  limitingChannel_ = 0;
  // Comparing addresses detects a redraw of the current pattern, where copying it onto itself
  // would be wasted work.
  if (&pattern != &pulsePattern_) {
    MakePattern(pattern);
  }
  // The designed width, widened by what the boxes need to show their largest values whole.
  const PulseRowWidths widths = RowBoxWidths();
  // Only the excess over the designed box width is added: a time box that needs 12 pixels more
  // than PULSE_TIME_BOX_WIDTH makes the column 12 pixels wider.
  int columnWidth = PULSEPATTERN_PANEL_WIDTH + widths.time - PULSE_TIME_BOX_WIDTH;
  if (!MultipliersShown()) {
    const int m = xDpiScale_ > 1.0 ? dpiScaleWidth(14, 0.0) : 1;
    // Hiding the multipliers takes their share off the column, less the margin m. The lower bound
    // of 0 keeps a margin larger than that share from widening the column instead.
    columnWidth -= std::max(PULSEPATTERN_PANEL_WIDTH_NO_MULTIPLIERS_DELTA - m, 0);
  } else {
    columnWidth += widths.multiplier - PULSE_MULTIPLIER_BOX_WIDTH;
  }
  // Stays -1 when no channel reports a height, as in remote mode or with no visible row; the
  // panels then keep the height they have.
  int requiredHeight = -1;
  // The test comes before the decrement, so an unsigned index runs from NUM_CHANNELS_UI - 1 down
  // to 0 and the body never sees a wrapped value.
  for (std::uint32_t c = NUM_CHANNELS_UI; c-- > 0;) {
    ChannelPanel* panel = channelPanels_[c];
    if (panel == nullptr) {
      continue;
    }
    panel->setVisible(PulsePattern::GetChannelEnabled(c));
    panel->SetColumnWidth(columnWidth);
    int channelHeight = -1;
    UpdatePulsePanel(c, panel->PulseArea(), channelHeight);
    requiredHeight = std::max(requiredHeight, channelHeight);
  }
  if (requiredHeight > 0) {
    // Every column gets the height of the tallest, as panels docked side by side do.
    for (ChannelPanel* panel : channelPanels_) {
      if (panel != nullptr) {
        panel->SetPulseAreaHeight(requiredHeight);
      }
    }
  }
  for (std::uint32_t k = 0; k < 4; ++k) {
    UpdateVoltage(k, true);
  }
  // Filling the panels may have appended rows, so the tab chain is rebuilt after the loop; boxes
  // of new rows would otherwise sit outside it.
  UpdateEditorTabOrder();
  // Enabling updates again also schedules a repaint, which shows all the changes made above at
  // once.
  view_.panelPulsePattern->setUpdatesEnabled(true);
  AdjustFormSize();
}

// Moves a row's multiplier into its time, so a time of 2.5 with multiplier 4 becomes 10 with
// multiplier 1. A missing pulse or a multiplier that is already 1 is left alone, which makes
// repeated calls harmless.
void Form1::FoldMultiplier(std::uint32_t channelIndex, std::uint32_t row) {
  Pulse* pulse = pulsePattern_.GetPulse(channelIndex, row);
  if (pulse == nullptr) {
    return;
  }
  // Validation comes before the multiplier is read, so a correction made there is already part of
  // the product.
  PulsePattern::ValidatePulse(*pulse);
  const std::int32_t m = pulse->multiplier_;
  if (m == 1) {
    return;
  }
  // The effective duration is kept: with the column hidden the operator sees and edits it as
  // the time itself.
  std::optional<Decimal> product;
  // The product is formed in Decimal when the time has such a form. If it has none, or the
  // multiplication overflows, product stays empty and the double product further down is used.
  if (const auto time = Decimal::FromDouble(pulse->time_)) {
    try {
      product = *time * m;
    } catch (const std::overflow_error&) {
    }
  }
  // The multiplier is reset before the new time is stored, so the row never holds the folded time
  // together with the old multiplier. The fallback can still read pulse->time_, because it is
  // unchanged up to that point.
  pulse->multiplier_ = 1;
  if (product) {
    pulsePattern_.SetPulseTime(channelIndex, row, *product);
  } else {
    pulsePattern_.SetPulseTime(channelIndex, row, pulse->time_ * m);
  }
}

// Fills one channel's rows from pulsePattern_. In remote mode only the values of existing boxes
// are refreshed; otherwise rows are added, limits set and visibility decided too. requiredHeight
// is -1 unless the local path shows at least one row. The pattern itself is changed as well:
// hidden rows are zeroed and hidden multipliers folded.
void Form1::UpdatePulsePanel(std::uint32_t channelIndex, QWidget* pulseArea, int& requiredHeight) {
  requiredHeight = -1;
  // The area has to be the one belonging to channelIndex; a foreign or null area leaves both panel
  // and pattern untouched.
  const int index = GetChannelIndex(pulseArea);
  if (index < 0 || static_cast<std::uint32_t>(index) != channelIndex ||
      channelIndex >= pulsePattern_.GetChannelCount()) {
    return;
  }
  ChannelPanel* panel = channelPanels_[channelIndex];
  // While this flag is set EditedCell returns nothing, so a box that signals a change because it
  // is being filled or its range moves does not write that value back into the pattern.
  const ScopedFlag refreshing(editorRefreshing_);
  const std::uint32_t count = pulsePattern_.GetPulseCount(channelIndex);
  const std::uint32_t shown = PulsePattern::GetChannelShowPulses(channelIndex);
  const bool enabled = PulsePattern::GetChannelEnabled(channelIndex);
  const bool multipliers = MultipliersShown();

  if (shownStatus_.remoteMode) {
    for (std::uint32_t r = 0; r < count; ++r) {
      // The try block sits inside the loop, so a row that throws is logged and the remaining rows
      // are still filled.
      try {
        Pulse* pulse = pulsePattern_.GetPulse(channelIndex, r);
        // A row that is not shown must not add to the channel's duration, so it becomes 0 times 1.
        if (r >= shown || !enabled) {
          pulse->time_ = 0.0;
          pulse->multiplier_ = 1;
        } else if (!multipliers) {
          FoldMultiplier(channelIndex, r);
        }
        // This test follows the pattern changes on purpose: pulses without a box still have to be
        // zeroed or folded, and only the display part is skipped.
        if (r >= panel->RowCount()) {
          continue;
        }
        const std::string where =
            std::to_string(channelIndex) + " pulse index " + std::to_string(r) + " ";
        TimeBox* timeBox = panel->TimeControl(r);
        const double time = pulsePattern_.GetPulseTime(channelIndex, r);
        // Limits are not refreshed on this path, so a remote value may lie outside those the box
        // still has. The box then shows its minimum and the refusal is logged, while the pattern
        // keeps the received time.
        if (auto refusal = RangeRefusal(time, timeBox->minimum(), timeBox->maximum())) {
          DebugForm::AppendText("Exception setting time on ch index " + where +
                                ToStdString(*refusal));
          timeBox->SetValueQuietly(timeBox->minimum());
        } else {
          timeBox->SetValueQuietly(time);
        }
        ClampingSpinBox* multiplierBox = panel->MultiplierControl(r);
        const int multiplier = pulsePattern_.GetPulseMultiplier(channelIndex, r);
        if (auto refusal =
                RangeRefusal(multiplier, multiplierBox->minimum(), multiplierBox->maximum())) {
          DebugForm::AppendText("Exception setting multiplier on ch index " + where +
                                ToStdString(*refusal));
          multiplierBox->SetValueQuietly(multiplierBox->minimum());
        } else {
          multiplierBox->SetValueQuietly(multiplier);
        }
      } catch (const std::exception& error) {
        DebugForm::AppendText(std::string("Remote UpdatePulsePanel failed ") + error.what());
      }
    }
    UpdateAllChannelTimesAndFrequencies();
    return;
  }

  int bottom = -1;
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::int32_t state = pulsePattern_.GetPulseState(channelIndex, r);
    // Rows are added on demand. Since r rises by one from 0, the appended row gets index r, and
    // the lookups below find it.
    if (r >= panel->RowCount()) {
      std::vector<QString> refusals;
      panel->AppendRow(state, pulsePattern_.GetPulseTime(channelIndex, r),
                       pulsePattern_.GetPulseMultiplier(channelIndex, r), refusals);
      for (const QString& refusal : refusals) {
        DebugForm::AppendText(ToStdString(refusal));
      }
    }
    // Limits and the state label follow the row's pulse: a loaded pattern may differ.
    panel->StateLabel(r)->setText(state == 1 ? QStringLiteral("1") : QStringLiteral("0"));
    TimeBox* timeBox = panel->TimeControl(r);
    // Decimals and range are set before the value, which would otherwise be held to the limits of
    // the pulse shown earlier. The tooltip also depends on this order, as it prints the new limits
    // through the box's own text conversion.
    timeBox->SetShownDecimals(pulsePattern_.GetPulseDecimals(channelIndex, r));
    timeBox->setRange(pulsePattern_.GetPulseMin(channelIndex, r),
                      pulsePattern_.GetPulseMax(channelIndex, r));
    timeBox->setSingleStep(pulsePattern_.GetPulseIncrement(channelIndex, r));
    timeBox->setToolTip(QStringLiteral("Duration of the row, in \u00b5s: %1 to %2")
                            .arg(timeBox->textFromValue(timeBox->minimum()),
                                 timeBox->textFromValue(timeBox->maximum())));
    ClampingSpinBox* multiplierBox = panel->MultiplierControl(r);
    multiplierBox->setToolTip(
        QStringLiteral("Multiplier of the row's duration: %1 to %2; the row lasts t \u00d7 n")
            .arg(multiplierBox->minimum())
            .arg(multiplierBox->maximum()));
    // The fold has to happen before the time box is filled, so that the box shows the folded
    // product and not the bare time.
    if (multipliers) {
      multiplierBox->SetValueQuietly(pulsePattern_.GetPulseMultiplier(channelIndex, r));
    } else {
      FoldMultiplier(channelIndex, r);
      multiplierBox->SetValueQuietly(1);
    }
    timeBox->SetValueQuietly(pulsePattern_.GetPulseTime(channelIndex, r));

    QLabel* label = panel->StateLabel(r);
    if (r < shown && enabled) {
      label->setVisible(true);
      timeBox->setVisible(true);
      multiplierBox->setVisible(multipliers);
      bottom = std::max(bottom, panel->RowBottom(r));
    } else {
      // Hiding a row erases its duration in the pattern, not just its boxes. Raising the row count
      // or enabling the channel again therefore brings the row back with 0 and multiplier 1.
      Pulse* pulse = pulsePattern_.GetPulse(channelIndex, r);
      pulse->time_ = 0.0;
      pulse->multiplier_ = 1;
      label->setVisible(false);
      timeBox->setVisible(false);
      multiplierBox->setVisible(false);
      timeBox->SetValueQuietly(0.0);
      multiplierBox->SetValueQuietly(1);
    }
  }
  if (bottom >= 0) {
    // Room of 16 is left below the lowest visible row: a row bottom of 200 gives 216.
    requiredHeight = bottom + 16;
  }
  UpdateAllChannelTimesAndFrequencies();
}

// Translates a box into its channel and row, or nothing if the change must be ignored. The row
// lookup is passed as a member pointer so that time and multiplier boxes share these checks. It
// relies on the boxes being direct children of the pulse area, because the channel is found from
// the parent widget.
std::optional<Form1::PatternCell> Form1::EditedCell(const QWidget* box,
                                                    int (ChannelPanel::*rowOf)(const QWidget*)
                                                        const) const {
  if (editorRefreshing_ || box == nullptr) {
    return std::nullopt;
  }
  const int channel = GetChannelIndex(box->parentWidget());
  if (channel < 0) {
    return std::nullopt;
  }
  const auto c = static_cast<std::uint32_t>(channel);
  const int row = (channelPanels_[c]->*rowOf)(box);
  // The panel can have more rows than the current pattern has pulses, and such a row has nothing
  // to write to.
  if (row < 0 || static_cast<std::uint32_t>(row) >= pulsePattern_.GetPulseCount(c)) {
    return std::nullopt;
  }
  return PatternCell{c, static_cast<std::uint32_t>(row)};
}

void Form1::TimeValueChanged(TimeBox* box) {
  const std::optional<PatternCell> cell = EditedCell(box, &ChannelPanel::RowOfTimeControl);
  if (!cell) {
    return;
  }
  try {
    // SetPulseTime returns the time the pattern settled on, and that goes back into the box, so
    // the two agree even when the entry was adjusted.
    box->SetValueQuietly(pulsePattern_.SetPulseTime(cell->channel, cell->row, box->value()));
  } catch (const std::exception& error) {
    DebugForm::AppendText(std::string("Exception setting pulse time ") + error.what());
    box->SetValueQuietly(box->minimum());
  }
  UpdateAllChannelTimesAndFrequencies();
}

// Stores the multiplier, then submits the row's time again so that the pattern handles it with the
// new multiplier in place. Both boxes are rewritten from the returned values.
void Form1::MultiplierValueChanged(ClampingSpinBox* box) {
  const std::optional<PatternCell> cell = EditedCell(box, &ChannelPanel::RowOfMultiplierControl);
  if (!cell) {
    return;
  }
  const std::uint32_t c = cell->channel;
  const std::uint32_t row = cell->row;
  ChannelPanel* panel = channelPanels_[c];
  box->SetValueQuietly(pulsePattern_.SetPulseMultiplier(c, row, box->value()));
  TimeBox* timeBox = panel->TimeControl(row);
  const double time = timeBox->value();
  try {
    timeBox->SetValueQuietly(pulsePattern_.SetPulseTime(c, row, time));
  } catch (const std::exception& error) {
    DebugForm::AppendText("Exception setting time value for ch index " + std::to_string(c) +
                          " pulse index " + std::to_string(row) + " Value " +
                          ToStdString(timeBox->textFromValue(time)) + " " + error.what());
    timeBox->SetValueQuietly(timeBox->minimum());
  }
  UpdateAllChannelTimesAndFrequencies();
}

// Turns a period in microseconds into hertz: 250 gives 1 / 250 * 1000000 = 4000.
QString Form1::FrequencyText(double periodUs) {
  // Written as a negated comparison so that NaN takes this branch along with zero and negative
  // periods.
  if (!(periodUs > 0.0)) {
    return QStringLiteral("Inf");
  }
  const double frequency = 1.0 / periodUs * 1000.0 * 1000.0;
  const auto exact = Decimal::FromDouble(frequency);
  if (!exact) {
    return QStringLiteral("Inf");
  }
  // Above 1 Hz the value is rounded to a whole number, at or below it to six decimals, so that
  // slow patterns do not read as 0. Ties go to the even digit: 2.5 becomes 2.
  const std::string text = exact->RoundHalfEven(frequency > 1.0 ? 0 : 6).ToString();
  return ToQString(text.substr(0, PANEL_F_INFO_NUMBERS));
}

void Form1::UpdateChannelTimeAndFrequency(std::uint32_t channelIndex) {
  QLabel* label = GetFreqLabel(channelIndex);
  if (label == nullptr || channelIndex >= pulsePattern_.GetChannelCount()) {
    return;
  }
  // Without a generator object the period is worked out for normal speed, so the labels can be
  // filled before one exists.
  const SpeedMode speed = signalGenerator_ ? signalGenerator_->GetSpeedMode() : SpeedModeNormal;
  label->setText(FrequencyText(pulsePattern_.GetChannelDCTimeInMicroSeconds(channelIndex, speed)));
}

// Brings everything derived from the pattern up to date; the edit slots and the panel refresh end
// with this call.
void Form1::UpdateAllChannelTimesAndFrequencies() {
  const std::uint32_t channels = std::min(pulsePattern_.GetChannelCount(), NUM_CHANNELS_UI);
  for (std::uint32_t c = 0; c < channels; ++c) {
    UpdateChannelTimeAndFrequency(c);
  }
  // The previous label turns black before the new one turns red. If the limiting channel has not
  // changed, the same label ends up red again.
  SetTextColour(GetFreqLabel(limitingChannel_), Qt::black);
  if (channels > 0) {
    const SpeedMode speed = signalGenerator_ ? signalGenerator_->GetSpeedMode() : SpeedModeNormal;
    limitingChannel_ = pulsePattern_.GetLimitingDCChannel(speed);
    SetTextColour(GetFreqLabel(limitingChannel_), Qt::red);
  }
  UpdateHighSpeedFreq();
  UpdateTimingDiagram();
}

std::uint32_t Form1::findMaximumNumOfPulseRowsVisible() {
  return MostShownRows();
}

void Form1::unifyNumOfPulseRowsVisible(std::uint32_t n) {
  ShowRowsInEveryChannel(n);
}

void Form1::menuItemShowMultipliers_Click() {
  // The action has already toggled its check mark; while the window fills its controls the
  // click is refused, so the mark goes back.
  if (formsEventsDisabled_) {
    const QSignalBlocker quiet(view_.menuItemShowMultipliers);
    view_.menuItemShowMultipliers->setChecked(!view_.menuItemShowMultipliers->isChecked());
    return;
  }
  // The choice is stored first, then the editor is refitted. Switching the column off folds the
  // multipliers into the times, so switching it on again shows 1 in each row and not the former
  // values.
  config_.SetRowDurationMultipliersChecked(view_.menuItemShowMultipliers->isChecked());
  SwitchPulsePattern(pulsePattern_);
  UpdateAllChannelTimesAndFrequencies();
  doVoltageControlsLayout();
  AdjustFormSize();
}

// Sets one row count for all channels, with channel 0 standing for the current value. A count
// outside 2 to 10 opens the dialog at the nearer bound, so 1 opens at 2.
void Form1::menuItemSetNumberOfRows_Click() {
  constexpr int MIN_ROWS = 2;
  constexpr int MAX_ROWS = 10;
  // Opens at the current count, so OK without a change changes nothing.
  const int current =
      std::clamp(static_cast<int>(PulsePattern::GetChannelShowPulses(0)), MIN_ROWS, MAX_ROWS);
  SelectNumberDialog dialog(QStringLiteral("Set the number of visible rows"),
                            QStringLiteral("Set the number of visible pulse pattern rows (2-10)"),
                            MIN_ROWS, MAX_ROWS, current, this);
  if (prompts_.ExecDialog(dialog, QDialog::Rejected,
                          QStringLiteral("Set the number of visible pulse pattern rows (2-10)")) !=
      QDialog::Accepted) {
    return;
  }
  const int chosen = dialog.Value();
  if (static_cast<std::uint32_t>(chosen) == PulsePattern::GetChannelShowPulses(0)) {
    return;
  }
  const std::uint32_t channels = std::min(pulsePattern_.GetChannelCount(), NUM_CHANNELS_UI);
  for (std::uint32_t c = 0; c < channels; ++c) {
    PulsePattern::SetChannelShowPulses(c, chosen);
    // The count is read back from PulsePattern, so the configuration holds what was accepted there
    // and not the raw choice.
    config_.SetChannelsNumberOfVisibleRows(c, PulsePattern::GetChannelShowPulses(c));
  }
  SwitchPulsePattern(pulsePattern_);
  UpdateAllChannelTimesAndFrequencies();
  update();
}

// Searches the panels for the one owning this area. Null and unknown widgets give -1, which
// callers must test before converting to an unsigned index.
int Form1::GetChannelIndex(const QWidget* pulseArea) const {
  if (pulseArea == nullptr) {
    return -1;
  }
  for (std::uint32_t c = 0; c < NUM_CHANNELS_UI; ++c) {
    if (channelPanels_[c] != nullptr && channelPanels_[c]->PulseArea() == pulseArea) {
      return static_cast<int>(c);
    }
  }
  return -1;
}

QWidget* Form1::GetChannelPulsePatternPanel(std::uint32_t channelIndex) const {
  ChannelPanel* panel = GetChannelPanel(channelIndex);
  return panel != nullptr ? panel->PulseArea() : nullptr;
}

QLabel* Form1::GetFreqLabel(std::uint32_t channelIndex) const {
  ChannelPanel* panel = GetChannelPanel(channelIndex);
  return panel != nullptr ? panel->FrequencyLabel() : nullptr;
}

// Never returns null, unlike GetFreqLabel. Channels without a panel share one hidden label,
// created on first use and owned by the window, so callers can set its text without a check.
QLabel* Form1::GetChannelLabel(std::uint32_t channelIndex) {
  if (ChannelPanel* panel = GetChannelPanel(channelIndex)) {
    return panel->NameLabel();
  }
  if (spareChannelLabel_ == nullptr) {
    spareChannelLabel_ = new QLabel(this);
    spareChannelLabel_->setVisible(false);
  }
  return spareChannelLabel_;
}

QColor Form1::PulseHighlightColour() {
  return QColor(0xFF, 0xA5, 0x00);  // orange
}

// Colours the time box of each row, hidden ones included, and passes all rows to the diagram in a
// single call. The given index is returned even if the channel has no panel.
int Form1::highlightPulseControls(std::uint32_t channelIndex, const QColor& colour) {
  if (ChannelPanel* panel = GetChannelPanel(channelIndex)) {
    std::vector<std::uint32_t> rows;
    for (std::uint32_t r = 0; r < panel->RowCount(); ++r) {
      SetBoxBackground(panel->TimeControl(r), colour);
      rows.push_back(r);
    }
    MirrorHighlightOnDiagram(channelIndex, rows);
  }
  return static_cast<int>(channelIndex);
}

int Form1::restorePulseControlBackgrounds(std::uint32_t channelIndex) {
  if (ChannelPanel* panel = GetChannelPanel(channelIndex)) {
    for (std::uint32_t r = 0; r < panel->RowCount(); ++r) {
      SetBoxBackground(panel->TimeControl(r), std::nullopt);
    }
    ClearDiagramHighlight(channelIndex);
  }
  return static_cast<int>(channelIndex);
}

int Form1::highlightPulseControl(std::uint32_t channelIndex, std::uint32_t row) {
  ChannelPanel* panel = GetChannelPanel(channelIndex);
  if (panel != nullptr && row < panel->RowCount()) {
    SetBoxBackground(panel->TimeControl(row), PulseHighlightColour());
    MirrorHighlightOnDiagram(channelIndex, {row});
  }
  return static_cast<int>(channelIndex);
}

// Marks zero rows lying between two non-zero ones. With durations 5, 0, 0, 3, 0 the row holding 3
// causes rows 1 and 2 to be marked; row 4 is not, since no non-zero row follows it.
int Form1::highlightMiddleZeroPulseControls(std::uint32_t channelIndex) {
  ChannelPanel* panel = GetChannelPanel(channelIndex);
  if (panel == nullptr || channelIndex >= pulsePattern_.GetChannelCount()) {
    return static_cast<int>(channelIndex);
  }
  const std::uint32_t rows = std::min(panel->RowCount(), pulsePattern_.GetPulseCount(channelIndex));
  int lastNonZero = -1;
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (pulsePattern_.GetPulse(channelIndex, r)->EffectiveDuration() == 0.0) {
      continue;
    }
    // Leading zeros are passed over here, because no non-zero row has been seen yet.
    if (lastNonZero >= 0) {
      for (auto between = static_cast<std::uint32_t>(lastNonZero) + 1; between < r; ++between) {
        SetBoxBackground(panel->TimeControl(between), PulseHighlightColour());
        MirrorHighlightOnDiagram(channelIndex, {between});
      }
    }
    lastNonZero = static_cast<int>(r);
  }
  return static_cast<int>(channelIndex);
}

int Form1::highlightPulseControlsWithValue(std::uint32_t channelIndex, double value) {
  ChannelPanel* panel = GetChannelPanel(channelIndex);
  if (panel == nullptr || channelIndex >= pulsePattern_.GetChannelCount()) {
    return static_cast<int>(channelIndex);
  }
  const std::uint32_t rows = std::min(panel->RowCount(), pulsePattern_.GetPulseCount(channelIndex));
  for (std::uint32_t r = 0; r < rows; ++r) {
    // The comparison is exact, without a tolerance, and uses the duration with its multiplier
    // applied: a time of 5 with multiplier 2 matches 10, not 5.
    if (pulsePattern_.GetPulse(channelIndex, r)->EffectiveDuration() == value) {
      SetBoxBackground(panel->TimeControl(r), PulseHighlightColour());
      MirrorHighlightOnDiagram(channelIndex, {r});
    }
  }
  return static_cast<int>(channelIndex);
}

// Chains the boxes after the last voltage box, channel by channel and row by row, time before
// multiplier. Each call places a box behind the previous one, so the links must be made in this
// order. Hidden boxes are chained too and need no new order when shown.
void Form1::UpdateEditorTabOrder() {
  QWidget* previous = view_.numericUpDownVoltage[3];
  for (ChannelPanel* panel : channelPanels_) {
    if (panel == nullptr) {
      continue;
    }
    for (std::uint32_t r = 0; r < panel->RowCount(); ++r) {
      for (QWidget* box : {static_cast<QWidget*>(panel->TimeControl(r)),
                           static_cast<QWidget*>(panel->MultiplierControl(r))}) {
        if (previous != nullptr) {
          QWidget::setTabOrder(previous, box);
        }
        previous = box;
      }
    }
  }
}

// Makes a spin box take over text that is still being typed. The Save commands call it first,
// because a menu shortcut does not move the focus and the typed value would be missing from the
// file.
void Form1::commitFocusedEdit() {
  QWidget* focused = QApplication::focusWidget();
  // The focus may be on a child of the spin box, such as its line edit, so the search climbs
  // through the parents.
  while (focused != nullptr && qobject_cast<QAbstractSpinBox*>(focused) == nullptr) {
    focused = focused->parentWidget();
  }
  // Boxes in other windows, such as a dialog, are left alone.
  if (focused != nullptr && isAncestorOf(focused)) {
    static_cast<QAbstractSpinBox*>(focused)->interpretText();
  }
}
