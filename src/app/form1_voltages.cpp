// Form1: the laser power controls, and the connections of the editor and the panels.

#include <QAction>
#include <QBoxLayout>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <array>

#include "app/form1.h"
#include "config/app_config.h"
#include "config/laser_power.h"
#include "ui/channel_panel.h"

namespace {

// The boxes and the pattern slots share one index, 0 to 3, while the handler of a box change
// counts from 1 to 4.
constexpr std::uint32_t VOLTAGE_BOXES = 4;

}  // namespace

// The leading :: picks the free function; without it the name would find this member again and
// recurse without end.
std::int32_t Form1::VoltageToPercent(double voltage, double minimum, double maximum) {
  return ::VoltageToPercent(voltage, minimum, maximum);
}

std::int32_t Form1::PercentToVoltage(double percent, double minimum, double maximum) {
  return ::PercentToVoltage(percent, minimum, maximum);
}

// Carries one slot's power in one direction: with fromPod the pattern's voltage is shown in the
// box as a percentage, otherwise the box's percentage is written to the pattern as a voltage. Both
// directions then refresh the tooltip and the enabled state. A slot of 4 or more is ignored.
void Form1::UpdateVoltage(std::uint32_t slot, bool fromPod) {
  if (slot >= VOLTAGE_BOXES) {
    return;
  }
  // While this is set, the setValue below still reaches numericUpDownVoltage_ValueChanged, but is
  // not taken for an edit that must be written back and noted.
  formsEventsDisabled_ = true;
  try {
    const LaserPowerRange range = ReadLaserPowerRange(config_, slot);
    QSpinBox* box = view_.numericUpDownVoltage[slot];
    if (fromPod) {
      // What the box cannot show never goes to the unit.
      if (const auto line = HoldLaserVoltage(slot, range)) {
        DebugForm::AppendText(*line);
      }
      // Read after HoldLaserVoltage has run, so the box shows what the slot holds at that point.
      box->setValue(VoltageToPercent(PulsePattern::GetVoltage(slot), range.minimum, range.maximum));
    } else {
      PulsePattern::SetVoltage(slot, PercentToVoltage(box->value(), range.minimum, range.maximum));
    }
    // The first arg fills %1 and the second %2; a % followed by a blank is no place marker and
    // stays as text.
    box->setToolTip(
        QStringLiteral("Laser power, in %: 0 to 100 (1 % gives voltage %1, 100 % gives %2)")
            .arg(range.minimum)
            .arg(range.maximum));
    box->setEnabled(orvelLaserPresentByChannel_[LaserChannelOfSlot(slot)]);
  } catch (const std::exception&) {
    // The box and the slot keep their values.
  }
  // Cleared, not put back to its earlier state: a caller with more silent changes to make after
  // this call has to set it again.
  formsEventsDisabled_ = false;
}

// Settles which boxes are shown before loading their values; doVoltageControlsLayout relies on
// that visibility.
void Form1::initVoltageControls() {
  formsEventsDisabled_ = true;
  for (std::uint32_t k = 0; k < VOLTAGE_BOXES; ++k) {
    QSpinBox* box = view_.numericUpDownVoltage[k];
    // A box needs both its own setting and a laser on the channel its slot belongs to.
    const bool visible =
        config_.GetVoltageEnabled(k) && orvelLaserPresentByChannel_[LaserChannelOfSlot(k)];
    box->setVisible(visible);
    if (visible) {
      refreshVisibleControl(box);
    }
  }
  // Hidden boxes are loaded too, so their slots also pass through HoldLaserVoltage.
  for (std::uint32_t k = 0; k < VOLTAGE_BOXES; ++k) {
    UpdateVoltage(k, true);
  }
  formsEventsDisabled_ = false;
}

// Centres each shown box on the column of its laser channel, or takes the whole group out of the
// main layout when no box is shown.
void Form1::doVoltageControlsLayout() {
  QGroupBox* group = view_.groupBoxVoltages;
  // isHidden tells whether a box itself was hidden; isVisible would also be false for all boxes
  // while the window is not yet on screen.
  const bool any = std::any_of(view_.numericUpDownVoltage.begin(), view_.numericUpDownVoltage.end(),
                               [](const QSpinBox* box) { return !box->isHidden(); });
  if (!any) {
    group->setVisible(false);
    group->setFixedHeight(0);
    view_.tableMainLayout->removeWidget(group);
    view_.tableMainLayout->invalidate();
    return;
  }
  // The columns stand side by side from the left of the pattern group, each as wide as it is
  // fixed to; their places follow from that without waiting for the layout to run.
  QGroupBox* pattern = view_.groupBoxPulsePattern;
  // The cast is unchecked, so the pattern group must have a layout and it must be a QBoxLayout.
  auto* columns = static_cast<QBoxLayout*>(pattern->layout());
  group->setFixedWidth(pattern->sizeHint().width());
  std::array<int, NUM_CHANNELS_UI> left{};
  int x = pattern->contentsRect().left() + columns->contentsMargins().left();
  for (std::uint32_t c = 0; c < NUM_CHANNELS_UI; ++c) {
    ChannelPanel* panel = channelPanels_[c];
    // A hidden or missing panel gets a place but takes no width. With a start of 10, widths of 100
    // and a spacing of 6, the columns begin at 10, 116 and 222; with the second hidden, the third
    // begins at 116.
    left[c] = x;
    if (panel != nullptr && !panel->isHidden()) {
      x += panel->width() + columns->spacing();
    }
  }
  for (std::uint32_t k = 0; k < VOLTAGE_BOXES; ++k) {
    QSpinBox* box = view_.numericUpDownVoltage[k];
    ChannelPanel* panel = channelPanels_[LaserChannelOfSlot(k)];
    if (box->isHidden() || panel == nullptr) {
      continue;
    }
    // Half the spare width goes to the left: a box 60 wide in a column 100 wide at 116 lands at
    // 136. A box wider than its column starts at the column's left edge instead of before it.
    box->move(left[LaserChannelOfSlot(k)] + std::max((panel->width() - box->width()) / 2, 0),
              box->y());
  }
}

void Form1::numericUpDownVoltage_ValueChanged(std::uint32_t boxNumber) {
  if (boxNumber < 1 || boxNumber > VOLTAGE_BOXES) {
    return;
  }
  QSpinBox* box = view_.numericUpDownVoltage[boxNumber - 1];
  // An entry of 130 becomes 100. setValue emits valueChanged at once, so this handler runs nested
  // with the corrected value before the outer call goes on with the same value.
  if (box->value() > 100) {
    box->setValue(100);
  } else if (box->value() < 0) {
    box->setValue(0);
  }
  // The slot is written first, so NoteEditorChange finds the pattern already updated.
  if (!formsEventsDisabled_) {
    UpdateVoltage(boxNumber - 1, false);
    NoteEditorChange();
  }
}

void Form1::ConnectEditorAndPanels() {
  static_assert(NUM_CHANNELS_UI == 8);
  // Each connect to a lambda adds another connection, so a second run would make every handler
  // fire twice. A call before the trigger group exists leaves the flag clear, and a later call can
  // still connect.
  if (view_.groupBoxTrigSync == nullptr || panelsConnected_) {
    return;
  }
  panelsConnected_ = true;
  const MainWindowView& v = view_;
  connect(v.menuItemShowMultipliers, &QAction::triggered, this,
          [this] { RunGuarded([this] { menuItemShowMultipliers_Click(); }); });
  connect(v.menuItemSetNumberOfRows, &QAction::triggered, this,
          [this] { RunGuarded([this] { menuItemSetNumberOfRows_Click(); }); });
  connect(v.menuItemIntSyncNoTrig, &QAction::triggered, this,
          [this] { menuItemIntSyncNoTrig_Click(MenuClick::WithSender); });
  connect(v.menuItemIntSyncExtTrig, &QAction::triggered, this,
          [this] { menuItemIntSyncExtTrig_Click(MenuClick::WithSender); });
  connect(v.menuItemExtSync, &QAction::triggered, this,
          [this] { menuItemExtSync_Click(MenuClick::WithSender); });

  // One option of each pair reports: choosing the other clears it.
  connect(v.radioButtonSpeedHigh, &QRadioButton::toggled, this,
          [this] { radioButtonSpeedHigh_CheckedChanged(); });
  connect(v.radioButtonEdgeRising, &QRadioButton::toggled, this,
          [this] { radioButtonEdgeRising_CheckedChanged(); });
  connect(v.radioButtonRepeatContinuous, &QRadioButton::toggled, this,
          [this] { radioButtonRepeatContinuous_CheckedChanged(); });

  // Boxes report committed values only (a step, or an entry confirmed by Enter or by leaving
  // the box), never the digits of an entry still being typed.
  for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*>{
           v.numericUpDownTriggerDelayUs, v.numericUpDownInternalFrequencyHz,
           v.numericUpDownHighSpeedFreqHz, v.numericUpDownStopAfter,
           v.numericUpDownTriggerExtStopAfter, v.numericUpDownHighSpeedRepeatForTime}) {
    box->setKeyboardTracking(false);
  }
  connect(v.numericUpDownTriggerDelayUs, &QDoubleSpinBox::valueChanged, this,
          [this] { UpDownTriggerDelay_changed(); });
  connect(v.numericUpDownStopAfter, &QSpinBox::valueChanged, this,
          [this] { upDownInternalStopAfter_changed(); });
  connect(v.numericUpDownTriggerExtStopAfter, &QSpinBox::valueChanged, this,
          [this] { upDownExternalStopAfter_changed(); });
  connect(v.numericUpDownHighSpeedRepeatForTime, &QDoubleSpinBox::valueChanged, this,
          [this] { numericUpDownHighSpeedRepeatTime_ValueChanged(); });
  // Both texts are taken before the connections, so the first change already has a previous value.
  internalFreqShownText_ = v.numericUpDownInternalFrequencyHz->text();
  highSpeedFreqShownText_ = v.numericUpDownHighSpeedFreqHz->text();
  // The handler must run before the text is replaced, since until then the member still holds the
  // text from before the change.
  connect(v.numericUpDownInternalFrequencyHz, &QSpinBox::valueChanged, this, [this] {
    numericUpDownInternalFrequency_ValueChanged();
    // Whoever changed the box, its text is now the previous value of the next change.
    internalFreqShownText_ = view_.numericUpDownInternalFrequencyHz->text();
  });
  connect(v.numericUpDownHighSpeedFreqHz, &QSpinBox::valueChanged, this, [this] {
    numericUpDownHighspeedFreq_ValueChanged();
    highSpeedFreqShownText_ = view_.numericUpDownHighSpeedFreqHz->text();
  });
  for (std::uint32_t k = 0; k < VOLTAGE_BOXES; ++k) {
    QSpinBox* box = v.numericUpDownVoltage[k];
    // With tracking on, typing 75 would first write 7 to the slot.
    box->setKeyboardTracking(false);
    connect(box, &QSpinBox::valueChanged, this,
            [this, k] { numericUpDownVoltage_ValueChanged(k + 1); });
  }
  // A click on the window's background takes the focus, which confirms an entry in progress.
  v.panelBackground->setFocusPolicy(Qt::ClickFocus);
}
