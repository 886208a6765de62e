// The packet exchanges of Pod against the simulated unit, on a virtual clock: exact frames,
// reply handling, timing of the read and its failure statuses.
#include <functional>
#include <thread>

#include "controlunit/frame.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "controlunit/tracing_d2xx.h"
#include "link_test_support.h"

using link_test::Bytes;
using link_test::WaitableLogger;

namespace {

// Drives Pod through tracing_ into the simulated usb_, with one virtual clock behind both, so
// waits cost no real time and come out the same on each run. A test arms a changed, dropped, split
// or damaged reply on usb_ first, then makes the Pod call that meets it. It judges the call by its
// return value, by the lines in logger_ and by the transfers in trace_. The constructor opens the
// link and then empties both records, so the first entry a test finds belongs to its own first
// call.
class PodProtocolTest : public ::testing::Test {
 protected:
  PodProtocolTest()
      : tracing_(usb_,
                 [this](char direction, std::span<const std::uint8_t> bytes) {
                   // One entry per transfer: the direction letter W or R, a space, then the bytes
                   // in hex, as in "R 5A 01 05 00 0B 00 00 00 ".
                   trace_.push_back(TracingD2xx::FormatLine(direction, bytes));
                 }),
        pod_(nullptr, &logger_, tracing_, clock_) {
    pod_.InitializeMx(1, nullptr);
    logger_.Clear();
    trace_.clear();
  }

  // The declaration order matters: members are built from top to bottom and destroyed in reverse.
  // clock_ must exist before usb_, trace_ before the callback that appends to it, and pod_ stays
  // last so that it goes first, while the link, logger and clock it was given are still there.
  VirtualClock clock_;
  SimulatedD2xx usb_{clock_};
  std::vector<std::string> trace_;
  TracingD2xx tracing_;
  WaitableLogger logger_;
  Pod pod_;
};

struct FrameCase {
  const char* name;
  std::function<void(Pod&)> call;
  const char* frame;
};

}  // namespace

TEST_F(PodProtocolTest, EveryCommandWritesItsExactFrameAndLogsIt) {
  // A frame is 5A, the packet type, the payload length with its low byte first, the payload, A5
  // and two CRC bytes. These commands carry five payload bytes, the command code and a 32-bit
  // argument, low byte first: setting id 42 gives 06 2A 00 00 00, hence the length 05 00 and 12
  // bytes in all.
  const std::vector<FrameCase> cases = {
      {"get state", [](Pod& p) { p.GetPodStateMx(); }, "5A 01 05 00 0A 00 00 00 00 A5 2E 1F "},
      {"enter active", [](Pod& p) { p.EnterActiveMx(); }, "5A 01 05 00 01 00 00 00 00 A5 2F 64 "},
      {"exit active", [](Pod& p) { p.ExitActiveMx(); }, "5A 01 05 00 02 00 00 00 00 A5 2F 57 "},
      {"get config", [](Pod& p) { p.ReadSettingsMx(); }, "5A 01 05 00 05 00 00 00 00 A5 2E E0 "},
      {"get id",
       [](Pod& p) {
         std::int32_t id = 0;
         p.GetPodIdMx(id);
       },
       "5A 01 05 00 07 00 00 00 00 A5 2F 02 "},
      {"set id 42", [](Pod& p) { p.SetPodIdMx(42); }, "5A 01 05 00 06 2A 00 00 00 A5 37 15 "},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    logger_.Clear();
    // Without clearing both records, front() and the search below would find the frame of the case
    // before.
    trace_.clear();
    c.call(pod_);
    ASSERT_FALSE(trace_.empty());
    EXPECT_EQ(trace_.front(), std::string("W ") + c.frame);
    const std::vector<std::string> lines = logger_.Lines();
    const int write = link_test::IndexOf(lines, "Write 12 bytes");
    ASSERT_GE(write, 0);
    // The log shows the frame on the line after the byte count, without the direction letter that
    // the trace puts in front.
    EXPECT_EQ(lines[write + 1], c.frame);
  }
}

TEST_F(PodProtocolTest, CommandLogLinesComeFirst) {
  struct LogCase {
    const char* name;
    std::function<void(Pod&)> call;
    std::vector<std::string> first;
  };
  // Enter active is the odd one out: it logs no blank line and no title before its write.
  const std::vector<LogCase> cases = {
      {"enter active", [](Pod& p) { p.EnterActiveMx(); }, {"Write 12 bytes"}},
      {"exit active", [](Pod& p) { p.ExitActiveMx(); }, {"", "Exit active", "Write 12 bytes"}},
      {"set id", [](Pod& p) { p.SetPodIdMx(5); }, {"", "Set pod id", "Write 12 bytes"}},
      {"get state", [](Pod& p) { p.GetPodStateMx(); }, {"", "Get pod state", "Write 12 bytes"}},
      {"get config", [](Pod& p) { p.ReadSettingsMx(); }, {"", "Get pod config", "Write 12 bytes"}},
      {"get id",
       [](Pod& p) {
         std::int32_t id = 0;
         p.GetPodIdMx(id);
       },
       {"", "Get pod id", "Write 12 bytes"}},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    logger_.Clear();
    c.call(pod_);
    const std::vector<std::string> lines = logger_.Lines();
    // Checked first, because begin() plus the expected count must not run past the end of a
    // shorter log.
    ASSERT_GE(lines.size(), c.first.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.first.size()), c.first);
  }
}

TEST_F(PodProtocolTest, AcknowledgeRepliesAreJudgedByTypeAndCode) {
  struct AckCase {
    const char* reply;
    std::int32_t result;
    const char* line;  // last line logged, or nullptr when only "Read Acknowledge"
  };
  // The fifth byte is the code: 0x63 is 99 and 0x65 is 101. The second row carries 99 as well, but
  // in a packet of type 2, so the type alone turns the result into 254.
  const std::vector<AckCase> cases = {
      {"5A 01 01 00 63 A5 D8 4D", 99, "Received ACK"},
      {"5A 02 01 00 63 A5 9C 4D", 254, nullptr},
      {"5A 01 01 00 65 A5 DB ED", 101, "Received NAK 101"},
  };
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.reply);
    logger_.Clear();
    usb_.ReplaceNextReply(Bytes(c.reply));
    EXPECT_EQ(pod_.EnterActiveMx(), c.result);
    EXPECT_EQ(logger_.Lines().back(), c.line != nullptr ? c.line : "Read Acknowledge");
  }
}

TEST_F(PodProtocolTest, StateReplyNeedsFivePayloadBytes) {
  // A well-formed frame that is one payload byte short: its first byte would mean state 12, yet
  // the call gives 254 and logs no state.
  usb_.ReplaceNextReply(EncodeFrame(PACKET_TYPE_COMMAND, std::vector<std::uint8_t>{12, 0, 0, 0}));
  EXPECT_EQ(pod_.GetPodStateMx(), 254U);
  EXPECT_EQ(logger_.Count("POD STATE : State_Response_Active"), 0);

  usb_.ReplaceNextReply(Bytes("5A 01 05 00 0C 00 00 00 00 A5 2E 79"));
  EXPECT_EQ(pod_.GetPodStateMx(), 12U);
  EXPECT_EQ(logger_.Lines().back(), "POD STATE : State_Response_Active");

  // The packet type of a state reply is not examined; unknown codes are logged in decimal.
  usb_.ReplaceNextReply(EncodeFrame(PACKET_TYPE_DATA, std::vector<std::uint8_t>{42, 0, 0, 0, 0}));
  EXPECT_EQ(pod_.GetPodStateMx(), 42U);
  EXPECT_EQ(logger_.Lines().back(), "POD STATE : State_Response : 42");
}

TEST_F(PodProtocolTest, StateLinesNameTheUnitsStates) {
  EXPECT_EQ(pod_.GetPodStateMx(), 11U);
  EXPECT_EQ(logger_.Lines().back(), "POD STATE : State_Response_Idle");
  ASSERT_EQ(pod_.EnterActiveMx(), 99);  // default buffer: internal, infinite
  EXPECT_EQ(pod_.GetPodStateMx(), 13U);
  EXPECT_EQ(logger_.Lines().back(), "POD STATE : State_Response_Pulsing");
}

TEST_F(PodProtocolTest, GetIdReadsSignedIdOrPassesTheCodeOn) {
  std::int32_t id = 0;
  EXPECT_EQ(pod_.GetPodIdMx(id), 99);
  EXPECT_EQ(id, 1);

  // The id is set as unsigned and read back as signed: 0x80000005 is 2147483653, and less 2^32
  // that is -2147483643. The LL constant below makes the subtraction 64 bits wide, so it can go
  // below zero before the cast.
  ASSERT_EQ(pod_.SetPodIdMx(0x80000005U), 99);
  EXPECT_EQ(pod_.GetPodIdMx(id), 99);
  EXPECT_EQ(id, static_cast<std::int32_t>(0x80000005U - 0x100000000LL));

  // The reply holds code 9 and id 1. Since the code is not 99 it is returned as it stands, and the
  // caller gets -1 instead of the 1 in the packet.
  usb_.ReplaceNextReply(EncodeFrame(PACKET_TYPE_COMMAND, std::vector<std::uint8_t>{9, 1, 0, 0, 0}));
  EXPECT_EQ(pod_.GetPodIdMx(id), 9);
  EXPECT_EQ(id, -1);

  usb_.DropNextReplies(1);
  EXPECT_EQ(pod_.GetPodIdMx(id), 254);
  EXPECT_EQ(id, -1);
}

TEST_F(PodProtocolTest, ConfigReplyMustBeADataPacketOfExactly340Bytes) {
  SignalBuffer stored{};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // The cast keeps the low eight bits, so byte 37 is 259 - 256 = 3. Neighbouring bytes differ
    // and the pattern repeats only after 256 bytes, so a shifted or lost byte would show in the
    // comparison.
    stored[i] = static_cast<std::uint8_t>(i * 7);
  }
  usb_.WithUnit(0, [&](SimulatedUnit& unit) { unit.SetStoredBuffer(stored); });
  bool ok = false;
  const std::optional<SignalBuffer> read = pod_.ReadSettingsMx(ok);
  EXPECT_TRUE(ok);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, stored);

  struct BadCase {
    const char* name;
    std::uint8_t type;
    std::size_t length;
  };
  for (const BadCase& c :
       {BadCase{"339 bytes", PACKET_TYPE_DATA, 339}, BadCase{"341 bytes", PACKET_TYPE_DATA, 341},
        BadCase{"type 1", PACKET_TYPE_COMMAND, 340}}) {
    SCOPED_TRACE(c.name);
    usb_.ReplaceNextReply(EncodeFrame(c.type, std::vector<std::uint8_t>(c.length, 1)));
    // Set to the opposite of the expected result, so that the false below must come from the call.
    ok = true;
    EXPECT_FALSE(pod_.ReadSettingsMx(ok).has_value());
    EXPECT_FALSE(ok);
  }
}

TEST_F(PodProtocolTest, SetDataSendsA347BytePacketAndLogsTheOutcome) {
  SignalBuffer buffer{};
  buffer[0] = 1;
  // Index 339 is the last byte of the buffer; marking both ends shows that the whole of it reaches
  // the unit.
  buffer[339] = 3;
  EXPECT_EQ(pod_.SetDataMx(buffer), 99);
  ASSERT_FALSE(trace_.empty());
  // The 14 characters are the direction letter with its space and four bytes of three characters
  // each. The length 54 01 is 0x0154, which is 340; with four bytes before the payload and three
  // after it the packet has 347.
  EXPECT_EQ(trace_.front().substr(0, 14), "W 5A 02 54 01 ");
  EXPECT_EQ(Bytes(trace_.front().substr(2)).size(), 347U);
  const std::vector<std::string> expected = {"Write Data-packet", "Write 347 bytes"};
  const std::vector<std::string> lines = logger_.Lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), expected);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"Read Acknowledge", "Received ACK", "Received ACK"}));
  EXPECT_EQ(usb_.WithUnit(0, [](SimulatedUnit& unit) { return unit.StoredBuffer(); }), buffer);

  logger_.Clear();
  // Refuses just the next command, so the same upload that was accepted above now returns 101. The
  // log again ends in two outcome lines, and only the first of them names the code.
  usb_.WithUnit(0, [](SimulatedUnit& unit) { unit.RefuseNextCommands(POD_NAK_COOLING, 1); });
  EXPECT_EQ(pod_.SetDataMx(buffer), 101);
  const std::vector<std::string> refused = logger_.Lines();
  EXPECT_EQ(std::vector<std::string>(refused.end() - 2, refused.end()),
            (std::vector<std::string>{"Received NAK 101", "Received NAK"}));
}

TEST_F(PodProtocolTest, IncompleteWriteReadsNoReply) {
  SignalBuffer buffer{};
  usb_.ShortenNextWrites(1);
  EXPECT_EQ(pod_.SetDataMx(buffer), 255);
  EXPECT_EQ(logger_.Lines().back(), "Data-packet write failed");
  EXPECT_EQ(logger_.Count("Read Acknowledge"), 0);

  // One short write for each of the three calls that follow. They report it differently: enter
  // active returns 255, the state query 254, and the settings read an empty result with ok false.
  usb_.ShortenNextWrites(3);
  EXPECT_EQ(pod_.EnterActiveMx(), 255);
  EXPECT_EQ(pod_.GetPodStateMx(), 254U);
  bool ok = true;
  EXPECT_FALSE(pod_.ReadSettingsMx(ok).has_value());
  EXPECT_FALSE(ok);
  // Nothing was read, so nothing is left over for the next exchange.
  EXPECT_EQ(pod_.GetPodStateMx(), 11U);
}

TEST_F(PodProtocolTest, BadCrcIsLoggedAndGivesNoReply) {
  usb_.CorruptNextReplies(1);
  EXPECT_EQ(pod_.EnterActiveMx(), 254);
  EXPECT_EQ(logger_.Lines().back(), "CRC FAIL");
  usb_.CorruptNextReplies(1);
  EXPECT_EQ(pod_.GetPodStateMx(), 254U);
  // The log is not cleared between the two calls, so the count covers both.
  EXPECT_EQ(logger_.Count("CRC FAIL"), 2);
}

TEST_F(PodProtocolTest, ReplyShorterThanAFrameFailsWithoutACrcCheck) {
  // These replies have 1, 2 and 6 bytes, while a frame with an empty payload already takes 7. The
  // last one is an acknowledge that lacks its two CRC bytes, and even its code 0x63 is not
  // accepted.
  for (const char* reply : {"63", "5A 01", "5A 01 01 00 63 A5"}) {
    SCOPED_TRACE(reply);
    logger_.Clear();
    usb_.ReplaceNextReply(Bytes(reply));
    EXPECT_EQ(pod_.EnterActiveMx(), 254);
    EXPECT_EQ(logger_.Count("CRC FAIL"), 0);
  }
}

TEST_F(PodProtocolTest, ReadTakesBetweenHalfASecondAndOneAndAHalf) {
  // Measures on the virtual clock, which makes exact comparisons possible.
  auto timed = [&](auto call) {
    const auto start = clock_.Now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - start).count();
  };
  // A reply in time: one 200 ms round, then 300 ms for the rest.
  EXPECT_EQ(timed([&] { EXPECT_EQ(pod_.GetPodStateMx(), 11U); }), 500);
  // No reply: six rounds and the final wait.
  usb_.DropNextReplies(1);
  // Six rounds of 200 ms and the final 300 ms add up to 1500 ms, the longest a read takes here.
  EXPECT_EQ(timed([&] { EXPECT_EQ(pod_.GetPodStateMx(), 254U); }), 1500);
  // A reply starting after 1.1 s is still caught by the sixth round.
  usb_.SplitNextReply(std::chrono::milliseconds(1100), 0);
  EXPECT_EQ(timed([&] { EXPECT_EQ(pod_.GetPodStateMx(), 11U); }), 1500);
}

TEST_F(PodProtocolTest, ReplySplitMoreThan300MsApartIsReadAsTwoReplies) {
  // Eight of the twelve bytes arrive at once and the other four after 1000 ms, long after the read
  // has ended at 500 ms.
  usb_.SplitNextReply(std::chrono::milliseconds(1000), 8);
  EXPECT_EQ(pod_.GetPodStateMx(), 254U);
  EXPECT_EQ(logger_.Lines().back(), "CRC FAIL");
  ASSERT_EQ(trace_.size(), 2U);
  EXPECT_EQ(trace_[1], "R 5A 01 05 00 0B 00 00 00 ");

  // The rest of the first reply is still queued and starts the next one.
  EXPECT_EQ(pod_.GetPodStateMx(), 254U);
  ASSERT_EQ(trace_.size(), 4U);
  EXPECT_EQ(trace_[3].substr(0, 8), "R 00 A5 ");
  // Four bytes left from the first reply and the twelve of the second. Reading them together fails
  // this query too, but empties the queue, so the third query gets a clean answer.
  EXPECT_EQ(Bytes(trace_[3].substr(2)).size(), 16U);

  EXPECT_EQ(pod_.GetPodStateMx(), 11U);
}

TEST_F(PodProtocolTest, UsbFailurePassesUnchangedAndReleasesTheLock) {
  usb_.Unplug();
  try {
    pod_.GetPodStateMx();
    FAIL() << "no exception";
  } catch (const FTDIException& ex) {
    EXPECT_EQ(ex.Error(), 4);
    EXPECT_EQ(ex.Message(), "FT_IO_ERROR");
  }
  bool lockFree = false;
  // Tried from a second thread, because an attempt by the thread that made the failed call would
  // prove nothing if that thread still owned the lock.
  std::thread other([&] {
    lockFree = Pod::LinkLock().try_lock();
    if (lockFree) {
      // Pod::LinkLock() is shared beyond this one Pod, so the thread that took it must give it
      // back before it ends.
      Pod::LinkLock().unlock();
    }
  });
  // Joining first makes the plain bool safe to read here without an atomic.
  other.join();
  EXPECT_TRUE(lockFree);
}

// Leaves out the fixture because that opens the link in its constructor; here InitializeMx is
// never called, and the logger is null as well.
TEST(PodWithoutDevice, CommandsOnAClosedLinkFailWithInvalidHandle) {
  VirtualClock clock;
  SimulatedD2xx usb(clock);
  Pod pod(nullptr, nullptr, usb, clock);
  try {
    pod.EnterActiveMx();
    FAIL() << "no exception";
  } catch (const FTDIException& ex) {
    EXPECT_EQ(ex.Error(), 1);
    EXPECT_FALSE(pod.usbConnectionLostEventExceptionFilter(ex));
  }
}

TEST(PodHexString, EveryByteIsFollowedByASpace) {
  const std::vector<std::uint8_t> bytes = {0x5A, 0x01, 0xA5, 0x0F};
  EXPECT_EQ(Pod::AsHexString(bytes, 2), "5A 01 ");
  EXPECT_EQ(Pod::AsHexString(bytes, 4), "5A 01 A5 0F ");
  // The second argument sets how many bytes are shown, so a count of 0 gives an empty string even
  // though the vector holds four.
  EXPECT_EQ(Pod::AsHexString(bytes, 0), "");
}

TEST(PodPackPacket, FrameHoldsLengthEndByteAndCrc) {
  std::uint32_t toWrite = 0;
  const std::vector<std::uint8_t> payload = {0x0A, 0, 0, 0, 0};
  EXPECT_EQ(Pod::PackPacket(payload, PACKET_TYPE_COMMAND, toWrite),
            Bytes("5A 01 05 00 0A 00 00 00 00 A5 2E 1F"));
  EXPECT_EQ(toWrite, 12U);
  // A payload above 255 bytes needs both length bytes: 300 is 0x012C, stored as 2C 01. The payload
  // starts at index 4, so the end byte sits at 4 + 300 = 304 and the CRC takes 305 and 306, which
  // makes 307 bytes.
  const std::vector<std::uint8_t> big(300, 0);
  const std::vector<std::uint8_t> frame = Pod::PackPacket(big, PACKET_TYPE_DATA, toWrite);
  EXPECT_EQ(toWrite, 307U);
  EXPECT_EQ(frame[2], 0x2C);
  EXPECT_EQ(frame[3], 0x01);
  EXPECT_EQ(frame[304], PACKET_END);
}
