/*
 * Turns environment variables into simulator options and builds a simulated bus from them. Each
 * number is range-checked while it is read, so a bad value throws before any device is created.
 * The bus is built with all its devices first; each unit is then configured through WithUnit.
 */
#include "controlunit/simulator/simulator_options.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "controlunit/d2xx_backend.h"

namespace {

std::string Environment(const char* name) {
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// An unsigned number from the environment, or fallback when unset or empty; throws when
// malformed or outside [minimum, maximum].
std::uint32_t NumberFromEnvironment(const char* name, std::uint32_t fallback, std::uint32_t minimum,
                                    std::uint32_t maximum) {
  const std::string text = Environment(name);
  if (text.empty()) {
    return fallback;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "12ms" yields 12 and is caught
  // only by the end check. Signs and leading spaces fail to parse, and numbers beyond 32 bits
  // report an error.
  if (error != std::errc() || end != text.data() + text.size() || value < minimum ||
      value > maximum) {
    throw D2xxBackendError(std::string(name) + " must be a whole number from " +
                           std::to_string(minimum) + " to " + std::to_string(maximum) + ", not '" +
                           text + "'");
  }
  return value;
}

}  // namespace

SimulatorOptions SimulatorOptionsFromEnvironment() {
  constexpr std::uint32_t ONE_DAY_MS = 24U * 3600U * 1000U;
  SimulatorOptions options;
  options.podId = NumberFromEnvironment("KORVENT_SIM_POD_ID", options.podId, 0, UINT32_MAX);
  options.deviceCount = NumberFromEnvironment("KORVENT_SIM_DEVICES", options.deviceCount, 0,
                                              SimulatorOptions::MAX_DEVICES);
  options.triggerDelay = std::chrono::milliseconds(NumberFromEnvironment(
      "KORVENT_SIM_TRIGGER_DELAY_MS", static_cast<std::uint32_t>(options.triggerDelay.count()), 0,
      ONE_DAY_MS));
  options.generating = NumberFromEnvironment("KORVENT_SIM_GENERATING", 0, 0, 1) == 1;
  return options;
}

std::unique_ptr<SimulatedD2xx> CreateSimulatedD2xx(const SimulatorOptions& options, Clock& clock) {
  std::vector<SimulatedD2xx::DeviceSpec> devices;
  for (std::uint32_t i = 0; i < options.deviceCount; ++i) {
    // Further devices get the following ids, so that picking the wrong one shows.
    devices.push_back(SimulatedD2xx::DefaultDevice(i, options.podId + i));
  }
  auto backend = std::make_unique<SimulatedD2xx>(clock, std::move(devices));
  for (std::uint32_t i = 0; i < options.deviceCount; ++i) {
    // Runs under the simulator's non-recursive mutex, so the lambda must not call back into
    // backend. The delay is set before the start because a run waiting for an external trigger
    // fixes its trigger time on entry.
    backend->WithUnit(i, [&](SimulatedUnit& unit) {
      unit.SetTriggerDelay(options.triggerDelay);
      if (options.generating) {
        unit.StartStoredRun(clock.Now());
      }
    });
  }
  return backend;
}
