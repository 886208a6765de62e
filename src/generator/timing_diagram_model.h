#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pattern/constants.h"

class PulsePattern;
class PulseGenerator;

// One row of a channel as drawn: its state held from startUs to endUs. Rows of zero duration
// have no segment.
struct TimingSegment {
  std::uint32_t row = 0;
  bool high = false;
  double startUs = 0.0;
  double endUs = 0.0;
};

// A change of a channel's output level; the output rests low before the sequence starts and
// after it ends.
struct TimingEdge {
  double timeUs = 0.0;
  bool rising = false;
};

// One enabled channel over one repeat period.
struct TimingLane {
  std::uint32_t channel = 0;
  std::string name;
  ChannelType type = ChannelTypeCamera;
  // This channel sets the repeat period (the greatest sequence plus duty-cycle pause).
  bool limiting = false;
  // The channel's sequence time T(c).
  double sequenceUs = 0.0;
  // Start of every row (offset within the sequence), zero-duration rows included.
  std::vector<double> rowStartsUs;
  std::vector<TimingSegment> segments;
  std::vector<TimingEdge> edges;
  // Rows a failed safety check points at, in ascending order.
  std::vector<std::uint32_t> highlightedRows;
};

// What the timing diagram shows: one lane per enabled channel over one repeat period at the
// current speed mode — the sequences, then the duty-cycle pause of the limiting channel. Every
// period and pause comes from PulsePattern's own timing operations.
class TimingDiagramModel {
 public:
  // How the run repeats the sequence, as the preparation of a run chooses it.
  enum class RunPace {
    UNKNOWN,   // built without a generator
    INTERNAL,  // the unit repeats at RunFrequency()
    EXTERNAL,  // the external trigger sets the pace
    REFUSED,   // the preparation refuses the pattern or the settings
  };

  // An empty diagram: no lanes, zero period.
  TimingDiagramModel() = default;

  // The diagram of the pattern's enabled channels at the generator's speed mode, with the run's
  // repeat as the generator would prepare it. names[c] is the name of channel c as the window
  // labels it; a channel without a name gets "C c".
  static TimingDiagramModel Build(const PulsePattern& pattern, const PulseGenerator& generator,
                                  const std::vector<std::string>& names);
  // The same for an explicit speed mode; the run's repeat is UNKNOWN.
  static TimingDiagramModel Build(const PulsePattern& pattern, SpeedMode speedMode,
                                  const std::vector<std::string>& names);

  // The lanes, in channel order.
  const std::vector<TimingLane>& Lanes() const { return lanes_; }
  // The lane of channel c, or nullptr when c has no lane (disabled or absent).
  const TimingLane* LaneOfChannel(std::uint32_t c) const;
  // The speed mode whose duty-cycle limits apply.
  SpeedMode GetSpeedMode() const { return speedMode_; }
  // The longest sequence time of all channels (µs).
  double SequenceUs() const { return sequenceUs_; }
  // The shortest repeat period the duty-cycle limits allow: the limiting channel's sequence plus
  // its pause (µs); 0 for a pattern without duration.
  double PeriodUs() const { return periodUs_; }
  // The limiting channel's duty-cycle pause (µs), 0 when its limit does not demand one.
  double PauseUs() const { return pauseUs_; }
  // Where the pause begins: the end of the limiting channel's sequence (µs).
  double PauseStartUs() const { return pauseStartUs_; }
  // The channel that sets the period, or nothing when there is no period (IsEmpty). It may be
  // a channel without a lane (disabled) when the pattern was not validated.
  std::optional<std::uint32_t> LimitingChannel() const { return limitingChannel_; }
  // How the run repeats, and at which frequency (Hz) and count when INTERNAL (count 0: until
  // stopped).
  RunPace GetRunPace() const { return runPace_; }
  std::uint32_t RunFrequency() const { return runFrequency_; }
  std::uint32_t RunCount() const { return runCount_; }
  // True when there is nothing to draw over time: no duration or a period that is not finite.
  bool IsEmpty() const { return !(periodUs_ > 0.0); }

  // Marks rows of a channel that a failed safety check points at; replaces any earlier mark.
  // Rows past the channel's end are ignored.
  void SetHighlight(std::uint32_t channel, const std::vector<std::uint32_t>& rows);
  // Removes the mark.
  void ClearHighlight();
  // The marked channel, if any.
  std::optional<std::uint32_t> HighlightedChannel() const { return highlightedChannel_; }

  // The row of the lane whose segment holds timeUs (start inclusive, end exclusive), or nothing
  // outside the lane's sequence.
  std::optional<std::uint32_t> RowAt(std::size_t laneIndex, double timeUs) const;

 private:
  std::vector<TimingLane> lanes_;
  SpeedMode speedMode_ = SpeedModeNormal;
  double sequenceUs_ = 0.0;
  double periodUs_ = 0.0;
  double pauseUs_ = 0.0;
  double pauseStartUs_ = 0.0;
  std::optional<std::uint32_t> limitingChannel_;
  std::optional<std::uint32_t> highlightedChannel_;
  RunPace runPace_ = RunPace::UNKNOWN;
  std::uint32_t runFrequency_ = 0;
  std::uint32_t runCount_ = 0;
};
