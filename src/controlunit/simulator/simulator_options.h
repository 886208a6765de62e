#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "controlunit/clock.h"
#include "controlunit/simulator/simulated_d2xx.h"

// How the simulated control units are set up when the program runs on them (KORVENT_USB=
// simulated): read from the environment, so that start-up paths can be tried without hardware.
struct SimulatorOptions {
  // KORVENT_SIM_POD_ID: id of the first unit; device i gets podId + i.
  std::uint32_t podId = 1;
  // KORVENT_SIM_DEVICES: attached devices, 0 (an empty bus) .. MAX_DEVICES.
  std::uint32_t deviceCount = 1;
  // KORVENT_SIM_TRIGGER_DELAY_MS: delay of the simulated external trigger.
  std::chrono::milliseconds triggerDelay{2000};
  // KORVENT_SIM_GENERATING=1: every unit runs its stored signal from the start.
  bool generating = false;

  static constexpr std::uint32_t MAX_DEVICES = 16;
};

// The options from the KORVENT_SIM_* variables; an unset or empty variable keeps its default.
// Throws D2xxBackendError naming the variable and the accepted values for anything else.
SimulatorOptions SimulatorOptionsFromEnvironment();

// A simulated bus set up as the options say, running on clock.
std::unique_ptr<SimulatedD2xx> CreateSimulatedD2xx(const SimulatorOptions& options, Clock& clock);
