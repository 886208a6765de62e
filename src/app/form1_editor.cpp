// Form1: the pulse pattern editor.

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>

#include "app/form1.h"
#include "ui/channel_panel.h"

void Form1::createPulsePanel(std::uint32_t channelIndex) {
  auto* panel = new ChannelPanel(channelIndex, xDpiScale_, yDpiScale_, view_.groupBoxPulsePattern);
  channelPanels_[channelIndex] = panel;
  // Panels are created from the last channel to the first and each goes to the left edge, so
  // the channels read left to right in index order.
  auto* row = static_cast<QBoxLayout*>(view_.groupBoxPulsePattern->layout());
  row->insertWidget(0, panel);
}

void Form1::MakePattern(PulsePattern pattern) {
  pulsePattern_ = std::move(pattern);
  pulsePatternSet_ = true;
}

void Form1::SwitchPulsePattern(const PulsePattern& pattern) {
  if (&pattern != &pulsePattern_) {
    MakePattern(pattern);
  }
  for (std::uint32_t c = NUM_CHANNELS_UI; c-- > 0;) {
    if (ChannelPanel* panel = channelPanels_[c]) {
      panel->setVisible(PulsePattern::GetChannelEnabled(c));
    }
  }
  AdjustFormSize();
}

void Form1::UpdateAllChannelTimesAndFrequencies() {}

std::uint32_t Form1::findMaximumNumOfPulseRowsVisible() {
  std::uint32_t rows = 0;
  for (std::uint32_t c = 0; c < NUM_CHANNELS_UI; ++c) {
    rows = std::max(rows, PulsePattern::GetChannelShowPulses(c));
  }
  return rows;
}

void Form1::unifyNumOfPulseRowsVisible(std::uint32_t n) {
  for (std::uint32_t c = 0; c < NUM_CHANNELS_UI; ++c) {
    PulsePattern::SetChannelShowPulses(c, static_cast<std::int32_t>(n));
  }
}
