/*
 * Runs collectChildResult against a scripted child, so that no process is started and no real time
 * passes. The function waits briefly, looks for bytes and reads them until a look finds nothing or
 * a call fails; then it waits for the child's end, reads what is left and asks for the exit code.
 * ScriptedChild answers these calls from queues and flags set by the test and records them. The
 * tests compare both the result and the recorded calls.
 */
#include "running_child.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

const ProcessWaitTimes TIMES;  // 50 ms read waits, 5 exit waits of 1000 ms

// A child whose pipe holds the next scripted chunk at each look. Waits of the read loop are
// answered with readWaitAnswer, exit waits from exitWaitAnswers (then time-outs).
class ScriptedChild : public RunningChild {
 public:
  // Tells the two kinds of wait apart by length alone, so the read wait and the exit wait in TIMES
  // must differ.
  WaitResult WaitForEnd(std::chrono::milliseconds timeout) override {
    waits.push_back(timeout);
    if (timeout == TIMES.readWait) {
      return readWaitAnswer;
    }
    ++exitWaits;
    if (exitWaitAnswers.empty()) {
      return WaitResult::TimedOut;
    }
    const WaitResult answer = exitWaitAnswers.front();
    exitWaitAnswers.pop_front();
    return answer;
  }

  bool BytesAvailable(std::size_t& count) override {
    ++looks;
    // Looks are counted before the comparison, so the first one is number 1 and a failingLook of 0
    // never matches.
    if (looks == failingLook) {
      return false;
    }
    count = pipe.empty() ? 0 : pipe.front().size();
    // An empty chunk answers one look with 0 and is then dropped. With {"early", "", "late"} the
    // looks report 5, then 0, then 4, provided each reported chunk is read in between.
    if (!pipe.empty() && pipe.front().empty()) {
      pipe.pop_front();  // that empty moment has been seen
    }
    return true;
  }

  // Must be called only after a look that reported bytes, because the front of an empty queue may
  // not be accessed.
  bool Read(char* buffer, std::size_t capacity, std::size_t& count) override {
    readCapacities.push_back(capacity);
    if (failRead) {
      return false;
    }
    std::string& chunk = pipe.front();
    count = std::min(capacity, chunk.size());
    std::memcpy(buffer, chunk.data(), count);
    // A chunk longer than the capacity stays at the front with its remainder, so one chunk can
    // take several reads.
    chunk.erase(0, count);
    if (chunk.empty()) {
      pipe.pop_front();
    }
    return true;
  }

  bool ExitCode(std::uint32_t& code) override {
    ++exitCodeQuestions;
    // Set even when the question is answered with false, so a caller that used the code regardless
    // would give itself away.
    code = exitCode;
    return exitCodeKnown;
  }

  std::deque<std::string> pipe;  // an empty chunk is an empty pipe at one look
  WaitResult readWaitAnswer = WaitResult::TimedOut;
  std::deque<WaitResult> exitWaitAnswers;
  int failingLook = 0;  // the look (from 1) whose question fails; 0 for none
  bool failRead = false;
  std::uint32_t exitCode = 0;
  bool exitCodeKnown = true;

  std::vector<std::chrono::milliseconds> waits;
  int exitWaits = 0;
  int looks = 0;
  int exitCodeQuestions = 0;
  std::vector<std::size_t> readCapacities;
};

TEST(CollectChildResultTest, ReadsChunksUpToTheirFirstZeroByteUntilThePipeIsEmpty) {
  ScriptedChild child;
  // The child counts as ended from the first read wait on, yet reading has to continue while the
  // pipe still holds chunks.
  child.readWaitAnswer = RunningChild::WaitResult::Ended;
  // The explicit length of 9 keeps the zero byte and the text behind it in the string. Only the
  // four characters before the zero may reach the output, and the next chunk is still added after
  // them.
  child.pipe = {"Microsoft", std::string(" PnP\0junk", 9), " Utility"};
  child.exitWaitAnswers = {RunningChild::WaitResult::Ended};
  // Larger than 255, so a code cut down to one byte would be noticed.
  child.exitCode = 3010;

  const ProcessResult result = collectChildResult(child, TIMES);
  EXPECT_EQ(result.output, "Microsoft PnP Utility");
  EXPECT_TRUE(result.terminated);
  EXPECT_EQ(result.exitCode, 3010u);
  EXPECT_EQ(child.looks, 5);  // four while reading, one after the exit wait
  EXPECT_THAT(child.waits, ElementsAre(50ms, 50ms, 50ms, 50ms, 1000ms));
}

TEST(CollectChildResultTest, OutputAfterASilentMomentIsReadAfterTheExitWait) {
  ScriptedChild child;
  child.pipe = {"early", "", "late"};
  child.exitWaitAnswers = {RunningChild::WaitResult::Ended};

  const ProcessResult result = collectChildResult(child, TIMES);
  EXPECT_EQ(result.output, "earlylate");
  EXPECT_TRUE(result.terminated);
  // There is no further 50 ms wait after the exit wait: the remaining output is read without
  // pausing.
  EXPECT_THAT(child.waits, ElementsAre(50ms, 50ms, 1000ms));
}

TEST(CollectChildResultTest, SilentStartStillGivesTheWholeOutput) {
  ScriptedChild child;
  child.pipe = {"", "Microsoft PnP Utility"};
  // One exit wait that times out must neither lose the late output nor end the waiting.
  child.exitWaitAnswers = {RunningChild::WaitResult::TimedOut, RunningChild::WaitResult::Ended};

  const ProcessResult result = collectChildResult(child, TIMES);
  EXPECT_EQ(result.output, "Microsoft PnP Utility");
  EXPECT_TRUE(result.terminated);
  EXPECT_EQ(child.exitWaits, 2);
}

TEST(CollectChildResultTest, ReadsAtMostOneKilobyteAtATime) {
  ScriptedChild child;
  // 2500 bytes take three reads of 1024, 1024 and 452 bytes, and each read offers the full
  // capacity of 1024.
  child.pipe = {std::string(2500, 'x')};
  child.exitWaitAnswers = {RunningChild::WaitResult::Ended};

  const ProcessResult result = collectChildResult(child, TIMES);
  EXPECT_EQ(result.output, std::string(2500, 'x'));
  EXPECT_EQ(child.readCapacities.size(), 3u);
  EXPECT_THAT(child.readCapacities, Each(1024u));
}

TEST(CollectChildResultTest, FailedLookOrReadEndsTheReading) {
  ScriptedChild lookFails;
  lookFails.pipe = {"a", "b"};
  // The first look leads to reading "a" and the second one fails. This ends the first round of
  // reading only, so "b" is picked up later.
  lookFails.failingLook = 2;
  lookFails.exitWaitAnswers = {RunningChild::WaitResult::Ended};
  EXPECT_EQ(collectChildResult(lookFails, TIMES).output, "ab");  // the rest after the exit wait

  ScriptedChild readFails;
  readFails.pipe = {"a"};
  // The chunk stays in the pipe, so the reading after the exit wait fails as well. The output is
  // empty, but the end of the child is still reported.
  readFails.failRead = true;
  readFails.exitWaitAnswers = {RunningChild::WaitResult::Ended};
  const ProcessResult result = collectChildResult(readFails, TIMES);
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(result.terminated);
}

struct ExitWaitCase {
  const char* name;
  // Used up one per exit wait; when none are left, further waits time out.
  std::deque<RunningChild::WaitResult> answers;
  bool exitCodeKnown;
  // Requires both that the child ended and that its exit code could be obtained.
  bool terminated;
  int exitWaits;

  // Shows the case by its name in test listings.
  friend void PrintTo(const ExitWaitCase& c, std::ostream* os) { *os << c.name; }
};

class ExitWaitTest : public ::testing::TestWithParam<ExitWaitCase> {};

TEST_P(ExitWaitTest, WaitsAtMostFiveTimesAndNeverKills) {
  const ExitWaitCase& c = GetParam();
  ScriptedChild child;
  child.exitWaitAnswers = c.answers;
  child.exitCodeKnown = c.exitCodeKnown;
  child.exitCode = 5;

  const ProcessResult result = collectChildResult(child, TIMES);
  EXPECT_EQ(result.terminated, c.terminated);
  // The scripted code is 5 in every case, so a 0 shows that the code was withheld for a child not
  // reported as ended.
  EXPECT_EQ(result.exitCode, c.terminated ? 5u : 0u);
  EXPECT_EQ(child.exitWaits, c.exitWaits);
}

using W = RunningChild::WaitResult;

// Time-outs are repeated up to the fifth wait, but a failed wait stops at once: TimedOut followed
// by Failed makes two waits, not five. An empty answer list stands for a child that never ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitWaitTest,
    ::testing::Values(ExitWaitCase{"EndsAtOnce", {W::Ended}, true, true, 1},
                      ExitWaitCase{"EndsInTheLastWait",
                                   {W::TimedOut, W::TimedOut, W::TimedOut, W::TimedOut, W::Ended},
                                   true,
                                   true,
                                   5},
                      ExitWaitCase{"NeverEnds", {}, true, false, 5},
                      ExitWaitCase{"WaitFails", {W::TimedOut, W::Failed}, true, false, 2},
                      ExitWaitCase{"ExitCodeUnknown", {W::Ended}, false, false, 1}),
    CaseName());

}  // namespace
