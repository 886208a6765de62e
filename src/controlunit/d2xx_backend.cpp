/*
 * Turns the environment's choice of USB backend into a D2xx object and keeps one such object for
 * the whole process. The name is checked first, then the matching backend is made, and a trace
 * wrapper is put around it when a trace file is named. Alongside the object a description is built
 * up piece by piece, so that the user can be told what was chosen and why. The process-wide
 * functions share one record guarded by its mutex, while the other functions keep no state of
 * their own.
 */
#include "controlunit/d2xx_backend.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "controlunit/d2xx_library.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "controlunit/simulator/simulator_options.h"
#include "controlunit/tracing_d2xx.h"
#ifndef _WIN32
#include "controlunit/serial/serial_d2xx.h"
#endif

namespace {

// An unset variable and an empty one both come back as an empty string, so callers treat them
// alike.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}


// A backend with every frame appended to a file (KORVENT_USB_TRACE). Owns what it wraps.
class FileTracedD2xx final : public D2xx {
 public:
  // Opens the file for appending, so frames of earlier runs stay in it.
  FileTracedD2xx(std::unique_ptr<D2xx> inner, const std::string& file)
      : inner_(std::move(inner)),
        file_(file, std::ios::app),
        tracing_(*inner_, [this](char direction, std::span<const std::uint8_t> bytes) {
          // The lock keeps lines whole when several threads transfer at once. The flush after each
          // line means the file already holds the last frame if the process ends abruptly.
          std::lock_guard lock(mutex_);
          file_ << TracingD2xx::FormatLine(direction, bytes) << '\n' << std::flush;
        }) {
    // A trace that was asked for but cannot be written stops the creation; the wrapped backend is
    // destroyed with the half-built object.
    if (!file_) {
      throw D2xxBackendError("KORVENT_USB_TRACE: cannot open the trace file " + file);
    }
  }

  // Lets D2xxLastFailureDetail reach the wrapped backend; ownership stays here.
  D2xx& Inner() { return *inner_; }

  FT_STATUS ListDevices(void* arg1, void* arg2, std::uint32_t flags) override {
    return tracing_.ListDevices(arg1, arg2, flags);
  }
  FT_STATUS Open(int deviceNumber, FT_HANDLE* handle) override {
    return tracing_.Open(deviceNumber, handle);
  }
  FT_STATUS OpenEx(void* arg1, std::uint32_t flags, FT_HANDLE* handle) override {
    return tracing_.OpenEx(arg1, flags, handle);
  }
  FT_STATUS SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeout,
                        std::uint32_t writeTimeout) override {
    return tracing_.SetTimeouts(handle, readTimeout, writeTimeout);
  }
  FT_STATUS SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate) override {
    return tracing_.SetBaudRate(handle, baudRate);
  }
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                   std::uint8_t parity) override {
    return tracing_.SetDataCharacteristics(handle, wordLength, stopBits, parity);
  }
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                  std::uint32_t* bytesWritten) override {
    return tracing_.Write(handle, buffer, bytesToWrite, bytesWritten);
  }
  FT_STATUS GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                      std::uint32_t* eventStatus) override {
    return tracing_.GetStatus(handle, rxBytes, txBytes, eventStatus);
  }
  FT_STATUS Read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                 std::uint32_t* bytesReturned) override {
    return tracing_.Read(handle, buffer, bytesToRead, bytesReturned);
  }
  FT_STATUS Close(FT_HANDLE handle) override { return tracing_.Close(handle); }

 private:
  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. tracing_ is set up with *inner_ and a callback using mutex_ and file_, so it must
  // come last.
  std::unique_ptr<D2xx> inner_;
  std::mutex mutex_;
  std::ofstream file_;
  TracingD2xx tracing_;
};

constexpr const char* SERIAL_DESCRIPTION = "serial ports of the kernel's USB-serial driver";

std::unique_ptr<D2xx> CreateSerial() {
#ifndef _WIN32
  return std::make_unique<SerialD2xx>();
#else
  throw D2xxBackendError("the serial USB backend is not available on Windows; use d2xx");
#endif
}

struct ProcessBackend {
  std::mutex mutex;
  std::unique_ptr<D2xx> backend;
  std::string description;
};

// A function-local static is built on first use, and the language makes that safe between threads.
ProcessBackend& Process() {
  static ProcessBackend process;
  return process;
}

}  // namespace

std::string_view DefaultD2xxBackendName() {
#ifdef __linux__
  return D2XX_BACKEND_AUTO;
#else
  return D2XX_BACKEND_LIBRARY;
#endif
}

bool IsD2xxBackendName(std::string_view name) {
#ifdef _WIN32
  return name == D2XX_BACKEND_LIBRARY || name == D2XX_BACKEND_SIMULATED;
#else
  return name == D2XX_BACKEND_LIBRARY || name == D2XX_BACKEND_SIMULATED ||
         name == D2XX_BACKEND_SERIAL || name == D2XX_BACKEND_AUTO;
#endif
}

std::string D2xxBackendNameFromEnvironment() {
  std::string name = Environment("KORVENT_USB");
  return name.empty() ? std::string(DefaultD2xxBackendName()) : name;
}

std::unique_ptr<D2xx> CreateD2xxBackend(std::string_view name, Clock& clock,
                                        std::string* choiceDescription) {
  std::string description;
  std::unique_ptr<D2xx> backend;
  // Past this check the name is one of the known ones, which is why the last branch below can take
  // "auto" for granted. On Windows "serial" and "auto" are already refused here.
  if (!IsD2xxBackendName(name)) {
#ifdef _WIN32
    const std::string accepted = "d2xx or simulated";
#else
    const std::string accepted = "d2xx, serial, auto or simulated";
#endif
    throw D2xxBackendError("unknown USB backend '" + std::string(name) + "' (KORVENT_USB takes " +
                           accepted + ")");
  }
  if (name == D2XX_BACKEND_LIBRARY) {
    // The library is not loaded yet. If it is missing, that shows at the first device call and not
    // here.
    backend = std::make_unique<D2xxLibrary>();
    description = std::string("the FTDI D2XX library ") + D2xxLibrary::DefaultLibraryName();
  } else if (name == D2XX_BACKEND_SIMULATED) {
    backend = CreateSimulatedD2xx(SimulatorOptionsFromEnvironment(), clock);
    description = "the simulated control unit";
  } else if (name == D2XX_BACKEND_SERIAL) {
    backend = CreateSerial();
    description = SERIAL_DESCRIPTION;
  } else {
    // auto: the vendor library when it is there, so that installations that have it keep it.
    auto library = std::make_unique<D2xxLibrary>();
    // Loading now, rather than at the first call, is what makes the choice possible. Load() throws
    // both when the library cannot be opened and when it lacks a needed function, and either case
    // leads to the serial ports.
    try {
      library->Load();
      backend = std::move(library);
      description = std::string("the FTDI D2XX library ") + D2xxLibrary::DefaultLibraryName();
    } catch (const D2xxLibraryError&) {
      backend = CreateSerial();
      description = std::string(SERIAL_DESCRIPTION) + " (the FTDI D2XX library " +
                    D2xxLibrary::DefaultLibraryName() + " is not installed)";
    }
  }
  // Written only after a backend exists; when creation throws, the caller's string is left as it
  // was.
  if (choiceDescription != nullptr) {
    *choiceDescription = "USB backend: " + description;
  }
  return backend;
}

std::unique_ptr<D2xx> CreateD2xxFromEnvironment(Clock& clock, std::string* choiceDescription) {
  std::unique_ptr<D2xx> backend =
      CreateD2xxBackend(D2xxBackendNameFromEnvironment(), clock, choiceDescription);
  // Adds the reason to the choice. With KORVENT_USB=serial the line ends in ";
  // KORVENT_USB=serial".
  if (choiceDescription != nullptr) {
    const std::string chosen = Environment("KORVENT_USB");
    *choiceDescription += chosen.empty() ? "; KORVENT_USB unset, so the default " +
                                               std::string(DefaultD2xxBackendName())
                                         : "; KORVENT_USB=" + chosen;
  }
  const std::string traceFile = Environment("KORVENT_USB_TRACE");
  // Without a trace file the backend is returned bare, so frames take no detour through the
  // wrapper.
  if (traceFile.empty()) {
    return backend;
  }
  auto traced = std::make_unique<FileTracedD2xx>(std::move(backend), traceFile);
  if (choiceDescription != nullptr) {
    *choiceDescription += ", frames traced to " + traceFile;
  }
  return traced;
}

std::string D2xxLastFailureDetail(D2xx& backend) {
  // A traced backend is unwrapped first, since the wrapper has no failure text itself. Backends
  // other than the serial one end at the empty string below.
  if (auto* traced = dynamic_cast<FileTracedD2xx*>(&backend)) {
    return D2xxLastFailureDetail(traced->Inner());
  }
#ifndef _WIN32
  if (auto* serial = dynamic_cast<SerialD2xx*>(&backend)) {
    return serial->LastFailureDetail();
  }
#endif
  return {};
}

D2xx& ProcessD2xx() {
  ProcessBackend& process = Process();
  std::lock_guard lock(process.mutex);
  // Made while the lock is held, so two threads calling at once get the same backend. If creation
  // throws, the pointer stays null and the next call tries again.
  if (!process.backend) {
    process.backend = CreateD2xxFromEnvironment(Clock::Real(), &process.description);
  }
  return *process.backend;
}

std::string ProcessD2xxDescription() {
  // Must come before the lock below: ProcessD2xx() takes the same mutex, which a thread cannot
  // lock twice.
  ProcessD2xx();
  ProcessBackend& process = Process();
  std::lock_guard lock(process.mutex);
  return process.description;
}

std::string ProcessD2xxLastFailureDetail() {
  ProcessBackend& process = Process();
  D2xx* backend = nullptr;
  {
    // The lock covers only the copy of the pointer. The pointer stays good afterwards because the
    // backend, once made, is not replaced.
    std::lock_guard lock(process.mutex);
    backend = process.backend.get();
  }
  return backend != nullptr ? D2xxLastFailureDetail(*backend) : std::string();
}
