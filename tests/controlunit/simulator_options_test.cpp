// The simulated unit as the program meets it: its stored demo signal, and the KORVENT_SIM_*
// variables that set up the simulated bus.
#include "controlunit/simulator/simulator_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "config/channel_config.h"
#include "config/obfuscated_text.h"
#include "controlunit/d2xx_backend.h"
#include "controlunit/pod.h"
#include "generator/pulse_generator.h"
#include "support/scratch_dir.h"

namespace {

// Sets an environment variable for the life of the object, then removes it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnvironment() { unsetenv(name_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
};

// The installation's channel limits from the source tree's default configuration, applied to
// the pattern model's tables as the start-up applies them; restores the tables when done.
class DefaultInstallation {
 public:
  DefaultInstallation() {
    const std::string text =
        ScratchDir::Read(std::filesystem::path(KORVENT_SOURCE_DIR) / "data/KORVENT.config.xml");
    AppConfig config(dir_.Write("KORVENT.kcfg", ScrambleText(text)));
    records_ok_ = config.GetChannelConfigCollection(records_) == APP_CFG_ERROR_NONE;
    ApplyChannelConfigCollection(records_);
    maxHighSpeedSeconds_ = config.GetMaxHighSpeedRepeatMs() / 1000.0;
  }
  ~DefaultInstallation() { PulsePattern::ResetChannelTables(); }
  DefaultInstallation(const DefaultInstallation&) = delete;
  DefaultInstallation& operator=(const DefaultInstallation&) = delete;

  bool RecordsRead() const { return records_ok_ && records_.size() == NUM_CHANNELS; }
  double MaxHighSpeedSeconds() const { return maxHighSpeedSeconds_; }

 private:
  ScratchDir dir_;
  std::vector<ChannelConfig> records_;
  bool records_ok_ = false;
  double maxHighSpeedSeconds_ = 0.0;
};

}  // namespace

// A fresh start on the simulated unit shows a real pattern that Set sends at once: the demo
// signal passes every check of the default installation, and the program, reading it back,
// would build exactly the same buffer.
TEST(SimulatedUnitDemoTest, DemoSignalPassesTheDefaultInstallationsChecks) {
  DefaultInstallation installation;
  ASSERT_TRUE(installation.RecordsRead());
  const SignalBuffer demo = SimulatedUnit::DemoBuffer();
  EXPECT_EQ(SimulatedUnit().StoredBuffer(), demo);

  PulseGenerator generator(nullptr, installation.MaxHighSpeedSeconds());
  const PulsePattern pattern = generator.ImportPulsePattern(demo);
  EXPECT_EQ(generator.GetSpeedMode(), SpeedModeNormal);
  for (std::uint32_t c = 0; c < NUM_CHANNELS; ++c) {
    // Pulses on exactly the channels the installation enables.
    EXPECT_EQ(pattern.GetChannelTimeInMicroSeconds(c) > 0.0, PulsePattern::GetChannelEnabled(c))
        << "channel " << c;
  }
  std::optional<SignalBuffer> built;
  try {
    built = generator.BuildSignalBuffer(pattern);
  } catch (const std::exception& ex) {
    FAIL() << "the demo signal is refused: " << ex.what();
  }
  EXPECT_EQ(*built, demo);
}

TEST(SimulatorOptionsTest, DefaultsWithoutVariables) {
  const SimulatorOptions options = SimulatorOptionsFromEnvironment();
  EXPECT_EQ(options.podId, 1U);
  EXPECT_EQ(options.deviceCount, 1U);
  EXPECT_EQ(options.triggerDelay, std::chrono::milliseconds(2000));
  EXPECT_FALSE(options.generating);
}

TEST(SimulatorOptionsTest, VariablesSetTheBusUp) {
  ScopedEnvironment id("KORVENT_SIM_POD_ID", "42");
  ScopedEnvironment devices("KORVENT_SIM_DEVICES", "3");
  ScopedEnvironment delay("KORVENT_SIM_TRIGGER_DELAY_MS", "250");
  ScopedEnvironment generating("KORVENT_SIM_GENERATING", "1");
  VirtualClock clock;
  const std::unique_ptr<SimulatedD2xx> usb =
      CreateSimulatedD2xx(SimulatorOptionsFromEnvironment(), clock);
  Pod pod(nullptr, nullptr, *usb, clock);
  EXPECT_EQ(pod.getNumOfFtdiDevices(), 3U);
  EXPECT_EQ(usb->WithUnit(2, [](SimulatedUnit& u) { return u.PodId(); }), 44U);
  EXPECT_EQ(usb->WithUnit(1, [](SimulatedUnit& u) { return u.TriggerDelay(); }),
            std::chrono::milliseconds(250));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(usb->UnitState(i), State_Response_Pulsing) << "device " << i;
  }
}

TEST(SimulatorOptionsTest, BadValuesAreRefusedByName) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"KORVENT_SIM_DEVICES", "17"},          {"KORVENT_SIM_DEVICES", "two"},
               {"KORVENT_SIM_DEVICES", "-1"},          {"KORVENT_SIM_GENERATING", "2"},
               {"KORVENT_SIM_GENERATING", "yes"},      {"KORVENT_SIM_POD_ID", "4294967296"},
               {"KORVENT_SIM_TRIGGER_DELAY_MS", "1.5"}};
  for (const auto& c : cases) {
    ScopedEnvironment bad(c.name, c.value);
    try {
      SimulatorOptionsFromEnvironment();
      ADD_FAILURE() << c.name << "=" << c.value << " accepted";
    } catch (const D2xxBackendError& ex) {
      EXPECT_NE(std::string(ex.what()).find(c.name), std::string::npos) << ex.what();
    }
  }
}

// KORVENT_SIM_DEVICES=0: an empty bus, as a machine without the unit plugged in.
TEST(SimulatorOptionsTest, EmptyBusListsNoDeviceAndOpensNone) {
  ScopedEnvironment none("KORVENT_SIM_DEVICES", "0");
  VirtualClock clock;
  const std::unique_ptr<SimulatedD2xx> usb =
      CreateSimulatedD2xx(SimulatorOptionsFromEnvironment(), clock);
  Pod pod(nullptr, nullptr, *usb, clock);
  EXPECT_EQ(pod.getNumOfFtdiDevices(), 0U);
  EXPECT_FALSE(pod.getFtdiDeviceDescs().has_value());
  try {
    pod.InitializeMx(1, nullptr);
    FAIL() << "opened a device on an empty bus";
  } catch (const FTDIException& ex) {
    EXPECT_EQ(ex.Error(), FT_DEVICE_NOT_FOUND);
  }
}

// KORVENT_SIM_GENERATING=1: the unit runs its stored signal from the start, until exit active.
TEST(SimulatorOptionsTest, GeneratingUnitRunsItsStoredSignalUntilExitActive) {
  SimulatorOptions options;
  options.generating = true;
  VirtualClock clock;
  const std::unique_ptr<SimulatedD2xx> usb = CreateSimulatedD2xx(options, clock);
  Pod pod(nullptr, nullptr, *usb, clock);
  pod.InitializeMx(1, nullptr);
  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Pulsing));
  EXPECT_EQ(pod.ReadSettingsMx(), SimulatedUnit::DemoBuffer());
  clock.Advance(std::chrono::hours(1));
  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Pulsing));
  EXPECT_EQ(pod.ExitActiveMx(), POD_ACK);
  EXPECT_EQ(pod.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Idle));
}
