// CRC, frame encoding and the incremental frame decoder.
#include <string>

#include "controlunit/crc.h"
#include "controlunit/frame.h"
#include "controlunit/frame_decoder.h"
#include "controlunit/ftdi_exception.h"
#include "controlunit/pod_codes.h"
#include "link_test_support.h"

using link_test::Bytes;

// CRC-16/ARC starts from 0 and works on reflected bits, which is why table entry 1 is 0xC0C1. The
// last check shows that GetCrc hands out one shared instance.
TEST(CrcTest, IsCrc16Arc) {
  const std::string check = "123456789";
  const std::vector<std::uint8_t> bytes(check.begin(), check.end());
  Crc& crc = Crc::GetCrc();
  EXPECT_EQ(crc.calculate_crc(bytes, 0, 9), 0xBB3DU);  // the published check value
  EXPECT_EQ(crc.crctbl[0], 0U);
  EXPECT_EQ(crc.crctbl[1], 0xC0C1U);
  EXPECT_EQ(crc.crctbl[255], 0x4040U);
  EXPECT_EQ(&crc, &Crc::GetCrc());
}

// The arguments are a start index and a byte count, not an end index. Start 1 with count 10 covers
// 5A through A5 and leaves out the FF at both ends.
TEST(CrcTest, CoversTheGivenRangeOnly) {
  const std::vector<std::uint8_t> frame = Bytes("FF 5A 01 05 00 0A 00 00 00 00 A5 FF");
  Crc& crc = Crc::GetCrc();
  EXPECT_EQ(crc.calculate_crc(frame, 1, 10), 0x1F2EU);
  // A zero or negative count reads nothing and gives the initial value, 0.
  EXPECT_EQ(crc.calculate_crc(frame, 3, 0), 0U);
  EXPECT_EQ(crc.calculate_crc(frame, 3, -4), 0U);
  // Starting from 0, a single byte 0x01 yields table entry 1 directly.
  EXPECT_EQ(crc.update_crc(Crc::init_crc(), 0x01), 0xC0C1U);
  // 5 + 8 = 13 runs past the 12 bytes of the vector, which must throw instead of reading beyond
  // it.
  EXPECT_THROW(crc.calculate_crc(frame, 5, 8), std::out_of_range);
}

// A frame is 5A, the type, a 16-bit payload length with the low byte first, the payload, A5, and
// the CRC of all that, also low byte first. The CRC 0x1F2E from the range test above therefore
// ends the state query here as 2E 1F.
TEST(FrameTest, ReplyFramesOfTheUnit) {
  EXPECT_EQ(EncodeFrame(PACKET_TYPE_COMMAND, std::vector<std::uint8_t>{99}),
            Bytes("5A 01 01 00 63 A5 D8 4D"));
  EXPECT_EQ(EncodeFrame(PACKET_TYPE_DATA, std::vector<std::uint8_t>{99}),
            Bytes("5A 02 01 00 63 A5 9C 4D"));
  EXPECT_EQ(EncodeFrame(PACKET_TYPE_COMMAND, std::vector<std::uint8_t>{101}),
            Bytes("5A 01 01 00 65 A5 DB ED"));
  EXPECT_EQ(EncodeFrame(PACKET_TYPE_COMMAND, CommandPayload(POD_CMD_GET_STATE, 0)),
            Bytes("5A 01 05 00 0A 00 00 00 00 A5 2E 1F"));
  // 70000 does not fit the 16-bit length field, whose largest value is 65535, so encoding refuses
  // it instead of sending a truncated length.
  EXPECT_THROW(EncodeFrame(1, std::vector<std::uint8_t>(70000)), std::invalid_argument);
}

TEST(FrameDecoderTest, ReassemblesFramesFromAnyPieces) {
  std::vector<std::uint8_t> stream = Bytes("00 13");  // noise before the first frame
  for (std::uint8_t command : {POD_CMD_GET_STATE, POD_CMD_SET_ID}) {
    const auto frame = EncodeFrame(PACKET_TYPE_COMMAND, CommandPayload(command, 42));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  FrameDecoder decoder;
  std::vector<FrameDecoder::DecodedFrame> frames;
  for (std::uint8_t byte : stream) {  // one byte at a time
    // Frames() is read right after the Feed call that reports a frame, before the next byte goes
    // in.
    if (decoder.Feed(byte) == FrameDecoder::Result::Frame) {
      frames.insert(frames.end(), decoder.Frames().begin(), decoder.Frames().end());
    }
  }
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[1].type, PACKET_TYPE_COMMAND);
  // The command byte comes first, then the argument 42 as four bytes, low byte first.
  EXPECT_EQ(frames[1].payload, Bytes("06 2A 00 00 00"));
  // Bytes skipped while looking for a start byte are noise, not damaged frames, so 00 13 is not
  // counted.
  EXPECT_EQ(decoder.ErrorCount(), 0U);
}

// Each damaged piece is followed directly by a good frame, and exactly that frame must come out.
// In "cut short" the announced 5 payload bytes are 0A 00 plus 5A 01 01 from the good frame, and
// the 00 after them stands where A5 belongs. The good frame can be found only if bytes already
// taken in are searched again for a start.
TEST(FrameDecoderTest, DropsDamagedFramesAndFindsTheNextOne) {
  struct Case {
    const char* name;
    std::string damaged;
  };
  const std::vector<Case> cases = {
      {"bad crc", "5A 01 01 00 63 A5 D8 4E"},
      {"bad end byte", "5A 01 01 00 63 A4 D8 4D"},
      {"length too large", "5A 01 FF FF"},
      {"cut short", "5A 01 05 00 0A 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit of 1024 lies far below the length 65535 announced by FF FF, so the decoder need
    // not wait for a payload that never comes.
    FrameDecoder decoder(1024);
    std::vector<std::uint8_t> stream = Bytes(c.damaged);
    const std::vector<std::uint8_t> good = Bytes("5A 01 01 00 65 A5 DB ED");
    stream.insert(stream.end(), good.begin(), good.end());
    const auto frames = decoder.FeedAll(stream);
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0].payload, std::vector<std::uint8_t>{101});
    EXPECT_EQ(decoder.ErrorCount(), 1U);
  }
}

TEST(FTDIExceptionTest, NamesEveryStatus) {
  const std::vector<std::pair<std::int32_t, std::string>> names = {
      {0, "FT_OK"},
      {1, "FT_INVALID_HANDLE"},
      {2, "FT_DEVICE_NOT_FOUND"},
      {3, "FT_DEVICE_NOT_OPENED"},
      {4, "FT_IO_ERROR"},
      {5, "FT_INSUFFICIENT_RESOURCES"},
      {6, "FT_INVALID_PARAMETER"},
      {7, "FT_INVALID_BAUD_RATE"},
      {8, "FT_DEVICE_NOT_OPENED_FOR_ERASE"},
      {9, "FT_DEVICE_NOT_OPENED_FOR_WRITE"},
      {10, "FT_FAILED_TO_WRITE_DEVICE"},
      {11, "FT_EEPROM_READ_FAILED"},
      {12, "FT_EEPROM_WRITE_FAILED"},
      {13, "FT_EEPROM_ERASE_FAILED"},
      {14, "FT_EEPROM_NOT_PRESENT"},
      {15, "FT_EEPROM_NOT_PROGRAMMED"},
      {16, "FT_INVALID_ARGS"},
      {17, "FT_NOT_SUPPORTED"},
      {18, "FT_OTHER_ERROR"},
      {19, "FT_ERROR_UNKNOWN"},
      {-1, "FT_ERROR_UNKNOWN"},
  };
  for (const auto& [code, name] : names) {
    // A code without a name of its own, such as -1, gets the text of 19, but Error() still returns
    // the original number.
    const FTDIException ex(code);
    EXPECT_EQ(ex.Error(), code);
    EXPECT_EQ(ex.Message(), name);
    EXPECT_STREQ(ex.what(), name.c_str());
  }
}
