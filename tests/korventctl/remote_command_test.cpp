// korventctl remote against a real server on loopback.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "command_registry.h"
#include "remote/remote_server.h"
#include "remote/scripted_remote_application.h"

namespace {

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

// Starts a RemoteServer in front of a scripted application for each test and runs the command
// against it in-process. The members depend on each other in the order of declaration: app_ uses
// ui_ and server_ uses app_. Destruction runs the other way, so the server goes before the
// application it calls.
class RemoteCommandTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which Run asks for through BoundPort, so that tests
  // running side by side do not collide. When listening fails, the fatal assertion keeps the test
  // body from running.
  void SetUp() override { ASSERT_TRUE(server_.Listen(0)); }

  // Puts the server's port and a timeout in front of the words. Tests that need another port call
  // RunWith directly.
  Outcome Run(std::vector<std::string> words) {
    std::vector<std::string> args = {"remote", "--port", std::to_string(server_.BoundPort()),
                                     "--timeout", "10"};
    args.insert(args.end(), words.begin(), words.end());
    return RunWith(args);
  }

  static Outcome RunWith(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    CommandIo io{in, out, err};
    const int exitCode = RunKorventctl(args, io);
    return {exitCode, out.str(), err.str()};
  }

  FakeUiThread ui_;
  ScriptedRemoteApplication app_{ui_};
  RemoteServer server_{app_};
};

TEST_F(RemoteCommandTest, SendsTheCommandsInOrderAndPrintsEachReply) {
  app_.state = ApplicationStateSet;
  const Outcome outcome = Run({"load", "/data/caf\xC3\xA9.ksf", "start", "stop"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "REMOTE_ERROR_NONE (0)\nREMOTE_ERROR_NONE (0)\nREMOTE_ERROR_NONE (0)\n");
  // Three commands become five calls: in the Set state a load is preceded by RemoteChangeState(0)
  // and the start by RemoteChangeState(1), yet only one reply is printed per command. The é is
  // U+00E9, inside ISO 8859-1, and arrives as the same two UTF-8 bytes.
  EXPECT_EQ(app_.Calls(), (std::vector<std::string>{
                              "RemoteChangeState(0)", "RemoteLoadFile(/data/caf\xC3\xA9.ksf)",
                              "RemoteChangeState(1)", "RemoteStart(true)", "RemoteStart(false)"}));
}

// A refused start does not end the run: the stop is still sent and answered with 0. The exit code
// remembers the refusal, although the last reply is a success.
TEST_F(RemoteCommandTest, AnyOtherReplyGivesExitCodeOne) {
  app_.state = ApplicationStateChange;
  const Outcome outcome = Run({"start", "stop"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "REMOTE_ERROR_STATE (5)\nREMOTE_ERROR_NONE (0)\n");
}

// The status line names its fields, so that a script can pick them; the other commands' lines
// stay as they were around it.
TEST_F(RemoteCommandTest, StatusPrintsTheSnapshotOnOneLine) {
  app_.state = ApplicationStateRun;
  // The largest 16-bit and 32-bit values, which would print as -1 if a field were taken as signed.
  app_.SetRemoteStatus({RunState::Cooling, 65535, 0xFFFFFFFF, false});
  Outcome outcome = Run({"status", "start"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "STATUS: REMOTE_ERROR_NONE (0) state=COOLING cooling=65535 revision=4294967295 "
            "unit_id_matches=0\n"
            "REMOTE_ERROR_NONE (0)\n");

  app_.SetRemoteStatus({RunState::Run, 0, 12, true});
  outcome = Run({"status"});
  EXPECT_EQ(outcome.out,
            "STATUS: REMOTE_ERROR_NONE (0) state=RUN cooling=0 revision=12 unit_id_matches=1\n");
  // Only the start of the first run is recorded, so a status request makes no call that changes
  // the application.
  EXPECT_EQ(app_.Calls(), (std::vector<std::string>{"RemoteStart(true)"}));
}

// The character is U+4E2D, above the 0xFF where ISO 8859-1 ends. The start stands before the bad
// path and must still not be sent, so the words are all checked before the first one goes out.
TEST_F(RemoteCommandTest, PathOutsideLatin1IsRefusedBeforeConnecting) {
  app_.state = ApplicationStateSet;  // a start that got through would call the application
  const Outcome outcome = Run({"start", "load", "/data/\xE4\xB8\xAD.ksf"});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_NE(outcome.err.find("outside ISO 8859-1"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(app_.Calls().empty());
}

TEST_F(RemoteCommandTest, ServerThatCannotBeReachedGivesExitCodeTwo) {
  std::uint16_t closedPort = 0;
  {
    // Binding to port 0 yields a free port number; closing the acceptor at the end of the block
    // leaves nobody listening there.
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::tcp::v4(), 0));
    closedPort = probe.local_endpoint().port();
  }
  const Outcome outcome = RunWith({"remote", "--port", std::to_string(closedPort), "stop"});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_NE(outcome.err.find("cannot connect to 127.0.0.1:" + std::to_string(closedPort)),
            std::string::npos)
      << outcome.err;
}

TEST_F(RemoteCommandTest, ConnectionClosedBeforeTheReplyGivesExitCodeOne) {
  app_.FailLoadWith("disk gone");
  const Outcome outcome = Run({"load", "x.ksf", "start"});
  // An unanswered command counts as a failed command, exit code 1, whereas a server that was never
  // reached gives 2. The message quotes the command that got no reply.
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.err.find("no reply to 'load x.ksf'"), std::string::npos) << outcome.err;
}

#ifndef _WIN32
TEST_F(RemoteCommandTest, TheProgramExitsWithTheCommandsOutcome) {
  app_.state = ApplicationStateChange;
  const std::string command = std::string(KORVENTCTL_PATH) + " remote --port " +
                              std::to_string(server_.BoundPort()) + " stop start >/dev/null";
  // On POSIX, std::system returns a wait status, so the exit code has to be taken out with the
  // macros, and only after a normal exit.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the start is refused in the Change state
}
#endif

// These fail while the words are read, so no server is needed. 70000 is above the highest port,
// 65535, and "31x" must not be read as 31.
TEST(RemoteCommandLine, WrongWordsAreUsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"remote"},
           {"remote", "launch"},
           {"remote", "load"},
           {"remote", "--port", "70000", "start"},
           {"remote", "--port", "31x", "start"},
           {"remote", "start", "--host"},
       }) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    CommandIo io{in, out, err};
    EXPECT_EQ(RunKorventctl(args, io), 2) << args.back();
    EXPECT_NE(err.str().find("usage: korventctl remote"), std::string::npos);
  }
}

}  // namespace
