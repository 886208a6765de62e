/*
 * Checks what both ends of the remote connection must agree on, without opening one: the names of
 * reply codes, the bytes of the client's requests, and the conversion of paths between Latin-1 and
 * UTF-8. The tests share no state. Expected bytes are written out as literals, so a change to the
 * wire format fails here even if encoder and reader change together.
 */
#include "remote/remote_codes.h"

#include <gtest/gtest.h>

#include "remote/remote_client.h"
#include "remote/remote_path.h"

namespace {

TEST(RemoteCodeName, NamesEveryReplyCodeAndNothingElse) {
  EXPECT_EQ(RemoteCodeName(REMOTE_ERROR_NONE), "REMOTE_ERROR_NONE");
  EXPECT_EQ(RemoteCodeName(REMOTE_ERROR_STATE), "REMOTE_ERROR_STATE");
  EXPECT_EQ(RemoteCodeName(REMOTE_ERROR_TM_DC_CONTONOUS), "REMOTE_ERROR_TM_DC_CONTONOUS");
  EXPECT_EQ(RemoteCodeName(REMOTE_ERROR_PATTERN), "REMOTE_ERROR_PATTERN");
  EXPECT_EQ(RemoteCodeName(REMOTE_ERROR_USB), "REMOTE_ERROR_USB");
  EXPECT_EQ(RemoteCodeName(13), "unknown");
  EXPECT_EQ(RemoteCodeName(-1), "unknown");
}

TEST(RemoteRequestBytes, FollowTheWireFormat) {
  EXPECT_EQ(RemoteClient::StartRequest(), (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
  EXPECT_EQ(RemoteClient::StopRequest(), (std::vector<std::uint8_t>{2, 0, 0, 0, 0}));
  EXPECT_EQ(RemoteClient::LoadRequest("a\xE9"),
            (std::vector<std::uint8_t>{0x10, 2, 0, 0, 0, 'a', 0xE9}));
  // 0x1234 needs two bytes, which shows the order, 34 before 12. Only the five bytes before the
  // path are compared.
  const std::vector<std::uint8_t> longLoad = RemoteClient::LoadRequest(std::string(0x1234, 'x'));
  EXPECT_EQ(std::vector<std::uint8_t>(longLoad.begin(), longLoad.begin() + 5),
            (std::vector<std::uint8_t>{0x10, 0x34, 0x12, 0, 0}));
}

TEST(RemotePath, Latin1BytesBecomeUtf8AndBack) {
  // Bytes up to 7F stay as they are, and higher ones become two: E9 turns into C3 A9, FF into C3
  // BF.
  const std::string latin1 = "C:\\Daten\\M\xFCller \xE9t\xE9 \xFF\x7F.ksf";
  const std::string utf8 = Latin1ToUtf8(latin1);
  EXPECT_EQ(utf8, "C:\\Daten\\M\xC3\xBCller \xC3\xA9t\xC3\xA9 \xC3\xBF\x7F.ksf");
  const Latin1Encoding back = Utf8ToLatin1(utf8);
  EXPECT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.bytes, latin1);
}

TEST(RemotePath, RefusesWhatOneByteCannotCarry) {
  struct Case {
    std::string utf8;
    std::string error;
  };
  // Valid text fails for a character above U+00FF, named in the error; malformed text fails with
  // the offset of the bad sequence, 1 for the lone C3 after 'a'.
  for (const Case& c : {
           Case{"\xE4\xB8\xAD.ksf", "U+4E2D, which is outside ISO 8859-1"},
           Case{"\xE2\x82\xAC", "U+20AC"}, Case{"\xF0\x9F\x98\x80", "U+1F600"},
           Case{"a\xC3", "not valid UTF-8 text (byte 1)"},      // cut short
           Case{"\xC0\xAF", "not valid UTF-8"},                 // overlong '/'
           Case{"\xED\xA0\x80", "not valid UTF-8"},             // surrogate
           Case{"\xE9t\xE9", "not valid UTF-8 text (byte 0)"},  // Latin-1, not UTF-8
       }) {
    const Latin1Encoding result = Utf8ToLatin1(c.utf8);
    EXPECT_FALSE(result.ok) << c.utf8;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

}  // namespace
