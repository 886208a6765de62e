#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "controlunit/clock.h"
#include "controlunit/d2xx.h"

// Choosing the D2xx backend. The environment variable KORVENT_USB names it:
//   "d2xx"      the vendor library (the default on Windows and other systems),
//   "serial"    the serial ports of the kernel's USB-serial driver (POSIX; see SerialD2xx),
//   "auto"      the vendor library when it loads, else "serial" (the default on Linux),
//   "simulated" the simulated control unit.
// The simulated unit reads KORVENT_SIM_POD_ID (its id, default 1), KORVENT_SIM_DEVICES (how
// many devices are attached, 0..16, default 1), KORVENT_SIM_TRIGGER_DELAY_MS (delay of its
// external trigger, default 2000) and KORVENT_SIM_GENERATING (1: the units run their stored
// signal from the start). The serial backend reads KORVENT_SERIAL_PORTS (further
// ports, colon-separated). KORVENT_USB_TRACE=FILE appends every frame written and read by the
// process backend to FILE, one line each, as `korventctl unit --trace` does.

// A value of KORVENT_USB or of a simulator variable that cannot be used.
class D2xxBackendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view D2XX_BACKEND_LIBRARY = "d2xx";
inline constexpr std::string_view D2XX_BACKEND_SIMULATED = "simulated";
inline constexpr std::string_view D2XX_BACKEND_SERIAL = "serial";
inline constexpr std::string_view D2XX_BACKEND_AUTO = "auto";

// The backend used when KORVENT_USB is unset: "auto" on Linux, "d2xx" elsewhere.
std::string_view DefaultD2xxBackendName();

// True for the names CreateD2xxBackend accepts on this platform.
bool IsD2xxBackendName(std::string_view name);

// The backend name from KORVENT_USB, DefaultD2xxBackendName() when it is unset or empty.
std::string D2xxBackendNameFromEnvironment();

// A new backend by name; the simulated one is set up from the environment and runs on clock.
// choiceDescription (optional) receives one line saying which backend was taken and why, for
// the message window. Throws D2xxBackendError for an unknown name or a bad simulator variable.
std::unique_ptr<D2xx> CreateD2xxBackend(std::string_view name, Clock& clock,
                                        std::string* choiceDescription = nullptr);

// The backend KORVENT_USB names, wrapped in a frame trace when KORVENT_USB_TRACE names a file.
// Throws D2xxBackendError as CreateD2xxBackend does, and when the trace file cannot be opened.
std::unique_ptr<D2xx> CreateD2xxFromEnvironment(Clock& clock, std::string* choiceDescription);

// The words explaining the last failure of a backend made here (a serial port the user may not
// open, with the fix; a port held by another program, naming it; a port that vanished); empty
// when the backend has none to give.
std::string D2xxLastFailureDetail(D2xx& backend);

// The process-wide backend chosen by the environment, made on first call (real clock).
D2xx& ProcessD2xx();

// The choice line of the process-wide backend (makes it when needed; throws as ProcessD2xx).
std::string ProcessD2xxDescription();

// D2xxLastFailureDetail of the process-wide backend; empty when it has not been made.
std::string ProcessD2xxLastFailureDetail();
