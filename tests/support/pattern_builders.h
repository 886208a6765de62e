#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "pattern/pulse_pattern.h"

// Resets the class-wide channel tables before and after each test, so tests can set limits
// freely without leaking them into other tests.
class ChannelTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { PulsePattern::ResetChannelTables(); }
  void TearDown() override { PulsePattern::ResetChannelTables(); }
};

// (state, effective duration in µs) of one pulse.
using StateTime = std::pair<std::int32_t, double>;

// Replaces channel c of the pattern by pulses with the given states and times (multiplier 1).
inline void SetChannel(PulsePattern& pattern, std::uint32_t c,
                       const std::vector<StateTime>& pulses) {
  PulsePattern::Channel& channel = pattern.GetChannel(c);
  channel.clear();
  for (const auto& [state, time] : pulses) {
    Pulse pulse = Pulse::ForChannel(Pulse::TypeOfChannel(c), state);
    pulse.time_ = time;
    channel.push_back(pulse);
  }
}

// Replaces channel c by pulses of alternating state 0,1,0,… with the given durations.
inline void SetChannelDurations(PulsePattern& pattern, std::uint32_t c,
                                const std::vector<double>& durations) {
  PulsePattern::Channel& channel = pattern.GetChannel(c);
  channel.clear();
  std::int32_t state = 0;
  for (double time : durations) {
    Pulse pulse = Pulse::ForChannel(Pulse::TypeOfChannel(c), state);
    pulse.time_ = time;
    channel.push_back(pulse);
    state = 1 - state;
  }
}
