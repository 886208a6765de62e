// What the server answers to each complete request, and what it asks of the application.
#include <algorithm>
#include <string>
#include <vector>

#include "remote/remote_codec.h"
#include "remote/remote_path.h"
#include "remote/remote_server_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The path bytes pass through as given, one byte for each character, so a case can put NUL bytes
// or bytes above 0x7F into a request.
Bytes Load(const std::string& latin1Path) {
  return RemoteClient::LoadRequest(latin1Path);
}

// A request whose reply is certain and which touches no state: once its reply is in,
// everything the request before it wrote to the message window is there too.
const Bytes SENTINEL = {0xFF};

// The message-window line of one answered request of the client at peer.
std::string Answered(const std::string& peer, const std::string& request, int code) {
  // The tests compare whole lines, so this wording has to match the server's audit line character
  // for character. Only the name of the code is taken from RemoteCodeName; the number in brackets
  // is the same value that went over the wire.
  return "Remote client " + peer + ": " + request + " answered " +
         std::string(RemoteCodeName(code)) + " (" + std::to_string(code) + ").";
}

// How the audit line names a request (the path as the UTF-8 text that was loaded).
std::string Named(const Bytes& request) {
  // The first byte selects the type, so the request must not be empty.
  switch (request.front()) {
    case START:
      return "START";
    case STOP:
      return "STOP";
    case STATUS:
      return "STATUS";
    case LOAD:
      // The path starts behind five bytes, the type and a four-byte length, and runs to the end of
      // the vector, so the request must hold one LOAD and nothing after it. An empty path gives
      // LOAD "", and a byte E9 becomes C3 A9.
      return "LOAD \"" + Latin1ToUtf8(std::string(request.begin() + 5, request.end())) + "\"";
    default:
      // The byte is printed as a decimal number, not as a character: {7} gives "Unknown packet
      // type: 7".
      return "Unknown packet type: " + std::to_string(request.front());
  }
}

// The cases fill this aggregate by position, so the order of the fields is part of every entry in
// the table. The three scripted results come last because they have defaults: a case that needs
// only loadResult must still write out the two before it.
struct RequestCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  std::string name;
  ApplicationState state;
  Bytes request;
  int reply;
  // The operations the application must have recorded, in order and complete; an empty list means
  // that the request was answered without calling any.
  std::vector<std::string> calls;
  // Leaves out the connection line and the audit lines, which the test adds itself.
  std::vector<std::string> lines;  // written to the message window
  ApplicationState finalState;
  int startResult = REMOTE_ERROR_NONE;
  int setUpResult = REMOTE_ERROR_NONE;
  // A result of loading the file, not a reply code: in the cases below 1 is answered with
  // REMOTE_ERROR_FILE_NOT_FOUND and 2 with REMOTE_ERROR_FILE_FORMAT.
  int loadResult = 0;
};

class RemoteRequestTest : public RemoteServerTest,
                          public ::testing::WithParamInterface<RequestCase> {};

// The state and the scripted results are set before anything is sent, because the request is
// handled on other threads as soon as it arrives.
TEST_P(RemoteRequestTest, RepliesAndCallsTheApplication) {
  const RequestCase& c = GetParam();
  app_.state = c.state;
  app_.startResult = c.startResult;
  app_.setUpResult = c.setUpResult;
  app_.loadResult = c.loadResult;

  EXPECT_EQ(Exchange(c.request), c.reply);
  // A reply here also proves that the request under test, even a refused one, left the connection
  // open and was consumed exactly: a byte left over would be taken for the next request's type.
  EXPECT_EQ(Exchange(SENTINEL), REMOTE_ERROR_FAILURE);

  // Who connected, each request with its reply (a query that is not written to the window
  // has no line), and what the request itself wrote.
  const std::string peer = client_.LocalEndpoint();
  // The expected window is built in order. For StartInSetStarts it holds the connection line, the
  // START audit line, "1" from the application, and the line of the sentinel.
  std::vector<std::string> lines = {"Remote client " + peer + " connected."};
  const RemoteRequestType* type = FindRemoteRequestType(c.request.front());
  // An unknown type has no entry and still gets a line, so the null test must come first; a known
  // type gets one only if its entry is marked as logged.
  if (type == nullptr || type->logged) {
    lines.push_back(Answered(peer, Named(c.request), c.reply));
  }
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  lines.push_back(Answered(peer, "Unknown packet type: 255", REMOTE_ERROR_FAILURE));
  EXPECT_EQ(app_.Calls(), c.calls);
  // The whole list is compared, so an extra line or a changed order fails as well as a missing
  // one.
  EXPECT_EQ(app_.Lines(), lines);
  EXPECT_EQ(app_.state.load(), c.finalState);
}

const Bytes START_REQUEST = RemoteClient::StartRequest();
const Bytes STOP_REQUEST = RemoteClient::StopRequest();
// A LOAD that arrives in the Set state first asks for Change, argument 0, and after a successful
// load asks for Set, argument 1. In the Change state the first call is left out.
const std::string CHANGE = "RemoteChangeState(0)";
const std::string SET = "RemoteChangeState(1)";

// START is refused in Change without a call, while STOP reaches the application in all three
// states. For LOAD the running state is checked before the path: an empty path gives GENERATING in
// Run but FILE_NOT_FOUND in Set. A path that is empty or contains NUL is refused before the state
// is changed. Once loading has begun, a failed load skips the set-up, and a failed load or set-up
// leaves the application in Change, not back in Set.
INSTANTIATE_TEST_SUITE_P(
    Requests, RemoteRequestTest,
    ::testing::Values(RequestCase{"StartInChangeIsRefusedUnlogged",
                                  ApplicationStateChange,
                                  START_REQUEST,
                                  REMOTE_ERROR_STATE,
                                  {},
                                  {},
                                  ApplicationStateChange},
                      RequestCase{"StartInRunAsksTheApplication",
                                  ApplicationStateRun,
                                  START_REQUEST,
                                  REMOTE_ERROR_NONE,
                                  {"RemoteStart(true)"},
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
                      RequestCase{"StopInSetAsksTheApplication",
                                  ApplicationStateSet,
                                  STOP_REQUEST,
                                  REMOTE_ERROR_NONE,
                                  {"RemoteStart(false)"},
                                  {"2"},
                                  ApplicationStateSet},
                      RequestCase{"StopInChangeAsksTheApplication",
                                  ApplicationStateChange,
                                  STOP_REQUEST,
                                  REMOTE_ERROR_NONE,
                                  {"RemoteStart(false)"},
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
                      RequestCase{"StatusCallsNoOperation",
                                  ApplicationStateRun,
                                  EncodeRemoteRequest(STATUS),
                                  REMOTE_ERROR_NONE,
                                  {},
                                  {},
                                  ApplicationStateRun},
                      RequestCase{"UnknownTypeIsRefusedAndKeepsTheConnection",
                                  ApplicationStateSet,
                                  {7},
                                  REMOTE_ERROR_FAILURE,
                                  {},
                                  {},
                                  ApplicationStateSet}),
    [](const ::testing::TestParamInfo<RequestCase>& param) { return param.param.name; });

// The state is not set here, so the test depends on the fixture starting in Change.
TEST_F(RemoteServerTest, RequestsSentBackToBackAreAnsweredInOrder) {
  Bytes requests = START_REQUEST;  // refused in the Change state
  // Carries a length of zero, so the server must take the byte right after the length as the next
  // request's type.
  const Bytes emptyLoad = Load("");
  // An unknown type takes up one byte only. If the server dropped more than that, the STOP behind
  // it would be lost and the fourth read would fail.
  const Bytes unknown = {9};
  requests.insert(requests.end(), emptyLoad.begin(), emptyLoad.end());
  requests.insert(requests.end(), unknown.begin(), unknown.end());
  requests.insert(requests.end(), STOP_REQUEST.begin(), STOP_REQUEST.end());
  // One send for all four, so later requests can already be waiting while an earlier one is being
  // answered.
  ASSERT_EQ(client_.Send(requests, WAIT), "");

  std::vector<int> replies;
  for (int i = 0; i < 4; ++i) {
    const RemoteReplyResult reply = client_.ReadReply(WAIT);
    // Stops at the first reply that does not arrive, since the codes after it could no longer be
    // matched to their requests.
    ASSERT_EQ(reply.status, RemoteReplyStatus::Received) << reply.error;
    replies.push_back(reply.code);
  }
  EXPECT_EQ(replies, (std::vector<int>{REMOTE_ERROR_STATE, REMOTE_ERROR_FILE_NOT_FOUND,
                                       REMOTE_ERROR_FAILURE, REMOTE_ERROR_NONE}));
}

// STATUS is answered in every state with the application's snapshot, and at once: the UI thread
// is held busy all along, as by an operation that waits for the unit.
TEST_F(RemoteServerTest, StatusIsAnsweredInEveryStateWithoutWaiting) {
  // The nine reply bytes are the code, the run state, a 16-bit and a 32-bit number with the low
  // byte first, and the flag. So 300 is sent as 44, 1 (1 * 256 + 44), and 0x01020304 as 4, 3, 2,
  // 1.
  const struct {
    // Set separately from the status, and the two need not agree: Cooling is paired with Change,
    // which shows that the reply comes from the snapshot and not from this state.
    ApplicationState state;
    RemoteStatus status;
    Bytes reply;
  } cases[] = {
      {ApplicationStateChange, {RunState::Change, 0, 0, true}, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {ApplicationStateSet, {RunState::Set, 0, 3, true}, {0, 1, 0, 0, 3, 0, 0, 0, 1}},
      {ApplicationStateRun, {RunState::Run, 0, 0x01020304, false}, {0, 2, 0, 0, 4, 3, 2, 1, 0}},
      {ApplicationStateChange, {RunState::Cooling, 300, 7, true}, {0, 3, 44, 1, 7, 0, 0, 0, 1}},
      {ApplicationStateRun, {RunState::Stopping, 0, 7, true}, {0, 4, 0, 0, 7, 0, 0, 0, 1}},
      {ApplicationStateSet, {RunState::Unknown, 65535, 8, false}, {0, 5, 255, 255, 8, 0, 0, 0, 0}},
  };
  // With the UI thread paused, a STATUS handed over to it would get no reply and the read below
  // would time out.
  ui_.Pause();
  for (const auto& c : cases) {
    SCOPED_TRACE(RunStateText(c.status.state));
    app_.state = c.state;
    app_.SetRemoteStatus(c.status);
    ASSERT_EQ(client_.Send(EncodeRemoteRequest(STATUS), WAIT), "");
    const RemoteReplyResult reply = client_.ReadReply(WAIT);
    ASSERT_EQ(reply.status, RemoteReplyStatus::Received) << reply.error;
    // ReadReply returns the code apart from the data, so the code is put back in front to compare
    // the reply as it was sent.
    Bytes bytes = {reply.code};
    bytes.insert(bytes.end(), reply.data.begin(), reply.data.end());
    EXPECT_EQ(bytes, c.reply);
    EXPECT_EQ(app_.state.load(), c.state);
  }
  ui_.Resume();
  EXPECT_TRUE(app_.Calls().empty());
}

// Junk on the port (here a web request): one failure reply per byte, in order, each at once
// and with a line naming the type and the peer. Nothing waits for the operator: the UI thread
// is held busy all along, as it would be by a box nobody closes.
TEST_F(RemoteServerTest, JunkIsRefusedAtOnceWithoutTheOperator) {
  // These 18 bytes must include no valid request type, or the server would act on one or wait for
  // the rest of it instead of refusing each byte.
  const std::string junk = "GET / HTTP/1.0\r\n\r\n";
  // One connection is served at a time, so the fixture's client has to go before a new one can get
  // replies.
  client_.Close();
  ui_.Pause();
  // The second round shows that a connection full of junk does not keep the server from serving
  // the next one.
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    RemoteClient client;
    Connect(client);
    ASSERT_EQ(client.Send(Bytes(junk.begin(), junk.end()), WAIT), "");
    for (std::size_t i = 0; i < junk.size(); ++i) {
      const RemoteReplyResult reply = client.ReadReply(WAIT);
      ASSERT_EQ(reply.status, RemoteReplyStatus::Received) << i << " " << reply.error;
      EXPECT_EQ(reply.code, REMOTE_ERROR_FAILURE);
    }
    // Taken after the last reply, when the lines for all the bytes of this connection are expected
    // to be there.
    const std::vector<std::string> lines = app_.Lines();
    // The first and last byte stand for the rest: 'G' is logged as type 71 and the final line feed
    // as type 10.
    for (const char byte : {junk.front(), junk.back()}) {
      const std::string line =
          Answered(client.LocalEndpoint(), "Unknown packet type: " + std::to_string(int(byte)),
                   REMOTE_ERROR_FAILURE);
      // Searched for rather than compared as a whole list, because the window also holds the lines
      // of other bytes and earlier connections; the endpoint in the text ties the match to this
      // client.
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
  }  // closing the client lets the next connection be served
  ui_.Resume();
  // None of the junk may have led to an operation of the application.
  EXPECT_TRUE(app_.Calls().empty());
}

}  // namespace
