// Choosing the USB backend from the environment: the serial backend, the Linux default and the
// frame trace of KORVENT_USB_TRACE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "controlunit/d2xx_backend.h"
#include "controlunit/d2xx_library.h"
#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "controlunit/serial/serial_d2xx.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      // Copied into a string, because the text getenv points to may change or go away with the
      // setenv or unsetenv below.
      old_ = old;
    }
    // A null value removes the variable, which is not the same as setting it to an empty string.
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty optional means the variable was not set before, so it is removed again rather than
    // left behind as an empty one.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, at a moment nobody expects.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Just the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(SerialBackendChoiceTest, NamesSelectTheirBackendAndSayWhich) {
  VirtualClock clock;
  std::string choice;
  auto serial = CreateD2xxBackend("serial", clock, &choice);
  EXPECT_NE(dynamic_cast<SerialD2xx*>(serial.get()), nullptr);
  EXPECT_EQ(choice, "USB backend: serial ports of the kernel's USB-serial driver");

  // auto: the vendor library when it loads, else the serial ports.
  auto automatic = CreateD2xxBackend("auto", clock, &choice);
  // Which branch runs depends on whether the machine has the vendor library, so both outcomes are
  // accepted, each with its own message.
  if (dynamic_cast<D2xxLibrary*>(automatic.get()) != nullptr) {
    EXPECT_EQ(choice, std::string("USB backend: the FTDI D2XX library ") +
                          D2xxLibrary::DefaultLibraryName());
  } else {
    EXPECT_NE(dynamic_cast<SerialD2xx*>(automatic.get()), nullptr);
    EXPECT_NE(choice.find("(the FTDI D2XX library " +
                          std::string(D2xxLibrary::DefaultLibraryName()) + " is not installed)"),
              std::string::npos)
        << choice;
  }

  // Caught by hand instead of with EXPECT_THROW so that the text can be compared too.
  try {
    CreateD2xxBackend("usb", clock);
    ADD_FAILURE() << "an unknown backend was accepted";
  } catch (const D2xxBackendError& error) {
    EXPECT_STREQ(error.what(),
                 "unknown USB backend 'usb' (KORVENT_USB takes d2xx, serial, auto or simulated)");
  }
}

TEST(SerialBackendChoiceTest, LinuxDefaultsToAutoAndTheChoiceNamesTheVariable) {
  VirtualClock clock;
  std::string choice;
  {
    ScopedEnv usb("KORVENT_USB", nullptr);
    ScopedEnv trace("KORVENT_USB_TRACE", nullptr);
#ifdef __linux__
    EXPECT_EQ(D2xxBackendNameFromEnvironment(), "auto");
#endif
    // Which backend auto picks varies with the machine, so the object is dropped and just the end
    // of the message is checked.
    CreateD2xxFromEnvironment(clock, &choice);
    EXPECT_TRUE(choice.ends_with("; KORVENT_USB unset, so the default " +
                                 std::string(DefaultD2xxBackendName())))
        << choice;
  }
  ScopedEnv usb("KORVENT_USB", "serial");
  ScopedEnv trace("KORVENT_USB_TRACE", nullptr);
  auto backend = CreateD2xxFromEnvironment(clock, &choice);
  EXPECT_NE(dynamic_cast<SerialD2xx*>(backend.get()), nullptr);
  EXPECT_TRUE(choice.ends_with("; KORVENT_USB=serial")) << choice;
}

TEST(SerialBackendChoiceTest, TraceVariableAppendsEveryFrameToTheFile) {
  // The process id keeps test programs that run at the same time from writing to each other's
  // file.
  const fs::path file =
      fs::temp_directory_path() / ("korvent-usb-trace-" + std::to_string(getpid()) + ".txt");
  fs::remove(file);
  // The temporary stream closes at the end of this statement. The line it leaves shows later that
  // the trace appends and does not truncate.
  std::ofstream(file) << "earlier line\n";
  VirtualClock clock;
  std::string choice;
  {
    ScopedEnv usb("KORVENT_USB", "simulated");
    ScopedEnv trace("KORVENT_USB_TRACE", file.c_str());
    auto backend = CreateD2xxFromEnvironment(clock, &choice);
    EXPECT_TRUE(choice.ends_with(", frames traced to " + file.string())) << choice;
    EXPECT_EQ(D2xxLastFailureDetail(*backend), "");
    // Pod and backend live in this inner block, so both are gone before the file is read back.
    Pod pod(nullptr, nullptr, *backend, clock);
    ASSERT_TRUE(pod.InitializeMx(0, nullptr));
    EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Idle));
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // One written and one read frame, both from GetPodStateMx: opening the device exchanges no
  // frame.
  EXPECT_EQ(text.str(),
            "earlier line\n"
            "W 5A 01 05 00 0A 00 00 00 00 A5 2E 1F \n"
            "R 5A 01 05 00 0B 00 00 00 00 A5 2F CE \n");
  fs::remove(file);

  ScopedEnv usb("KORVENT_USB", "simulated");
  // The directory does not exist, so the trace file cannot be opened; creating the backend then
  // fails instead of going on without a trace.
  ScopedEnv trace("KORVENT_USB_TRACE", "/nonexistent-korvent-dir/trace.txt");
  EXPECT_THROW(CreateD2xxFromEnvironment(clock, &choice), D2xxBackendError);
}

TEST(SerialBackendChoiceTest, FailureDetailReachesThroughTheTrace) {
  const fs::path file =
      fs::temp_directory_path() / ("korvent-usb-trace2-" + std::to_string(getpid()) + ".txt");
  ScopedEnv usb("KORVENT_USB", "serial");
  ScopedEnv trace("KORVENT_USB_TRACE", file.c_str());
  // With this port and the sysfs root below both missing, adapters attached to the test machine
  // cannot be found.
  ScopedEnv ports("KORVENT_SERIAL_PORTS", "/nonexistent-korvent-port");
  ScopedEnv sysfs("KORVENT_SYSFS_ROOT", "/nonexistent-korvent-sysfs");
  VirtualClock clock;
  auto backend = CreateD2xxFromEnvironment(clock, nullptr);
  FT_HANDLE handle = nullptr;
  EXPECT_EQ(backend->Open(0, &handle), FT_DEVICE_NOT_FOUND);
  // The detail is set by the serial backend and asked for through the tracing one. Its second half
  // appears because a port was named; without one the message ends after "attached".
  EXPECT_EQ(D2xxLastFailureDetail(*backend),
            "No FTDI USB-serial port is attached, and no port named in KORVENT_SERIAL_PORTS "
            "exists.");
  fs::remove(file);
}
