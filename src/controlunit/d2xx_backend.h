#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "controlunit/clock.h"
#include "controlunit/d2xx.h"

// Choosing the D2xx backend. The environment variable KORVENT_USB names it: "d2xx" (the
// vendor library, the default) or "simulated" (the simulated control unit). The simulated unit
// reads KORVENT_SIM_POD_ID (its id, default 1), KORVENT_SIM_DEVICES (how many devices are
// attached, 1..16, default 1) and KORVENT_SIM_TRIGGER_DELAY_MS (delay of its external
// trigger, default 2000).

// A value of KORVENT_USB or of a simulator variable that cannot be used.
class D2xxBackendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view D2XX_BACKEND_LIBRARY = "d2xx";
inline constexpr std::string_view D2XX_BACKEND_SIMULATED = "simulated";

// The backend name from KORVENT_USB, "d2xx" when it is unset or empty.
std::string D2xxBackendNameFromEnvironment();

// A new backend by name; the simulated one is set up from the environment and runs on clock.
// Throws D2xxBackendError for an unknown name or a bad simulator variable.
std::unique_ptr<D2xx> CreateD2xxBackend(std::string_view name, Clock& clock);

// The process-wide backend chosen by KORVENT_USB, made on first call (real clock).
D2xx& ProcessD2xx();
