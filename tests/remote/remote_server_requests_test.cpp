// What the server answers to each complete request, and what it asks of the application.
#include <string>
#include <vector>

#include "remote/remote_server_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Load(const std::string& latin1Path) {
  return RemoteClient::LoadRequest(latin1Path);
}

// A request whose reply is certain and which touches no state: once its reply is in,
// everything the request before it wrote to the message window is there too. As the first
// unknown type of the connection it shows the box; after another unknown type, a line.
const Bytes SENTINEL = {0xFF};
const std::string SENTINEL_CALL = "WarningBox(Unknown packet type, 255)";
const std::string SENTINEL_LINE = "Unknown packet type: 255";

struct RequestCase {
  std::string name;
  ApplicationState state;
  Bytes request;
  int reply;
  std::vector<std::string> calls;
  std::vector<std::string> lines;  // written to the message window
  ApplicationState finalState;
  int startResult = REMOTE_ERROR_NONE;
  int setUpResult = REMOTE_ERROR_NONE;
  int loadResult = 0;
  bool sentinelShowsBox = true;  // false after an unknown type: the sentinel writes a line
};

class RemoteRequestTest : public RemoteServerTest,
                          public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RemoteRequestTest, RepliesAndCallsTheApplication) {
  const RequestCase& c = GetParam();
  app_.state = c.state;
  app_.startResult = c.startResult;
  app_.setUpResult = c.setUpResult;
  app_.loadResult = c.loadResult;

  EXPECT_EQ(Exchange(c.request), c.reply);
  EXPECT_EQ(Exchange(SENTINEL), REMOTE_ERROR_FAILURE);

  std::vector<std::string> calls = c.calls;
  std::vector<std::string> lines = c.lines;
  (c.sentinelShowsBox ? calls : lines)
      .push_back(c.sentinelShowsBox ? SENTINEL_CALL : SENTINEL_LINE);
  EXPECT_EQ(app_.Calls(), calls);
  EXPECT_EQ(app_.Lines(), lines);
  EXPECT_EQ(app_.state.load(), c.finalState);
}

const Bytes START_REQUEST = RemoteClient::StartRequest();
const Bytes STOP_REQUEST = RemoteClient::StopRequest();
const std::string CHANGE = "RemoteChangeState(0)";
const std::string SET = "RemoteChangeState(1)";

INSTANTIATE_TEST_SUITE_P(
    Requests, RemoteRequestTest,
    ::testing::Values(RequestCase{"StartInChangeIsRefusedUnlogged",
                                  ApplicationStateChange,
                                  START_REQUEST,
                                  REMOTE_ERROR_STATE,
                                  {},
                                  {},
                                  ApplicationStateChange},
                      RequestCase{"StartInRunDoesNothing",
                                  ApplicationStateRun,
                                  START_REQUEST,
                                  REMOTE_ERROR_NONE,
                                  {},
                                  {"1"},
                                  ApplicationStateRun},
                      RequestCase{"StartInSetStarts",
                                  ApplicationStateSet,
                                  START_REQUEST,
                                  REMOTE_ERROR_NONE,
                                  {"RemoteStart(true)"},
                                  {"1"},
                                  ApplicationStateRun},
                      RequestCase{"StartForwardsTheUsbError",
                                  ApplicationStateSet,
                                  START_REQUEST,
                                  REMOTE_ERROR_USB,
                                  {"RemoteStart(true)"},
                                  {"1"},
                                  ApplicationStateSet,
                                  REMOTE_ERROR_USB},
                      RequestCase{"StopInSetDoesNothing",
                                  ApplicationStateSet,
                                  STOP_REQUEST,
                                  REMOTE_ERROR_NONE,
                                  {},
                                  {"2"},
                                  ApplicationStateSet},
                      RequestCase{"StopInChangeDoesNothing",
                                  ApplicationStateChange,
                                  STOP_REQUEST,
                                  REMOTE_ERROR_NONE,
                                  {},
                                  {"2"},
                                  ApplicationStateChange},
                      RequestCase{"StopInRunStops",
                                  ApplicationStateRun,
                                  STOP_REQUEST,
                                  REMOTE_ERROR_NONE,
                                  {"RemoteStart(false)"},
                                  {"2"},
                                  ApplicationStateSet},
                      RequestCase{"LoadWhileGeneratingIsRefused",
                                  ApplicationStateRun,
                                  Load("a.ksf"),
                                  REMOTE_ERROR_GENERATING,
                                  {},
                                  {},
                                  ApplicationStateRun},
                      RequestCase{"LoadOfEmptyPathWhileGenerating",
                                  ApplicationStateRun,
                                  Load(""),
                                  REMOTE_ERROR_GENERATING,
                                  {},
                                  {},
                                  ApplicationStateRun},
                      RequestCase{"LoadOfEmptyPath",
                                  ApplicationStateSet,
                                  Load(""),
                                  REMOTE_ERROR_FILE_NOT_FOUND,
                                  {},
                                  {},
                                  ApplicationStateSet},
                      RequestCase{"LoadOfPathWithNul",
                                  ApplicationStateSet,
                                  Load(std::string("a\0b", 3)),
                                  REMOTE_ERROR_FILE_NOT_FOUND,
                                  {},
                                  {},
                                  ApplicationStateSet},
                      RequestCase{"LoadInSetChangesLoadsAndSetsUp",
                                  ApplicationStateSet,
                                  Load("good.ksf"),
                                  REMOTE_ERROR_NONE,
                                  {CHANGE, "RemoteLoadFile(good.ksf)", SET},
                                  {},
                                  ApplicationStateSet},
                      RequestCase{"LoadInChangeLoadsAndSetsUp",
                                  ApplicationStateChange,
                                  Load("good.ksf"),
                                  REMOTE_ERROR_NONE,
                                  {"RemoteLoadFile(good.ksf)", SET},
                                  {},
                                  ApplicationStateSet},
                      RequestCase{"LoadReturnsTheSetUpCode",
                                  ApplicationStateSet,
                                  Load("hot.ksf"),
                                  REMOTE_ERROR_FREQ,
                                  {CHANGE, "RemoteLoadFile(hot.ksf)", SET},
                                  {},
                                  ApplicationStateChange,
                                  REMOTE_ERROR_NONE,
                                  REMOTE_ERROR_FREQ},
                      RequestCase{"LoadOfMissingFile",
                                  ApplicationStateSet,
                                  Load("missing.ksf"),
                                  REMOTE_ERROR_FILE_NOT_FOUND,
                                  {CHANGE, "RemoteLoadFile(missing.ksf)"},
                                  {},
                                  ApplicationStateChange,
                                  REMOTE_ERROR_NONE,
                                  REMOTE_ERROR_NONE,
                                  1},
                      RequestCase{"LoadOfInvalidFile",
                                  ApplicationStateSet,
                                  Load("bad.ksf"),
                                  REMOTE_ERROR_FILE_FORMAT,
                                  {CHANGE, "RemoteLoadFile(bad.ksf)"},
                                  {},
                                  ApplicationStateChange,
                                  REMOTE_ERROR_NONE,
                                  REMOTE_ERROR_NONE,
                                  2},
                      RequestCase{"LoadPathBytesAreLatin1Characters",
                                  ApplicationStateChange,
                                  Load("C:\\caf\xE9\\\xC4.ksf"),
                                  REMOTE_ERROR_NONE,
                                  {"RemoteLoadFile(C:\\caf\xC3\xA9\\\xC3\x84.ksf)", SET},
                                  {},
                                  ApplicationStateSet},
                      RequestCase{"UnknownTypeShowsTheBoxAndKeepsTheConnection",
                                  ApplicationStateSet,
                                  {7},
                                  REMOTE_ERROR_FAILURE,
                                  {"WarningBox(Unknown packet type, 7)"},
                                  {},
                                  ApplicationStateSet,
                                  REMOTE_ERROR_NONE,
                                  REMOTE_ERROR_NONE,
                                  0,
                                  false}),
    [](const ::testing::TestParamInfo<RequestCase>& param) { return param.param.name; });

TEST_F(RemoteServerTest, RequestsSentBackToBackAreAnsweredInOrder) {
  Bytes requests = START_REQUEST;  // refused in the Change state
  const Bytes emptyLoad = Load("");
  const Bytes unknown = {9};
  requests.insert(requests.end(), emptyLoad.begin(), emptyLoad.end());
  requests.insert(requests.end(), unknown.begin(), unknown.end());
  requests.insert(requests.end(), STOP_REQUEST.begin(), STOP_REQUEST.end());
  ASSERT_EQ(client_.Send(requests, WAIT), "");

  std::vector<int> replies;
  for (int i = 0; i < 4; ++i) {
    const RemoteReplyResult reply = client_.ReadReply(WAIT);
    ASSERT_EQ(reply.status, RemoteReplyStatus::Received) << reply.error;
    replies.push_back(reply.code);
  }
  EXPECT_EQ(replies, (std::vector<int>{REMOTE_ERROR_STATE, REMOTE_ERROR_FILE_NOT_FOUND,
                                       REMOTE_ERROR_FAILURE, REMOTE_ERROR_NONE}));
}

// Junk on the port (here a web request): one failure reply per byte, in order, but only the
// first byte of a connection costs the operator a box; the others go to the message window
// and are answered without waiting for the UI thread.
TEST_F(RemoteServerTest, JunkShowsOneBoxPerConnectionAndLogsTheRest) {
  const std::string junk = "GET / HTTP/1.0\r\n\r\n";
  client_.Close();
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    RemoteClient client;
    Connect(client);
    EXPECT_EQ(Exchange(client, Bytes{static_cast<std::uint8_t>(junk.front())}),
              REMOTE_ERROR_FAILURE);
    ui_.Pause();  // later junk must not need the operator
    ASSERT_EQ(client.Send(Bytes(junk.begin() + 1, junk.end()), WAIT), "");
    for (std::size_t i = 1; i < junk.size(); ++i) {
      const RemoteReplyResult reply = client.ReadReply(WAIT);
      ASSERT_EQ(reply.status, RemoteReplyStatus::Received) << i << " " << reply.error;
      EXPECT_EQ(reply.code, REMOTE_ERROR_FAILURE);
    }
    ui_.Resume();
  }  // closing the client lets the next connection be served
  EXPECT_EQ(app_.Calls(), std::vector<std::string>(2, "WarningBox(Unknown packet type, 71)"));
  std::vector<std::string> lines;
  for (std::size_t i = 1; i < junk.size(); ++i) {
    lines.push_back("Unknown packet type: " + std::to_string(static_cast<int>(junk[i])));
  }
  std::vector<std::string> twice = lines;
  twice.insert(twice.end(), lines.begin(), lines.end());
  EXPECT_EQ(app_.Lines(), twice);
}

}  // namespace
