#include "controlunit/d2xx_backend.h"

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "controlunit/d2xx_library.h"
#include "controlunit/simulator/simulated_d2xx.h"

namespace {

constexpr std::uint32_t MAX_SIMULATED_DEVICES = 16;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// An unsigned number from the environment, or fallback when unset; throws when malformed or
// outside [minimum, maximum].
std::uint32_t NumberFromEnvironment(const char* name, std::uint32_t fallback, std::uint32_t minimum,
                                    std::uint32_t maximum) {
  const std::string text = Environment(name);
  if (text.empty()) {
    return fallback;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < minimum ||
      value > maximum) {
    throw D2xxBackendError(std::string(name) + " must be a whole number from " +
                           std::to_string(minimum) + " to " + std::to_string(maximum) + ", not '" +
                           text + "'");
  }
  return value;
}

std::unique_ptr<D2xx> CreateSimulatedFromEnvironment(Clock& clock) {
  const std::uint32_t podId = NumberFromEnvironment("KORVENT_SIM_POD_ID", 1, 0, UINT32_MAX);
  const std::uint32_t deviceCount =
      NumberFromEnvironment("KORVENT_SIM_DEVICES", 1, 1, MAX_SIMULATED_DEVICES);
  const std::uint32_t triggerDelayMs =
      NumberFromEnvironment("KORVENT_SIM_TRIGGER_DELAY_MS", 2000, 0, 24U * 3600U * 1000U);
  std::vector<SimulatedD2xx::DeviceSpec> devices;
  for (std::uint32_t i = 0; i < deviceCount; ++i) {
    // Further devices get the following ids, so that picking the wrong one shows.
    devices.push_back(SimulatedD2xx::DefaultDevice(i, podId + i));
  }
  auto backend = std::make_unique<SimulatedD2xx>(clock, std::move(devices));
  for (std::uint32_t i = 0; i < deviceCount; ++i) {
    backend->WithUnit(i, [&](SimulatedUnit& unit) {
      unit.SetTriggerDelay(std::chrono::milliseconds(triggerDelayMs));
    });
  }
  return backend;
}

}  // namespace

std::string D2xxBackendNameFromEnvironment() {
  std::string name = Environment("KORVENT_USB");
  return name.empty() ? std::string(D2XX_BACKEND_LIBRARY) : name;
}

std::unique_ptr<D2xx> CreateD2xxBackend(std::string_view name, Clock& clock) {
  if (name == D2XX_BACKEND_LIBRARY) {
    return std::make_unique<D2xxLibrary>();
  }
  if (name == D2XX_BACKEND_SIMULATED) {
    return CreateSimulatedFromEnvironment(clock);
  }
  throw D2xxBackendError("unknown USB backend '" + std::string(name) + "' (KORVENT_USB takes " +
                         std::string(D2XX_BACKEND_LIBRARY) + " or " +
                         std::string(D2XX_BACKEND_SIMULATED) + ")");
}

D2xx& ProcessD2xx() {
  static std::mutex mutex;
  static std::unique_ptr<D2xx> backend;
  std::lock_guard lock(mutex);
  if (!backend) {
    backend = CreateD2xxBackend(D2xxBackendNameFromEnvironment(), Clock::Real());
  }
  return *backend;
}
