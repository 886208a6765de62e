#pragma once

#include <QFrame>
#include <cstdint>

class QLabel;
class QScrollArea;
class QWidget;

// One channel's column of the pulse pattern editor: a header with the channel's name and the
// column captions, a scrollable pulse area that holds the pulse rows, and a footer with the
// channel's maximum repeat frequency.
class ChannelPanel final : public QFrame {
  Q_OBJECT

 public:
  // Designed width of a channel's pattern area and the panel's initial size.
  static constexpr int PULSEPATTERN_PANEL_WIDTH = 135;
  static constexpr int INITIAL_HEIGHT = 276;
  // Width of the frequency caption and the longest frequency text.
  static constexpr int PANEL_STATS_TITLE_LABEL_WIDTH = 58;
  static constexpr int PANEL_F_INFO_NUMBERS = 14;

  // A panel for the channel index; xDpiScale and yDpiScale are the window's scale factors.
  ChannelPanel(std::uint32_t channelIndex, double xDpiScale, double yDpiScale, QWidget* parent);

  std::uint32_t ChannelIndex() const { return channelIndex_; }
  // The header's name label ("C " and the index until a configured name replaces it).
  QLabel* NameLabel() const { return nameLabel_; }
  // The widget the pulse rows are placed in (inside the scrollable pulse area).
  QWidget* PulseArea() const { return pulseArea_; }
  QScrollArea* PulseScrollArea() const { return scrollArea_; }
  // The footer's frequency value.
  QLabel* FrequencyLabel() const { return frequencyLabel_; }
  QWidget* Header() const { return header_; }

 private:
  std::uint32_t channelIndex_;
  QWidget* header_;
  QLabel* nameLabel_;
  QScrollArea* scrollArea_;
  QWidget* pulseArea_;
  QLabel* frequencyLabel_;
};
