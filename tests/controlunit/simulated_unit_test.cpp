// The simulated unit's firmware model: states, run lengths, trigger, cooling, id.
#include "controlunit/simulator/simulated_unit.h"

#include "controlunit/frame.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "link_test_support.h"

namespace {

using namespace std::chrono_literals;
using Packet = SimulatedUnit::Packet;

// The reply always depends on the code in the payload, so tests that need no argument leave it at
// 0.
Packet Command(std::uint8_t code, std::uint32_t argument = 0) {
  const auto payload = CommandPayload(code, argument);
  return Packet{PACKET_TYPE_COMMAND, {payload.begin(), payload.end()}};
}

// Starts from an all-zero buffer and sets just the fields these tests vary. The frequency is in
// pulses per second and the cooling time in whole seconds: the 5 used below keeps the unit cooling
// for 5 s.
SignalBuffer Buffer(USBTrigger_Mode mode, std::uint32_t frequency, std::uint32_t count,
                    bool highSpeed = false, std::uint8_t cooling = 0) {
  SignalBuffer buffer{};
  buffer[signal_buffer::RUN_MODE_OFFSET] = static_cast<std::uint8_t>(mode);
  signal_buffer::WriteU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET, frequency);
  signal_buffer::WriteU32(buffer, signal_buffer::COUNT_OFFSET, count);
  buffer[signal_buffer::COOLING_TIME_OFFSET] = cooling;
  buffer[signal_buffer::FLAGS_OFFSET] = highSpeed ? signal_buffer::FLAG_HIGH_SPEED : 0;
  return buffer;
}

// Sends a command without an argument and returns the first payload byte of the reply. A missing
// reply is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value,
// and then gives 0.
std::uint8_t Ack(SimulatedUnit& unit, std::uint8_t code, Clock::TimePoint at) {
  const auto reply = unit.Handle(Command(code), at);
  EXPECT_TRUE(reply.has_value());
  return reply ? reply->payload.at(0) : 0;
}

// The unit is told the time with each call and the tests wait for nothing, so every moment is
// written as an offset from this one.
const Clock::TimePoint T0{};

}  // namespace

TEST(SimulatedUnitTest, RunLengthFollowsCountAndFrequency) {
  // 25 pulses at 10 per second take 25 / 10 = 2.5 s.
  EXPECT_EQ(SimulatedUnit::RunLength(Buffer(USBTrigger_ModeIntRepeat, 10, 25)), 2500ms);
  EXPECT_EQ(SimulatedUnit::RunLength(Buffer(USBTrigger_ModeExtIntSettings, 1000, 500)), 500ms);
  // The infinite modes have no length even though a count of 25 is stored, and a repeat mode with
  // a count of 0 has none either, rather than a length of zero.
  EXPECT_EQ(SimulatedUnit::RunLength(Buffer(USBTrigger_ModeIntInfinite, 10, 25)), std::nullopt);
  EXPECT_EQ(SimulatedUnit::RunLength(Buffer(USBTrigger_ModeExtInfinite, 10, 25)), std::nullopt);
  EXPECT_EQ(SimulatedUnit::RunLength(Buffer(USBTrigger_ModeIntRepeat, 10, 0)), std::nullopt);
}

TEST(SimulatedUnitTest, InternalRunPulsesUntilItsCountIsDone) {
  SimulatedUnit unit;
  // 20 pulses at 10 per second last 2000 ms. The end is exclusive: 1999 ms still pulses, 2000 ms
  // is already idle.
  unit.SetStoredBuffer(Buffer(USBTrigger_ModeIntRepeat, 10, 20));
  EXPECT_EQ(unit.State(T0), State_Response_Idle);
  EXPECT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0), POD_ACK);
  EXPECT_EQ(unit.State(T0 + 1999ms), State_Response_Pulsing);
  EXPECT_EQ(unit.State(T0 + 2000ms), State_Response_Idle);
}

TEST(SimulatedUnitTest, ExternalRunWaitsForItsTrigger) {
  SimulatedUnit unit;
  // The run is counted from the trigger, not from enter active: 100 pulses at 100 per second take
  // 1 s, so it ends at 300 + 1000 = 1300 ms.
  unit.SetTriggerDelay(300ms);
  unit.SetStoredBuffer(Buffer(USBTrigger_ModeExtRepeat, 100, 100));
  ASSERT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0), POD_ACK);
  EXPECT_EQ(unit.State(T0 + 299ms), State_Response_Active);
  EXPECT_EQ(unit.State(T0 + 300ms), State_Response_Pulsing);
  EXPECT_EQ(unit.State(T0 + 1300ms), State_Response_Idle);
}

TEST(SimulatedUnitTest, HighSpeedBurstIsFollowedByItsCoolingTime) {
  SimulatedUnit unit;
  // The burst lasts 1000 / 1000 = 1 s and cooling adds 5 s from its end, so a new start is refused
  // until 6 s.
  unit.SetStoredBuffer(Buffer(USBTrigger_ModeIntRepeat, 1000, 1000, true, 5));
  ASSERT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0), POD_ACK);
  EXPECT_EQ(unit.State(T0 + 1s), State_Response_Idle);
  EXPECT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0 + 5999ms), POD_NAK_COOLING);
  // Cooling is reported as idle, so a caller learns of it only from the refusal to enter active.
  EXPECT_EQ(unit.State(T0 + 5999ms), State_Response_Idle);
  // This also starts the second burst, which the next step stops halfway.
  EXPECT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0 + 6s), POD_ACK);

  // Stopped during the burst: cooling counts from the stop. Stopped before the trigger: none.
  ASSERT_EQ(Ack(unit, POD_CMD_EXIT_ACTIVE, T0 + 6500ms), POD_ACK);
  // The stop at 6500 ms plus 5000 ms of cooling ends at 11500 ms, so this is the last refused
  // millisecond.
  EXPECT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0 + 11499ms), POD_NAK_COOLING);
  // The start at 12 s is past the previous cooling. No trigger delay is set here, so the check
  // relies on the unit's default being longer than the 100 ms before the stop.
  unit.SetStoredBuffer(Buffer(USBTrigger_ModeExtInfinite, 1000, 0, true, 5));
  ASSERT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0 + 12s), POD_ACK);
  ASSERT_EQ(Ack(unit, POD_CMD_EXIT_ACTIVE, T0 + 12s + 100ms), POD_ACK);
  EXPECT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0 + 12s + 200ms), POD_ACK);
}

TEST(SimulatedUnitTest, NormalSpeedNeedsNoCooling) {
  SimulatedUnit unit;
  // The cooling byte is 5 as in the high-speed test, but without the high-speed flag it has no
  // effect: the unit starts again at 1 s, the moment its 10 pulses are done.
  unit.SetStoredBuffer(Buffer(USBTrigger_ModeIntRepeat, 10, 10, false, 5));
  ASSERT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0), POD_ACK);
  EXPECT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0 + 1s), POD_ACK);
}

TEST(SimulatedUnitTest, KeepsItsIdAndBufferAndRefusesWhatItCannotDo) {
  SimulatedUnit unit(3);
  // Sets the id to 0, which the next command replaces. Both count towards the total checked at the
  // end.
  ASSERT_EQ(Ack(unit, POD_CMD_SET_ID, T0), POD_ACK);
  unit.Handle(Command(POD_CMD_SET_ID, 0xFFFFFFF0U), T0);
  const auto id = unit.Handle(Command(POD_CMD_GET_ID), T0);
  ASSERT_TRUE(id.has_value());
  // After the leading byte the id comes least significant byte first, so 0xFFFFFFF0 reads F0 FF FF
  // FF.
  EXPECT_EQ(id->payload, (std::vector<std::uint8_t>{7, 0xF0, 0xFF, 0xFF, 0xFF}));

  SignalBuffer stored = Buffer(USBTrigger_ModeIntInfinite, 5, 0);
  // Written directly, without the field helpers, so that the read-back comparison covers more than
  // the fields Buffer fills in.
  stored[100] = 0xAB;
  const auto ack = unit.Handle(Packet{PACKET_TYPE_DATA, {stored.begin(), stored.end()}}, T0);
  EXPECT_EQ(ack->payload, std::vector<std::uint8_t>{POD_ACK});
  const auto config = unit.Handle(Command(POD_CMD_GET_CONFIG), T0);
  EXPECT_EQ(config->type, PACKET_TYPE_DATA);
  EXPECT_EQ(config->payload, std::vector<std::uint8_t>(stored.begin(), stored.end()));

  const std::uint8_t invalid = SimulatedUnit::NAK_INVALID_REQUEST;
  EXPECT_EQ(Ack(unit, 99, T0), invalid);
  // Three bytes are too short to be a signal buffer, so the data packet is refused instead of
  // stored.
  EXPECT_EQ(unit.Handle(Packet{PACKET_TYPE_DATA, {1, 2, 3}}, T0)->payload[0], invalid);
  // Storing an unknown mode succeeds here; the refusal comes when the unit is asked to run it.
  unit.SetStoredBuffer(Buffer(static_cast<USBTrigger_Mode>(9), 5, 0));
  EXPECT_EQ(Ack(unit, POD_CMD_ENTER_ACTIVE, T0), invalid);
  // The next single command is answered with 120. It is still counted, which makes three set-id
  // commands with the two above.
  unit.RefuseNextCommands(120, 1);
  EXPECT_EQ(Ack(unit, POD_CMD_SET_ID, T0), 120);
  EXPECT_EQ(unit.CommandCount(POD_CMD_SET_ID), 3);
}

TEST(SimulatedD2xxTest, UnitIgnoresALineAtTheWrongSpeed) {
  VirtualClock clock;
  SimulatedD2xx usb(clock);
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(usb.Open(0, &handle), FT_OK);
  ASSERT_EQ(usb.SetBaudRate(handle, 9600), FT_OK);
  const auto frame = EncodeFrame(PACKET_TYPE_COMMAND, CommandPayload(POD_CMD_GET_STATE, 0));
  std::uint32_t written = 0;
  ASSERT_EQ(usb.Write(handle, frame.data(), 12, &written), FT_OK);
  // A whole second is far longer than the exchange needs, so an empty receive queue means no reply
  // at all, not a late one.
  clock.Advance(1s);
  std::uint32_t rx = 0, tx = 0, events = 0;
  ASSERT_EQ(usb.GetStatus(handle, &rx, &tx, &events), FT_OK);
  EXPECT_EQ(rx, 0U);

  ASSERT_EQ(usb.SetBaudRate(handle, POD_BAUD_RATE), FT_OK);
  ASSERT_EQ(usb.Write(handle, frame.data(), 12, &written), FT_OK);
  // The request and the 12-byte reply each take 12 byte times on the line.
  clock.Advance(SimulatedD2xx::ByteTime() * 23);
  ASSERT_EQ(usb.GetStatus(handle, &rx, &tx, &events), FT_OK);
  // 23 byte times less 12 for the request leave 11 for the reply; one more brings in its last
  // byte.
  EXPECT_EQ(rx, 11U);
  clock.Advance(SimulatedD2xx::ByteTime());
  ASSERT_EQ(usb.GetStatus(handle, &rx, &tx, &events), FT_OK);
  EXPECT_EQ(rx, 12U);
}

TEST(SimulatedD2xxTest, DeviceOpensOnceAndNeedsValidArguments) {
  VirtualClock clock;
  SimulatedD2xx usb(clock);
  FT_HANDLE first = nullptr;
  FT_HANDLE second = nullptr;
  EXPECT_EQ(usb.OpenEx(const_cast<char*>("KVSIM001"), FT_OPEN_BY_SERIAL_NUMBER, &first), FT_OK);
  // Index 0 is the device already opened by its serial number, so the two ways of opening share
  // one open state. The bus has a single device, which makes index 1 unknown.
  EXPECT_EQ(usb.Open(0, &second), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(usb.Open(1, &second), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(usb.SetBaudRate(first, 1), FT_INVALID_BAUD_RATE);
  EXPECT_EQ(usb.SetDataCharacteristics(first, 9, 0, 0), FT_INVALID_PARAMETER);
  EXPECT_EQ(usb.Close(first), FT_OK);
  EXPECT_EQ(usb.Close(first), FT_INVALID_HANDLE);
  std::uint32_t count = 0;
  EXPECT_EQ(usb.ListDevices(&count, nullptr, 0x40000003), FT_INVALID_PARAMETER);
}
