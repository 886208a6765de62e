// The link through the serial backend against the simulated unit served on a pseudo-terminal,
// at real speed: the protocol's pauses, the tty's queues and a hang-up are all real here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <thread>

#include "controlunit/ftdi_exception.h"
#include "controlunit/pod_codes.h"
#include "controlunit/serial/pty_unit_server.h"
#include "controlunit/serial/serial_d2xx.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "link_test_support.h"

namespace fs = std::filesystem;
using link_test::Bytes;
using link_test::ReturnsWithin;
using link_test::WAIT_LIMIT;
using Request = PtyUnitServer::Request;

namespace {

// The simulated unit on a pseudo-terminal, served by a thread of its own; the link follows it.
class PtyUnitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvent-pty-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    link_ = dir_ / "unit";
    server_ = std::make_unique<PtyUnitServer>(unit_, link_,
                                              [this](const std::string& event) { Record(event); });
    thread_ = std::thread(
        [this] { server_->Serve([this] { return pending_.exchange(Request::None); }); });
    ASSERT_TRUE(WaitForEvents(1));
    options_.sysfsRoot = dir_ / "no-sysfs";  // only the named port
    options_.devRoot = dir_ / "no-dev";
    options_.namedPorts = {link_};
  }

  void TearDown() override {
    pending_ = Request::Stop;
    thread_.join();
    server_.reset();
    fs::remove_all(dir_);
  }

  void Record(const std::string& event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    changed_.notify_all();
  }

  bool WaitForEvents(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, WAIT_LIMIT, [&] { return events_.size() >= count; });
  }

  std::string Event(std::size_t i) {
    std::lock_guard lock(mutex_);
    return events_.at(i);
  }

  SimulatedD2xx unit_{Clock::Real()};
  fs::path dir_;
  fs::path link_;
  std::unique_ptr<PtyUnitServer> server_;
  std::atomic<Request> pending_{Request::None};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  SerialListingOptions options_;
};

// Whether the terminal at path is in exclusive mode, asked on a descriptor of our own: an
// ordinary user's open is refused then; root's gets in and asks with TIOCGEXCL.
bool TerminalExclusive(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    EXPECT_EQ(errno, EBUSY) << std::strerror(errno);
    return errno == EBUSY;
  }
  int exclusive = 0;
  EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0) << std::strerror(errno);
  ::close(fd);
  return exclusive != 0;
}

}  // namespace

TEST_F(PtyUnitFixture, AllSevenCommandsCrossTheTerminal) {
  EXPECT_TRUE(Event(0).starts_with("pty /dev/pts/")) << Event(0);
  EXPECT_TRUE(fs::is_symlink(link_));
  SerialD2xx usb(options_);
  link_test::WaitableLogger log;
  Pod pod(nullptr, &log, usb, Clock::Real());
  const auto devices = pod.getFtdiDeviceDescs();
  ASSERT_TRUE(devices && devices->size() == 1);
  ASSERT_TRUE(pod.InitializeMx(0, &devices->front()));

  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Idle));
  EXPECT_EQ(pod.SetPodIdMx(4242), POD_ACK);
  std::int32_t id = -1;
  EXPECT_EQ(pod.GetPodIdMx(id), POD_ACK);
  EXPECT_EQ(id, 4242);
  SignalBuffer buffer{};
  buffer[signal_buffer::RUN_MODE_OFFSET] = USBTrigger_ModeIntInfinite;
  signal_buffer::WriteU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET, 10);
  EXPECT_EQ(pod.SetDataMx(buffer), POD_ACK);
  EXPECT_EQ(pod.ReadSettingsMx(), std::optional<SignalBuffer>(buffer));
  EXPECT_EQ(pod.EnterActiveMx(), POD_ACK);
  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Pulsing));
  EXPECT_EQ(pod.ExitActiveMx(), POD_ACK);
  EXPECT_EQ(unit_.UnitState(), State_Response_Idle);
  EXPECT_TRUE(pod.UninitializeMx());
}

TEST_F(PtyUnitFixture, CorruptedAndSplitRepliesFailLikeOnTheWire) {
  SerialD2xx usb(options_);
  link_test::WaitableLogger log;
  Pod pod(nullptr, &log, usb, Clock::Real());
  ASSERT_TRUE(pod.InitializeMx(0, nullptr));

  unit_.CorruptNextReplies(1);
  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(POD_NO_REPLY));
  EXPECT_EQ(log.Count("CRC FAIL"), 1);

  // The link reads what has come 300 ms after it first saw bytes (at its 200 ms poll): the
  // first 5 bytes, too short for a frame. The rest, 1 s later, waits in the tty's queue and
  // is read with the next reply, which so fails its CRC; the exchange after that is clean.
  unit_.SplitNextReply(std::chrono::milliseconds(1000), 5);
  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(POD_NO_REPLY));
  EXPECT_EQ(log.Count("CRC FAIL"), 1);
  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(POD_NO_REPLY));
  EXPECT_EQ(log.Count("CRC FAIL"), 2);
  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Idle));
}

TEST_F(PtyUnitFixture, UnplugIsALostLinkAndReplugReconnects) {
  SerialD2xx usb(options_);
  link_test::EventRecorder events;
  Pod pod(&events, nullptr, usb, Clock::Real());
  const auto devices = pod.getFtdiDeviceDescs();
  ASSERT_TRUE(devices && devices->size() == 1);
  ASSERT_TRUE(pod.InitializeMx(0, &devices->front()));
  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Idle));

  pending_ = Request::Unplug;
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(Event(1), "unplugged");
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
  try {
    pod.GetPodStateMx();
    ADD_FAILURE() << "no FTDIException after the unplug";
  } catch (const FTDIException& ex) {
    EXPECT_EQ(ex.Error(), static_cast<std::int32_t>(FT_IO_ERROR));
    EXPECT_TRUE(pod.usbConnectionLostEventExceptionFilter(ex));
  }
  EXPECT_NE(usb.LastFailureDetail().find("stopped working"), std::string::npos);
  pod.UninitializeMx();
  EXPECT_FALSE(pod.reConnectAndReInitializeMx());
  EXPECT_EQ(usb.LastFailureDetail(),
            "No serial port with the serial number " + link_.string() + " is attached.");

  pending_ = Request::Replug;
  ASSERT_TRUE(WaitForEvents(3));
  EXPECT_TRUE(Event(2).starts_with("pty ")) << Event(2);
  EXPECT_TRUE(pod.reConnectAndReInitializeMx());
  EXPECT_FALSE(pod.isUsbConnectionLost());
  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Idle));
}

TEST_F(PtyUnitFixture, APortServesOneProgramAtATime) {
  SerialD2xx first(options_);
  SerialD2xx second(options_);
  FT_HANDLE a = nullptr;
  FT_HANDLE b = nullptr;
  ASSERT_EQ(first.Open(0, &a), FT_OK);
  EXPECT_TRUE(TerminalExclusive(link_));
  EXPECT_EQ(second.Open(0, &b), FT_DEVICE_NOT_OPENED);
  EXPECT_NE(second.LastFailureDetail().find("The serial port " + link_.string() + " is in use by"),
            std::string::npos)
      << second.LastFailureDetail();
  ASSERT_EQ(first.Close(a), FT_OK);
  // The terminal stays open (the unit's server holds it): the exclusive mode must go with us.
  EXPECT_FALSE(TerminalExclusive(link_));
  EXPECT_EQ(second.Open(0, &b), FT_OK);
  EXPECT_EQ(second.LastFailureDetail(), "");
  EXPECT_EQ(second.Close(b), FT_OK);
}

TEST_F(PtyUnitFixture, CallsMapToTheStatusesOfTheLibrary) {
  SerialD2xx usb(options_);
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(usb.Open(0, &handle), FT_OK);
  std::uint32_t count = 0;
  EXPECT_EQ(usb.Write(reinterpret_cast<FT_HANDLE>(999), "x", 1, &count), FT_INVALID_HANDLE);
  EXPECT_EQ(usb.SetBaudRate(handle, 12345), FT_INVALID_BAUD_RATE);
  EXPECT_EQ(usb.SetDataCharacteristics(handle, 8, 1, 0), FT_INVALID_PARAMETER);
  EXPECT_EQ(usb.SetDataCharacteristics(handle, 8, 0, 3), FT_INVALID_PARAMETER);

  // A read waits for its count up to the read time-out and reports what came.
  ASSERT_EQ(usb.SetTimeouts(handle, 200, 0), FT_OK);
  const auto request = Bytes("5A 01 05 00 0A 00 00 00 00 A5 2E 1F");
  ASSERT_EQ(usb.Write(handle, request.data(), 12, &count), FT_OK);
  EXPECT_EQ(count, 12U);
  std::array<std::uint8_t, 20> reply{};
  ASSERT_EQ(usb.Read(handle, reply.data(), 20, &count), FT_OK);
  EXPECT_EQ(count, 12U);
  EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 12),
            Bytes("5A 01 05 00 0B 00 00 00 00 A5 2F CE"));
  EXPECT_EQ(usb.Close(handle), FT_OK);
  EXPECT_EQ(usb.Close(handle), FT_INVALID_HANDLE);
}

// Write time-out 0 is "none" to the library; a terminal that takes nothing (nobody reads its
// other side) must still not hold a write, and with it the link lock, for ever.
TEST(SerialWrite, WithoutATimeOutIsStillBounded) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0) << std::strerror(errno);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const fs::path terminal = ptsname(master);
  SerialListingOptions options;
  options.sysfsRoot = fs::temp_directory_path() / "korvent-no-sysfs";
  options.devRoot = fs::temp_directory_path() / "korvent-no-dev";
  options.namedPorts = {terminal};
  SerialD2xx usb(options);
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(usb.Open(0, &handle), FT_OK) << usb.LastFailureDetail();
  ASSERT_EQ(usb.SetTimeouts(handle, 200, 0), FT_OK);
  const std::vector<std::uint8_t> lots(1 << 20, 0x55);
  std::uint32_t written = 0;
  ReturnsWithin("Write", [&] {
    EXPECT_EQ(usb.Write(handle, lots.data(), static_cast<std::uint32_t>(lots.size()), &written),
              FT_OK);
  });
  EXPECT_LT(written, lots.size());  // what the terminal took before the bound
  EXPECT_EQ(usb.Close(handle), FT_OK);
  close(master);
}
