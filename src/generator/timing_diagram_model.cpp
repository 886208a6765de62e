#include "generator/timing_diagram_model.h"

#include <algorithm>
#include <cmath>

#include "generator/pulse_generator.h"
#include "pattern/pulse_pattern.h"

namespace {

// Segments and edges of channel c; the output is low before the first row and after the last.
void FillLane(const PulsePattern& pattern, std::uint32_t c, TimingLane& lane) {
  double offset = 0.0;
  bool level = false;
  for (std::uint32_t i = 0; i < pattern.GetPulseCount(c); ++i) {
    const Pulse* pulse = pattern.GetPulse(c, i);
    lane.rowStartsUs.push_back(offset);
    const double duration = pulse->EffectiveDuration();
    // Summed in the order GetChannelTimeInMicroSeconds sums, so the last end equals T(c).
    const double end = offset + duration;
    if (duration > 0.0) {
      lane.segments.push_back({i, pulse->IsHigh(), offset, end});
      if (pulse->IsHigh() != level) {
        level = pulse->IsHigh();
        lane.edges.push_back({offset, level});
      }
    }
    offset = end;
  }
  if (level) {
    lane.edges.push_back({offset, false});
  }
}

}  // namespace

TimingDiagramModel TimingDiagramModel::Build(const PulsePattern& pattern,
                                             const PulseGenerator& generator,
                                             const std::vector<std::string>& names) {
  TimingDiagramModel model = Build(pattern, generator.GetSpeedMode(), names);
  if (model.IsEmpty()) {
    return model;
  }
  try {
    const PulseGenerator::RunRepeat run = generator.ChooseRunRepeat(pattern);
    model.runPace_ = run.externallyPaced ? RunPace::EXTERNAL : RunPace::INTERNAL;
    model.runFrequency_ = run.frequency;
    model.runCount_ = run.count;
  } catch (const std::exception&) {
    // Set would refuse it and say why; the diagram only says that there is no run.
    model.runPace_ = RunPace::REFUSED;
  }
  return model;
}

TimingDiagramModel TimingDiagramModel::Build(const PulsePattern& pattern, SpeedMode speedMode,
                                             const std::vector<std::string>& names) {
  TimingDiagramModel model;
  model.speedMode_ = speedMode;
  const std::uint32_t channelCount = std::min(pattern.GetChannelCount(), NUM_CHANNELS);
  if (channelCount == 0) {
    return model;
  }
  const std::uint32_t limiting = pattern.GetLimitingDCChannel(speedMode);
  model.sequenceUs_ = pattern.GetChannelTimeInMicroSeconds(pattern.GetLimitingChannel());
  const double period = pattern.GetChannelDCTimeInMicroSeconds(limiting, speedMode);
  const double pause = pattern.DoDcCheck(limiting, speedMode);
  // A period that is not a finite positive number (no duration, or a time that is not a
  // number) leaves nothing to draw over time and no channel that limits it; the lanes are
  // still listed.
  if (std::isfinite(period) && period > 0.0 && std::isfinite(pause)) {
    model.limitingChannel_ = limiting;
    model.periodUs_ = period;
    model.pauseUs_ = pause;
    model.pauseStartUs_ = pattern.GetChannelTimeInMicroSeconds(limiting);
  }
  for (std::uint32_t c = 0; c < channelCount; ++c) {
    if (!PulsePattern::GetChannelEnabled(c)) {
      continue;
    }
    TimingLane lane;
    lane.channel = c;
    lane.name = c < names.size() ? names[c] : "C " + std::to_string(c);
    lane.type = PulsePattern::GetChannelType(c);
    lane.limiting = model.limitingChannel_ == c;
    lane.sequenceUs = pattern.GetChannelTimeInMicroSeconds(c);
    FillLane(pattern, c, lane);
    model.lanes_.push_back(std::move(lane));
  }
  return model;
}

const TimingLane* TimingDiagramModel::LaneOfChannel(std::uint32_t c) const {
  const auto it = std::find_if(lanes_.begin(), lanes_.end(),
                               [c](const TimingLane& lane) { return lane.channel == c; });
  return it == lanes_.end() ? nullptr : &*it;
}

void TimingDiagramModel::SetHighlight(std::uint32_t channel,
                                      const std::vector<std::uint32_t>& rows) {
  ClearHighlight();
  highlightedChannel_ = channel;
  for (TimingLane& lane : lanes_) {
    if (lane.channel != channel) {
      continue;
    }
    for (std::uint32_t row : rows) {
      if (row < lane.rowStartsUs.size()) {
        lane.highlightedRows.push_back(row);
      }
    }
    std::sort(lane.highlightedRows.begin(), lane.highlightedRows.end());
    lane.highlightedRows.erase(
        std::unique(lane.highlightedRows.begin(), lane.highlightedRows.end()),
        lane.highlightedRows.end());
  }
}

void TimingDiagramModel::ClearHighlight() {
  highlightedChannel_.reset();
  for (TimingLane& lane : lanes_) {
    lane.highlightedRows.clear();
  }
}

std::optional<std::uint32_t> TimingDiagramModel::RowAt(std::size_t laneIndex, double timeUs) const {
  if (laneIndex >= lanes_.size()) {
    return std::nullopt;
  }
  const std::vector<TimingSegment>& segments = lanes_[laneIndex].segments;
  // Segments are sorted and contiguous: the first whose end lies beyond timeUs holds it.
  const auto it =
      std::upper_bound(segments.begin(), segments.end(), timeUs,
                       [](double t, const TimingSegment& segment) { return t < segment.endUs; });
  if (it == segments.end() || timeUs < it->startUs) {
    return std::nullopt;
  }
  return it->row;
}
