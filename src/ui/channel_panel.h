#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class ClampingSpinBox;
class QLabel;
class QScrollArea;
class QWidget;
class TimeBox;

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

  // ---- Pulse rows (created the first time a row is displayed, reused afterwards) ----

  // How many rows have controls.
  std::uint32_t RowCount() const { return static_cast<std::uint32_t>(timeControls_.size()); }
  // Creates the controls of the next row (index RowCount()) in the pulse area at their designed
  // positions, filled with state, time and multiplier. A value a box refuses leaves the box at
  // its minimum; the reason goes to refusals, prefixed with the box's kind.
  void AppendRow(int state, double time, int multiplier, std::vector<QString>& refusals);
  // Names the rows' boxes for screen readers after the channel's name ("Laser 1, row 3, time
  // in µs"); called as rows are added and when the name label changes.
  void NameForAccessibility();
  // A row's controls; row must be below RowCount().
  QLabel* StateLabel(std::uint32_t row) const { return pulseControls_[row]; }
  TimeBox* TimeControl(std::uint32_t row) const { return timeControls_[row]; }
  ClampingSpinBox* MultiplierControl(std::uint32_t row) const { return multiplierControls_[row]; }
  // The row of a duration or multiplier box of this panel; -1 for any other widget.
  int RowOfTimeControl(const QWidget* box) const;
  int RowOfMultiplierControl(const QWidget* box) const;
  // The bottom edge of a row's duration box inside the pulse area, its inner margin included.
  int RowBottom(std::uint32_t row) const;

  // Gives the column its width and centres the name label in the header.
  void SetColumnWidth(int width);
  // Sizes the pulse area for rows reaching down to requiredHeight and the panel to hold it.
  void SetPulseAreaHeight(int requiredHeight);

 Q_SIGNALS:
  // The operator changed a duration or a multiplier (a step, or an entry confirmed by Enter or
  // by leaving the box). Filling the boxes from the program reports nothing.
  void timeEdited(TimeBox* box);
  void multiplierEdited(ClampingSpinBox* box);

 private:
  std::uint32_t channelIndex_;
  QWidget* header_;
  QLabel* nameLabel_;
  QLabel* multiplierCaption_ = nullptr;
  QScrollArea* scrollArea_;
  QWidget* pulseArea_;
  QLabel* frequencyLabel_;
  QWidget* footer_;
  std::vector<QLabel*> pulseControls_;
  std::vector<TimeBox*> timeControls_;
  std::vector<ClampingSpinBox*> multiplierControls_;
};
