// Opening, closing and reconnecting the link, and the device listing.
#include <cstdlib>

#include "controlunit/d2xx_backend.h"
#include "controlunit/d2xx_library.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "link_test_support.h"

using link_test::EventRecorder;

namespace {

// Members are built in declaration order and destroyed in reverse. The clock, the simulated driver
// and the event recorder must stay declared before pod_, which is given all three and has to go
// first.
class PodConnectionTest : public ::testing::Test {
 protected:
  // The order here is index, description, serial number; AddDevice further down takes the serial
  // number before the description.
  const FTDIDevInfo device_{0, "KORVENT Control Unit (simulated)", "KVSIM001"};
  VirtualClock clock_;
  SimulatedD2xx usb_{clock_};
  EventRecorder events_;
  Pod pod_{&events_, nullptr, usb_, clock_};
};

}  // namespace

TEST_F(PodConnectionTest, OpeningPassesTheLinksSettings) {
  EXPECT_TRUE(pod_.InitializeMx(7, &device_));
  // The link is set up in this order: open by serial number, a read timeout of 5000 ms with none
  // for writing, the baud rate, then 8 data bits, one stop bit and no parity.
  EXPECT_EQ(usb_.CallHistory(),
            (std::vector<std::string>{"FT_OpenEx KVSIM001 1", "FT_SetTimeouts 5000 0",
                                      "FT_SetBaudRate 38400", "FT_SetDataCharacteristics 8 0 0"}));
  EXPECT_EQ(pod_.getLastDevice(), device_);
  EXPECT_EQ(pod_.GetPodStateMx(), 11U);

  // The first handle is closed and the history cleared, so that front() below is the opening call
  // of the second InitializeMx. Without a device record it opens index 0.
  ASSERT_TRUE(pod_.UninitializeMx());
  usb_.ClearCallHistory();
  EXPECT_TRUE(pod_.InitializeMx(7, nullptr));
  EXPECT_EQ(usb_.CallHistory().front(), "FT_Open 0");
  EXPECT_EQ(pod_.getLastDevice(), device_);  // only an open by serial number is remembered
}

TEST_F(PodConnectionTest, FailedOpenRaisesItsStatusAndIsNoLinkLoss) {
  const FTDIDevInfo missing(0, std::nullopt, "NOSUCHSN");
  try {
    pod_.InitializeMx(1, &missing);
    // Without this line the test would pass when nothing is thrown, since the checks on the status
    // sit in the handler.
    FAIL() << "no exception";
  } catch (const FTDIException& ex) {
    EXPECT_EQ(ex.Error(), 2);
    EXPECT_FALSE(pod_.usbConnectionLostEventExceptionFilter(ex));
  }
  // A failed open leaves no trace: no open handle, and no remembered device that a later reconnect
  // would try.
  EXPECT_FALSE(pod_.isDeviceOpen());
  EXPECT_FALSE(pod_.getLastDevice().has_value());
}

TEST_F(PodConnectionTest, OpeningAgainReleasesTheEarlierHandle) {
  ASSERT_TRUE(pod_.InitializeMx(1, &device_));
  EXPECT_TRUE(pod_.InitializeMx(1, &device_));  // would fail if the first handle stayed open
  EXPECT_EQ(pod_.GetPodStateMx(), 11U);
}

TEST_F(PodConnectionTest, UninitializeReportsTheClose) {
  // Closing with nothing open counts as success and does not reach the driver at all.
  EXPECT_TRUE(pod_.UninitializeMx());  // nothing open
  EXPECT_TRUE(usb_.CallHistory().empty());

  ASSERT_TRUE(pod_.InitializeMx(1, &device_));
  EXPECT_TRUE(pod_.UninitializeMx());
  EXPECT_FALSE(pod_.isDeviceOpen());

  ASSERT_TRUE(pod_.InitializeMx(1, &device_));
  usb_.Unplug();
  // The driver cannot close an unplugged device, so the result is false, yet the pod still gives
  // up its handle and counts as closed. The return value thus tells how the close went, not
  // whether a device is still open.
  EXPECT_FALSE(pod_.UninitializeMx());
  EXPECT_FALSE(pod_.isDeviceOpen());
}

// The filter both answers and remembers. Status 1 gives false in the loop, but true after status 4
// has marked the link as lost, so the order of these calls matters. A successful open clears the
// mark.
TEST_F(PodConnectionTest, LinkLossFilterIgnoresFailuresOfADeviceNeverOpened) {
  for (std::int32_t code : {0, 1, 2, 3}) {
    EXPECT_FALSE(pod_.usbConnectionLostEventExceptionFilter(FTDIException(code))) << code;
  }
  EXPECT_TRUE(pod_.usbConnectionLostEventExceptionFilter(FTDIException(4)));
  // Once lost, the flag stays until the next successful open.
  EXPECT_TRUE(pod_.usbConnectionLostEventExceptionFilter(FTDIException(1)));
  ASSERT_TRUE(pod_.InitializeMx(1, &device_));
  EXPECT_FALSE(pod_.isUsbConnectionLost());
}

// The first argument alone decides whether the event is sent; the same exception is passed both
// times. The receiver gets its status code unchanged.
TEST_F(PodConnectionTest, LostLinkEventReachesTheReceiverOnlyWhenLost) {
  pod_.invokeUsbConnectionLostEvent(false, FTDIException(4));
  EXPECT_TRUE(events_.Codes().empty());
  pod_.invokeUsbConnectionLostEvent(true, FTDIException(4));
  EXPECT_EQ(events_.Codes(), std::vector<std::int32_t>{4});
  Pod withoutReceiver(nullptr, nullptr, usb_, clock_);
  withoutReceiver.invokeUsbConnectionLostEvent(true, FTDIException(4));  // no receiver: nothing
}

// Both conditions are checked before the driver is touched, as the empty call histories show. The
// second pod shares usb_, so a call made by it would appear there too.
TEST_F(PodConnectionTest, ReconnectNeedsALostLinkAndADevice) {
  ASSERT_TRUE(pod_.InitializeMx(1, &device_));
  usb_.ClearCallHistory();
  EXPECT_FALSE(pod_.reConnectAndReInitializeMx());  // not lost
  EXPECT_TRUE(usb_.CallHistory().empty());

  Pod neverOpened(nullptr, nullptr, usb_, clock_);
  // Called for its side effect: it marks the link as lost, which leaves the missing device as the
  // only reason to refuse.
  neverOpened.usbConnectionLostEventExceptionFilter(FTDIException(4));
  EXPECT_FALSE(neverOpened.reConnectAndReInitializeMx());  // no device to reopen
  EXPECT_TRUE(usb_.CallHistory().empty());
}

// Walks through the whole recovery: a call fails, the filter marks the link as lost, the dead
// handle is closed, and reconnecting is tried until the device is back. Reconnecting relies on the
// device remembered by the first open.
TEST_F(PodConnectionTest, ReconnectAfterUnplugAndReplug) {
  ASSERT_TRUE(pod_.InitializeMx(1, &device_));
  usb_.Unplug();
  try {
    pod_.GetPodStateMx();
    FAIL() << "no exception";
  } catch (const FTDIException& ex) {
    EXPECT_TRUE(pod_.usbConnectionLostEventExceptionFilter(ex));
  }
  // The result is ignored because closing an unplugged device reports failure, as tested above.
  pod_.UninitializeMx();
  EXPECT_FALSE(pod_.reConnectAndReInitializeMx());  // still unplugged
  // A failed attempt must keep the mark, because reconnecting refuses to run on a link that is not
  // lost and a second try would then be impossible.
  EXPECT_TRUE(pod_.isUsbConnectionLost());
  usb_.Replug();
  EXPECT_TRUE(pod_.reConnectAndReInitializeMx());
  EXPECT_FALSE(pod_.isUsbConnectionLost());
  EXPECT_EQ(pod_.GetPodStateMx(), 11U);
}

TEST_F(PodConnectionTest, ListingGivesEveryDeviceInIndexOrder) {
  usb_.AddDevice({"KVSIM002", "Second unit", 2});
  EXPECT_EQ(pod_.getNumOfFtdiDevices(), 2U);
  // The count query above also calls the driver, so the history is cleared to leave just the calls
  // of the listing.
  usb_.ClearCallHistory();
  const auto devices = pod_.getFtdiDeviceDescs();
  // The count form (0x80000000), then per index the description (0x40000002) and the serial
  // number (0x40000001).
  EXPECT_EQ(usb_.CallHistory(),
            (std::vector<std::string>{"FT_ListDevices count", "FT_ListDevices 0 description",
                                      "FT_ListDevices 0 serial", "FT_ListDevices 1 description",
                                      "FT_ListDevices 1 serial"}));
  ASSERT_TRUE(devices.has_value());
  ASSERT_EQ(devices->size(), 2U);
  EXPECT_EQ((*devices)[0], FTDIDevInfo(0, "KORVENT Control Unit (simulated)", "KVSIM001"));
  EXPECT_EQ((*devices)[1], FTDIDevInfo(1, "Second unit", "KVSIM002"));
  EXPECT_EQ((*devices)[1].ToString(), "KVSIM002 Second unit");
  EXPECT_EQ(pod_.getFtDeviceSerialNum(1), "KVSIM002");
  // With two devices the valid indexes are 0 and 1; an index past the end gives no text instead of
  // an exception.
  EXPECT_EQ(pod_.getFtDeviceDesc(2), std::nullopt);
}

// One unreadable text does not drop the device: the record stays with its description. ToString
// puts an empty text in place of the serial number, hence the leading blank.
TEST_F(PodConnectionTest, ListingLeavesOutTextsThatCannotBeRead) {
  usb_.SetSerialNumberReadable(false);
  const auto devices = pod_.getFtdiDeviceDescs();
  ASSERT_TRUE(devices.has_value());
  EXPECT_EQ((*devices)[0].getSerialNumber(), std::nullopt);
  EXPECT_EQ((*devices)[0].getDescription(), "KORVENT Control Unit (simulated)");
  EXPECT_EQ((*devices)[0].ToString(), " KORVENT Control Unit (simulated)");
}

// With no device the listing is absent altogether, not an empty vector, so callers must test the
// optional before using it.
TEST_F(PodConnectionTest, NoDeviceGivesNoListing) {
  usb_.Unplug();
  EXPECT_EQ(pod_.getNumOfFtdiDevices(), 0U);
  EXPECT_FALSE(pod_.getFtdiDeviceDescs().has_value());
}

TEST(FTDIDevInfoTest, DefaultRecordHasAllIndexBitsAndNoTexts) {
  const FTDIDevInfo info;
  EXPECT_EQ(info.getIndex(), 0xFFFFFFFFU);
  EXPECT_FALSE(info.getDescription().has_value());
  EXPECT_FALSE(info.getSerialNumber().has_value());
  // Only the separator between the two missing texts remains.
  EXPECT_EQ(info.ToString(), " ");
}

TEST(D2xxLibraryTest, MissingLibraryIsAGeneralErrorNamingIt) {
  D2xxLibrary library;
  try {
    library.Load();
    // Skipping returns from the test, so on a machine with the library the checks through Pod
    // below do not run either.
    GTEST_SKIP() << "the vendor library is installed on this machine";
  } catch (const D2xxLibraryError& ex) {
    EXPECT_NE(std::string(ex.what()).find(D2xxLibrary::DefaultLibraryName()), std::string::npos);
  }
  // Through Pod: the listing lets the general error pass; it is not an FTDIException.
  VirtualClock clock;
  // Neither this object nor the pod throws when constructed with a library that does not exist;
  // the error comes with the first call that needs the driver.
  D2xxLibrary absent("libkorvent-no-such-ftd2xx.so");
  Pod pod(nullptr, nullptr, absent, clock);
  EXPECT_THROW(pod.getFtdiDeviceDescs(), D2xxLibraryError);
  EXPECT_THROW(pod.InitializeMx(1, nullptr), D2xxLibraryError);
}

TEST(D2xxBackendTest, BackendIsChosenByName) {
  VirtualClock clock;
  // The temporary owner lives until the end of the full expression, so the pointer from get() is
  // still valid when it is compared.
  EXPECT_NE(dynamic_cast<D2xxLibrary*>(CreateD2xxBackend("d2xx", clock).get()), nullptr);
  EXPECT_NE(dynamic_cast<SimulatedD2xx*>(CreateD2xxBackend("simulated", clock).get()), nullptr);
  EXPECT_THROW(CreateD2xxBackend("bogus", clock), D2xxBackendError);
}

TEST(D2xxBackendTest, SimulatorIsSetUpFromTheEnvironment) {
  VirtualClock clock;
  // The variables are set before the backend is created, since that is when they are read. The
  // last argument makes setenv replace an existing value.
  setenv("KORVENT_SIM_POD_ID", "42", 1);
  setenv("KORVENT_SIM_DEVICES", "3", 1);
  setenv("KORVENT_SIM_TRIGGER_DELAY_MS", "250", 1);
  auto backend = CreateD2xxBackend("simulated", clock);
  auto& simulated = dynamic_cast<SimulatedD2xx&>(*backend);
  Pod pod(nullptr, nullptr, simulated, clock);
  EXPECT_EQ(pod.getNumOfFtdiDevices(), 3U);
  EXPECT_EQ(simulated.WithUnit(0, [](SimulatedUnit& u) { return u.PodId(); }), 42U);
  // The configured id belongs to the first unit and the others count up from it: 42, 43, 44.
  EXPECT_EQ(simulated.WithUnit(2, [](SimulatedUnit& u) { return u.PodId(); }), 44U);
  EXPECT_EQ(simulated.WithUnit(1, [](SimulatedUnit& u) { return u.TriggerDelay(); }),
            std::chrono::milliseconds(250));

  // One value that is too large, one that is not a number and one that is negative: each must stop
  // the creation instead of falling back to a default.
  for (const char* bad : {"17", "two", "-1"}) {
    setenv("KORVENT_SIM_DEVICES", bad, 1);
    EXPECT_THROW(CreateD2xxBackend("simulated", clock), D2xxBackendError) << bad;
  }
  // The environment belongs to the whole process. The last bad value, -1, would otherwise make
  // later attempts to create a simulated backend throw.
  unsetenv("KORVENT_SIM_POD_ID");
  unsetenv("KORVENT_SIM_DEVICES");
  unsetenv("KORVENT_SIM_TRIGGER_DELAY_MS");
}

TEST(PodRealTime, StateQueryTakesHalfASecondToOneAndAHalf) {
  // The simulator and the pod both get the real clock, so the waits inside the query really pass
  // and can be measured with steady_clock.
  SimulatedD2xx usb(Clock::Real());
  Pod pod(nullptr, nullptr, usb, Clock::Real());
  pod.InitializeMx(1, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pod.GetPodStateMx(), 11U);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower limit proves that the query does wait; the upper one catches a wait that has grown,
  // with room for a busy machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(500));
  EXPECT_LE(elapsed, std::chrono::milliseconds(1500));
}
