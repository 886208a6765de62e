// The D2XX binding against FTD2XX.dll stand-ins of our own (ftd2xx_standin.cpp): the binding
// loads the library with LoadLibrary and finds each call with GetProcAddress, as it does the
// vendor's, and the link talks to the simulated unit behind it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "controlunit/d2xx_library.h"
#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "windows_test_support.h"

namespace {

using windows_test::ProgramFolder;

std::string StandinPath(const char* folder) {
  return (ProgramFolder() / folder / "FTD2XX.dll").string();
}

std::string LoadError(D2xxLibrary& library) {
  try {
    library.Load();
  } catch (const D2xxLibraryError& ex) {
    return ex.what();
  }
  return "";
}

class D2xxStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _putenv_s("KORVENT_SIM_DEVICES", "2");
    _putenv_s("KORVENT_SIM_POD_ID", "5");
  }
  void TearDown() override {
    _putenv_s("KORVENT_SIM_DEVICES", "");
    _putenv_s("KORVENT_SIM_POD_ID", "");
  }
};

}  // namespace

// List, open by serial number, configure, then commands whose replies are read after polling
// the receive queue, and close: every call the link makes, through the loaded library.
TEST_F(D2xxStandinTest, LinkTalksToTheUnitThroughTheLoadedLibrary) {
  D2xxLibrary library(StandinPath("ftd2xx-standin"));
  RealClock clock;
  Pod pod(nullptr, nullptr, library, clock);

  EXPECT_EQ(pod.getNumOfFtdiDevices(), 2U);
  const auto devices = pod.getFtdiDeviceDescs();
  ASSERT_TRUE(devices.has_value());
  ASSERT_EQ(devices->size(), 2U);
  EXPECT_EQ((*devices)[1].getSerialNumber(), SimulatedD2xx::DefaultDevice(1, 6).serialNumber);
  EXPECT_EQ((*devices)[1].getDescription(), SimulatedD2xx::DefaultDevice(1, 6).description);

  ASSERT_TRUE(pod.InitializeMx(6, &(*devices)[1]));  // by serial number: the second unit
  EXPECT_EQ(pod.getLastDevice(), (*devices)[1]);
  // The link asks for no write time-out; the library gets the bound instead of "for ever".
  using LastWriteTimeoutFn = ULONG(WINAPI*)();
  const auto lastWriteTimeout =
      reinterpret_cast<LastWriteTimeoutFn>(reinterpret_cast<void*>(GetProcAddress(
          GetModuleHandleA(StandinPath("ftd2xx-standin").c_str()), "StandinLastWriteTimeout")));
  ASSERT_NE(lastWriteTimeout, nullptr);
  EXPECT_EQ(lastWriteTimeout(), WRITE_LIMIT_WITHOUT_TIMEOUT_MS);
  std::int32_t podId = 0;
  EXPECT_EQ(pod.GetPodIdMx(podId), POD_ACK);
  EXPECT_EQ(podId, 6);
  EXPECT_EQ(pod.GetPodStateMx(), 11U);
  EXPECT_TRUE(pod.UninitializeMx());
  EXPECT_FALSE(pod.isDeviceOpen());

  const FTDIDevInfo unknown(0, std::nullopt, "NOSUCHSN");
  try {
    pod.InitializeMx(1, &unknown);
    ADD_FAILURE() << "an unknown serial number opened";
  } catch (const FTDIException& ex) {
    EXPECT_EQ(ex.Error(), 2);  // FT_DEVICE_NOT_FOUND, passed through the library
  }
}

// The program asks for the library by its plain name; the system's DLL search finds it.
TEST_F(D2xxStandinTest, DefaultNameIsFoundOnTheLibrarySearchPath) {
  {
    D2xxLibrary absent;
    const std::string error = LoadError(absent);
    EXPECT_EQ(error,
              "The FTDI D2XX library FTD2XX.dll cannot be loaded (system error 126). Is the FTDI "
              "D2XX driver installed?");
  }
  ASSERT_TRUE(SetDllDirectoryW((ProgramFolder() / "ftd2xx-standin").c_str()));
  D2xxLibrary library;
  EXPECT_EQ(LoadError(library), "");
  RealClock clock;
  Pod pod(nullptr, nullptr, library, clock);
  EXPECT_EQ(pod.getNumOfFtdiDevices(), 2U);
  SetDllDirectoryW(nullptr);
}

// A library that lacks one call is refused as a whole, naming the call, and stays refused.
TEST_F(D2xxStandinTest, LibraryMissingACallIsRefusedNamingIt) {
  const std::string path = StandinPath("ftd2xx-standin-incomplete");
  D2xxLibrary library(path);
  const std::string expected = "The FTDI D2XX library " + path + " has no function FT_GetStatus.";
  EXPECT_EQ(LoadError(library), expected);
  RealClock clock;
  Pod pod(nullptr, nullptr, library, clock);
  try {
    pod.getNumOfFtdiDevices();
    ADD_FAILURE() << "the incomplete library was used";
  } catch (const D2xxLibraryError& ex) {
    EXPECT_EQ(std::string(ex.what()), expected);
  }
}
