// korventctl unit against the simulated control unit on a virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "cmd_unit.h"
#include "controlunit/clock.h"
#include "controlunit/pod_codes.h"
#include "controlunit/simulator/simulated_d2xx.h"

namespace {

// Runs the unit command against a simulated device in the same process. The members are built in
// the order of declaration, which has to stay: usb_ uses clock_, context_ points to both, and io_
// refers to the three streams. The simulated unit lives as long as the test, so a later Run meets
// the state an earlier one left.
class UnitCommandTest : public ::testing::Test {
 protected:
  // Clears both outputs first, so the checks after a call see only that call. The device option is
  // put in front of the given arguments, so an empty list still means a command line without an
  // action.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    std::vector<std::string> full = {"--device", "simulated"};
    full.insert(full.end(), args.begin(), args.end());
    return RunUnitCommand(full, io_, context_);
  }

  VirtualClock clock_;
  SimulatedD2xx usb_{clock_};
  UnitCommandContext context_{&clock_, &usb_};
  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;
  CommandIo io_{in_, out_, err_};
};

}  // namespace

TEST_F(UnitCommandTest, ActionsRunInOrderAgainstTheUnit) {
  EXPECT_EQ(Run({"state", "id", "set-id", "42", "id", "start", "state", "stop", "state"}), 0);
  EXPECT_EQ(out_.str(),
            "state: 11 State_Response_Idle\n"
            "id: 1\n"
            "set-id 42: acknowledged\n"
            "id: 42\n"
            "start: acknowledged\n"
            "state: 13 State_Response_Pulsing\n"
            "stop: acknowledged\n"
            "state: 11 State_Response_Idle\n");
  // Asks the simulated unit itself, so the new number is proven to be stored there and not merely
  // echoed by the command.
  EXPECT_EQ(usb_.WithUnit(0, [](SimulatedUnit& unit) { return unit.PodId(); }), 42U);
}

TEST_F(UnitCommandTest, ConfigPrintsHexAndDecodedFields) {
  SignalBuffer buffer{};
  buffer[signal_buffer::RUN_MODE_OFFSET] = USBTrigger_ModeExtIntSettings;
  buffer[signal_buffer::VOLTAGES_OFFSET + 2] = 200;
  buffer[signal_buffer::TRIGGER_EDGE_OFFSET] = 0;
  signal_buffer::WriteU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET, 49975);
  signal_buffer::WriteU32(buffer, signal_buffer::COUNT_OFFSET, 40);
  signal_buffer::WriteU32(buffer, signal_buffer::TRIGGER_DELAY_OFFSET, 1500);
  // Channels are counted from 0 here and from 1 in the output, so index 3 is printed as channel 4.
  // Slots hold nanoseconds and are printed in microseconds: 1500 becomes 1.5 and 20 becomes 0.02.
  signal_buffer::WriteU32(
      buffer, signal_buffer::CHANNEL_DATA_OFFSET + signal_buffer::SlotOffset(3, 0), 1500);
  signal_buffer::WriteU32(buffer,
                          signal_buffer::CHANNEL_DATA_OFFSET + signal_buffer::SlotOffset(3, 1), 20);
  buffer[signal_buffer::COOLING_TIME_OFFSET] = 12;
  buffer[signal_buffer::FLAGS_OFFSET] = 3;
  usb_.WithUnit(0, [&](SimulatedUnit& unit) { unit.SetStoredBuffer(buffer); });

  EXPECT_EQ(Run({"config"}), 0);
  const std::string text = out_.str();
  // The numbers in the hex row have their lowest byte first: 49975 is 0xC337 and appears as 37 C3
  // 00 00, 1500 is 0x05DC and appears as DC 05. The voltage 200 is the single byte C8. Flags 3 has
  // the two lowest bits set, which gives the two settings in brackets.
  for (const char* expected : {
           "  000  05 00 00 C8 00 00 37 C3 00 00 28 00 00 00 DC 05 00 00 00 00 \n",
           "run mode:      5 (external trigger, internal settings)\n",
           "voltages:      0 0 200 0\n",
           "trigger edge:  0 (falling)\n",
           "frequency:     49975 Hz\n",
           "count:         40\n",
           "trigger delay: 1500 ns (1.5 µs)\n",
           "channel 4 (laser)  µs: 1.5 0.02 0 0 0 0 0 0 0 0\n",
           "cooling time:  12 s\n",
           "flags:         0x03 (high speed on, fixed high-speed frequency on)\n",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
}

TEST_F(UnitCommandTest, TraceAppendsEveryFrameInHex) {
  const std::string path = ::testing::TempDir() + "korventctl_unit_trace.txt";
  // The command appends to its trace, so a file left by an earlier run would add lines to the
  // comparison.
  std::remove(path.c_str());
  ASSERT_EQ(Run({"--trace", path, "state"}), 0);
  ASSERT_EQ(Run({"--trace", path, "set-id", "42"}), 0);
  std::ifstream trace(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(trace, line);) {
    lines.push_back(line);
  }
  // Two runs with one exchange each give four lines, W for a frame sent and R for one received.
  // The 2A 00 00 00 in the third is the new number 42, lowest byte first, and the 0B in the second
  // is state 11, idle. Each line ends with a blank.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "W 5A 01 05 00 0A 00 00 00 00 A5 2E 1F ",
                       "R 5A 01 05 00 0B 00 00 00 00 A5 2F CE ",
                       "W 5A 01 05 00 06 2A 00 00 00 A5 37 15 ",
                       "R 5A 01 01 00 63 A5 D8 4D ",
                   }));
  std::remove(path.c_str());
}

TEST_F(UnitCommandTest, UnexpectedAnswersGiveExitCode1) {
  // The count 1 limits the refusal to the next command, so the later runs in this test are not
  // affected by it.
  usb_.WithUnit(0, [](SimulatedUnit& unit) { unit.RefuseNextCommands(POD_NAK_COOLING, 1); });
  EXPECT_EQ(Run({"start", "state"}), 1);
  EXPECT_EQ(out_.str(), "");  // stops at the first failure
  EXPECT_NE(err_.str().find("cooling down (101)"), std::string::npos);

  // A lost reply is reported as result 254 and ends like a refusal with exit code 1, as does a
  // serial number that no device has.
  usb_.DropNextReplies(1);
  EXPECT_EQ(Run({"id"}), 1);
  EXPECT_NE(err_.str().find("result 254"), std::string::npos);

  EXPECT_EQ(Run({"--serial", "NOSUCHSN", "state"}), 1);
  EXPECT_NE(err_.str().find("FT_DEVICE_NOT_FOUND"), std::string::npos);
}

TEST_F(UnitCommandTest, UsageErrorsGiveExitCode2) {
  // 4294967296 is 2^32, one more than a 32-bit number can hold, and -1 must be refused instead of
  // wrapping round to the largest value.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"reboot"},
                                             {"set-id"},
                                             {"set-id", "-1"},
                                             {"set-id", "4294967296"},
                                             {"--device", "bogus", "state"},
                                             {"--trace"}}) {
    EXPECT_EQ(Run(args), 2);
    EXPECT_NE(err_.str().find("usage: korventctl unit"), std::string::npos);
  }
  // Called without Run and its device option, since help has to work with no device named.
  EXPECT_EQ(RunUnitCommand({"--help"}, io_, context_), 0);
  EXPECT_NE(out_.str().find("set-id N"), std::string::npos);
}

TEST_F(UnitCommandTest, OpensTheDeviceWithTheGivenSerialNumber) {
  // The added unit has number 9 while the first one answers with 1, so the output shows which of
  // the two was opened.
  usb_.AddDevice({"KVSIM002", "Second", 9});
  EXPECT_EQ(Run({"--serial", "KVSIM002", "id"}), 0);
  EXPECT_EQ(out_.str(), "id: 9\n");
}

// The other tests call RunUnitCommand directly and would pass even if korventctl did not know the
// word "unit"; this one goes through the common entry point.
TEST(UnitCommandRegistration, IsListedByKorventctl) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  CommandIo io{in, out, err};
  EXPECT_EQ(RunKorventctl({"unit", "--help"}, io), 0);
  EXPECT_NE(out.str().find("usage: korventctl unit"), std::string::npos);
}
