// The generation worker where threads meet: a caller querying without pause, Generate from the
// worker's own callback or while the old worker's callback waits for the caller, closing right
// after an adoption, and state queries that get no valid reply.
#include <atomic>
#include <mutex>
#include <optional>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "pod_worker_fixture.h"

using link_test::IndexOf;
using link_test::PodWorkerTest;
using link_test::ReturnsWithin;
using link_test::WATCHING;

namespace {

constexpr const char* UNKNOWN_STATE = "POD STATE unknown: no valid reply";

// Gives the calling thread the lowest scheduling priority (Linux: niceness is per thread), so
// that the scheduler does not hand it a lock that is released and taken again at once.
void LowerThisThreadsPriority() {
#ifdef __linux__
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
#endif
}

}  // namespace

// The operator's Stop reads the state again and again without pause while the worker's finish
// phase needs the link for its state query and exit active. With a fair lock the worker gets
// its turn after the query in progress, so the loop sees the unit idle after a few polls. The
// worker runs at the lowest priority, so that the scheduler cannot make up for an unfair lock
// (as it often does when both threads share a core); nothing is pinned.
TEST_F(PodWorkerTest, StateQueriesWithoutPauseDoNotStarveTheWorkersFinish) {
  std::atomic<bool> lowered{false};
  const WorkerEnd end(*this);
  logger_.OnLine([&](const std::string& line) {
    if (line == WATCHING && !lowered.exchange(true)) {
      LowerThisThreadsPriority();
    }
  });
  StartWatchedRun();
  pod_.Stop();
  constexpr int POLL_LIMIT = 400;
  int polls = 0;
  // Polls begun once the worker queued for the link: the lock's fairness bounds them, whereas
  // how long the low-priority worker takes to reach the queue is up to the scheduler (on a
  // loaded machine the loop polls a dozen times before; that says nothing about the lock).
  int pollsWhileWorkerQueued = 0;
  bool workerQueued = false;
  while (polls < POLL_LIMIT) {
    workerQueued = workerQueued || Pod::LinkLock().Waiting() > 0;
    if (!IsGeneratingState(pod_.GetPodStateMx())) {
      break;
    }
    ++polls;
    pollsWhileWorkerQueued += workerQueued ? 1 : 0;
  }
  // The worker's finish takes the lock once for its state query and once for exit active: the
  // loop gets in between them at most once each time. An unfair lock lets it poll to the limit.
  EXPECT_LE(pollsWhileWorkerQueued, 3);
  EXPECT_LT(polls, POLL_LIMIT);
  EXPECT_EQ(usb_.UnitState(), State_Response_Idle);
  ASSERT_TRUE(client_.WaitForCalls(1));
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 1);
}

// A client callback that starts the next run: the call cannot wait for its own thread, so the
// new worker starts when the current one has ended, and closing later does not hang.
TEST_F(PodWorkerTest, GenerateFromTheClientCallbackStartsTheNextWorkerAfterThisOne) {
  std::atomic<int> calls{0};
  const WorkerEnd end(*this);
  pod_.SetClient([this, &calls, record = client_.Callback()](std::int32_t status) {
    if (calls++ == 0) {
      pod_.Generate(false, true);
    }
    record(status);
  });
  StartWatchedRun();
  pod_.Stop();
  ASSERT_TRUE(client_.WaitForCalls(1));
  // Acknowledged: the first enter active, its exit active, the new worker's enter active.
  ASSERT_TRUE(logger_.WaitFor("Received ACK", 3));
  ASSERT_TRUE(logger_.WaitFor(WATCHING, logger_.Count(WATCHING) + 1));  // the new worker watches
  EXPECT_TRUE(pod_.isWorkerAlive());
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 2);
  const std::vector<std::string> lines = logger_.Lines();
  EXPECT_LT(
      IndexOf(lines, "Exit DoGenerate Thread"),
      IndexOf(lines, "Received ACK", static_cast<std::size_t>(IndexOf(lines, "Pod Stopped"))));

  ReturnsWithin("UninitializeMx", [this] { EXPECT_TRUE(pod_.UninitializeMx()); });
  EXPECT_FALSE(pod_.isWorkerAlive());
  ASSERT_TRUE(client_.WaitForCalls(2));
  EXPECT_EQ(client_.Statuses(), (std::vector<std::int32_t>{99, 99}));
  EXPECT_EQ(usb_.UnitState(), State_Response_Pulsing);  // closing leaves the second run on
}

// A remote STOP then START within the worker's wind-down: the caller of Generate holds a lock
// that the ending worker's client callback waits for. Generate gives up after its bound with
// a USB-style error instead of waiting for ever, and starts nothing.
TEST_F(PodWorkerTest, GenerateGivesUpOnAWorkerWhoseClientWaitsForTheCaller) {
  std::mutex monitor;
  const WorkerEnd end(*this);  // after `monitor`, before `held`: held is released first
  pod_.SetClient([&monitor, record = client_.Callback()](std::int32_t status) {
    std::lock_guard lock(monitor);
    record(status);
  });
  StartWatchedRun();
  std::unique_lock held(monitor);
  std::optional<FTDIException> caught;
  ReturnsWithin("Generate", [&] {
    try {
      pod_.Generate(false, true);
    } catch (const FTDIException& ex) {
      caught = ex;
    }
  });
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->Error(), FT_OTHER_ERROR);
  // The link works: passed through the usual filter (as a remote START does, where no recovery
  // would clear the flag) it is not a lost link.
  EXPECT_FALSE(pod_.usbConnectionLostEventExceptionFilter(*caught));
  EXPECT_FALSE(pod_.isUsbConnectionLost());
  EXPECT_EQ(logger_.Count("worker_ Is Alive"),
            static_cast<int>(Pod::GENERATE_WAIT_LIMIT_MS / 1000));
  held.unlock();
  ASSERT_TRUE(client_.WaitForCalls(1));
  ASSERT_TRUE(logger_.WaitFor("Exit DoGenerate Thread"));
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 1);
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 1);

  // Nothing is left half-started: the next Generate runs normally.
  pod_.Generate(false, true);
  ASSERT_TRUE(logger_.WaitFor("Received ACK", 3));  // enter, exit, and the new enter active
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 2);
}

// Closing the program does not end a generation, also when the poller has just adopted the
// run and its new worker is still in its first query or already watching.
TEST_F(PodWorkerTest, ClosingRightAfterAnAdoptionLeavesTheUnitGenerating) {
  const FTDIDevInfo device(0, "KORVENT Control Unit (simulated)", "KVSIM001");
  ASSERT_EQ(pod_.EnterActiveMx(), POD_ACK);
  for (const std::int64_t delayMs : {0, 50, 100, 150, 200, 250, 700, 1500}) {
    pod_.Generate(true, true);
    clock_.SleepMs(delayMs);  // the scenario's timing, not a synchronisation
    ASSERT_TRUE(pod_.UninitializeMx());
    EXPECT_EQ(usb_.UnitState(), State_Response_Pulsing) << delayMs << " ms";
    EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 0) << delayMs << " ms";
    ASSERT_TRUE(pod_.InitializeMx(1, &device));
  }
  // After a new open a worker stops the run again.
  StartWatchedRun();
  pod_.Stop();
  ASSERT_TRUE(logger_.WaitFor("Pod Stopped"));
  EXPECT_EQ(usb_.UnitState(), State_Response_Idle);
}

// The finish phase whose state query gets no valid reply cannot know that the unit is idle;
// it sends exit active all the same.
TEST_F(PodWorkerTest, FinishPhaseWithoutAStateReplyStillSendsExitActive) {
  StartWatchedRun();
  std::atomic<bool> armed{true};
  const WorkerEnd end(*this);
  logger_.OnLine([&](const std::string& line) {
    if (line == WATCHING && armed.exchange(false)) {
      usb_.DropNextReplies(1);  // the finish phase's query
      pod_.Stop();
    }
  });
  ASSERT_TRUE(client_.WaitForCalls(1));
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 1);
  EXPECT_EQ(usb_.UnitState(), State_Response_Idle);
  EXPECT_EQ(logger_.Count("Pod Stopped"), 1);
}

namespace {

// A fault on the next `count` state queries of a watched run.
struct UnknownStateCase {
  const char* name;
  void (SimulatedD2xx::*fault)(int, std::size_t);
  int count;
  bool lost;  // three in a row: the link counts as lost
};

class WatchUnknownStateTest : public PodWorkerTest,
                              public ::testing::WithParamInterface<UnknownStateCase> {
 protected:
  // Arms the fault at the next watch query that finds the unit pulsing; returns a counter of
  // WATCHING lines that is set when the fault is armed.
  void ArmAtNextWatch(std::atomic<int>& watchingAtArm) {
    armed_ = true;
    logger_.OnLine([this, &watchingAtArm](const std::string& line) {
      if (line == WATCHING && armed_.exchange(false)) {
        watchingAtArm = logger_.Count(WATCHING);
        (usb_.*GetParam().fault)(GetParam().count, 0);
      }
    });
  }

  std::atomic<bool> armed_{false};
};

}  // namespace

TEST_P(WatchUnknownStateTest, UnknownAnswersAreAskedAgainAndThreeInARowLoseTheLink) {
  const UnknownStateCase& c = GetParam();
  StartWatchedRun();
  std::atomic<int> watchingAtArm{-1};
  const WorkerEnd end(*this);
  ArmAtNextWatch(watchingAtArm);
  if (c.lost) {
    ASSERT_TRUE(client_.WaitForCalls(1));
    EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{99});
    EXPECT_EQ(events_.Codes(), std::vector<std::int32_t>{FT_IO_ERROR});
    EXPECT_TRUE(pod_.isUsbConnectionLost());
    EXPECT_EQ(logger_.Count(UNKNOWN_STATE), 3);
    EXPECT_EQ(logger_.Count("USB ErrorFT_IO_ERROR"), 1);
    EXPECT_EQ(logger_.Count("POD Stopped itself"), 0);
    EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 0);
    return;
  }
  // The watch goes on past the unknown answers, twice: a valid reply in between starts the
  // count again.
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(logger_.WaitFor(UNKNOWN_STATE, round * c.count));
    ASSERT_TRUE(logger_.WaitFor(WATCHING, watchingAtArm + 1));
    EXPECT_TRUE(pod_.isWorkerAlive());
    if (round == 1) {
      ArmAtNextWatch(watchingAtArm);
    }
  }
  EXPECT_EQ(logger_.Count("POD Stopped itself"), 0);
  EXPECT_TRUE(events_.Codes().empty());
  pod_.Stop();
  ASSERT_TRUE(client_.WaitForCalls(1));
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{99});
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 1);
  EXPECT_EQ(usb_.UnitState(), State_Response_Idle);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WatchUnknownStateTest,
    ::testing::Values(
        UnknownStateCase{"OneDropped", &SimulatedD2xx::DropNextReplies, 1, false},
        UnknownStateCase{"TwoDropped", &SimulatedD2xx::DropNextReplies, 2, false},
        UnknownStateCase{"TwoCorrupted", &SimulatedD2xx::CorruptNextReplies, 2, false},
        UnknownStateCase{"ThreeDropped", &SimulatedD2xx::DropNextReplies, 3, true},
        UnknownStateCase{"ThreeCorrupted", &SimulatedD2xx::CorruptNextReplies, 3, true},
        UnknownStateCase{"ThreeShortWrites", &SimulatedD2xx::ShortenNextWrites, 3, true}),
    [](const ::testing::TestParamInfo<UnknownStateCase>& param) { return param.param.name; });
