// The generation worker when callers meet: a Generate from the worker's callback while another
// thread joins it, a watch-only and a starting Generate crossing, two Generate calls at once,
// and a reconnection while a Generate lands.
#include <atomic>
#include <thread>

#include "pod_worker_fixture.h"
#include "support/poll_until.h"

using link_test::PodWorkerTest;
using link_test::ReturnsWithin;
using link_test::WATCHING;

namespace {

constexpr const char* EXIT_WORKER = "Exit DoGenerate Thread";

}  // namespace

// UninitializeMx moves the worker's handle out to join it; the worker's callback, asking for a
// new run just then, is still the worker's own: no second worker starts behind the close.
TEST_F(PodWorkerTest, GenerateFromTheCallbackDuringTheJoinStartsNoSecondWorker) {
  std::atomic<int> calls{0};
  const WorkerEnd end(*this);
  pod_.SetClient([this, &calls, record = client_.Callback()](std::int32_t status) {
    if (calls++ == 0) {
      // Stop() says "worker_ == NULL" once the closing thread holds the handle to join it.
      EXPECT_TRUE(PollUntil([this] {
        pod_.Stop();
        return logger_.Count("Stop worker_ == NULL") > 0;
      }));
      pod_.Generate(false, true);
    }
    record(status);
  });
  StartWatchedRun();
  ReturnsWithin("UninitializeMx", [this] { EXPECT_TRUE(pod_.UninitializeMx()); });
  EXPECT_EQ(logger_.Count("Generate on the worker thread while closing: no new worker"), 1);
  EXPECT_FALSE(pod_.isWorkerAlive());
  EXPECT_EQ(logger_.Count(EXIT_WORKER), 1);
  EXPECT_EQ(client_.Statuses().size(), 1U);
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 1);
}

// The poller adopting a run (watch only) while a started worker has not yet sent its enter
// active: the living worker is kept, and it still starts the unit.
TEST_F(PodWorkerTest, WatchOnlyGenerateDuringAStartKeepsItsEnterActive) {
  const WorkerEnd end(*this);
  {
    std::lock_guard link(Pod::LinkLock());  // the new worker waits at its start phase
    pod_.Generate(false, true);
    pod_.Generate(true, true);
  }
  ASSERT_TRUE(PollUntil(
      [this] { return logger_.Count(WATCHING) > 0 || logger_.Count("POD Stopped itself") > 0; }));
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 1);
  EXPECT_EQ(usb_.UnitState(), State_Response_Pulsing);
}

// A start asked for while a watch-only worker has not yet looked at the idle unit: that worker
// only watches and ends; the enter active comes from the new worker alone.
TEST_F(PodWorkerTest, StartingGenerateDoesNotMakeAWatchOnlyWorkerStartTheUnit) {
  const WorkerEnd end(*this);
  std::unique_lock link(Pod::LinkLock());
  pod_.Generate(true, true);  // the poller's worker waits at its start phase
  std::thread starter([this] { pod_.Generate(false, true); });
  ASSERT_TRUE(logger_.WaitFor("worker_ Is Alive"));  // the start waits for that worker
  link.unlock();
  starter.join();
  ASSERT_TRUE(logger_.WaitFor("Received ACK"));
  ASSERT_TRUE(logger_.WaitFor(WATCHING));
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 1);
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 0);
}

// Two threads start a run at once (an operator's Run and a remote START): the second waits for
// the first, stops its worker and starts its own; never two workers side by side.
TEST_F(PodWorkerTest, ConcurrentGenerateCallsRunOneAfterTheOther) {
  const WorkerEnd end(*this);
  std::unique_lock link(Pod::LinkLock());
  std::thread first([this] { pod_.Generate(false, true); });
  // The first call waits for the link lock to name its worker.
  ASSERT_TRUE(PollUntil([] { return Pod::LinkLock().Waiting() == 1; }));
  std::thread second([this] { pod_.Generate(false, true); });
  ASSERT_TRUE(PollUntil([this] {
    return Pod::LinkLock().Waiting() == 2 ||
           logger_.Count("Generate waits for the Generate of another thread") == 1;
  }));
  link.unlock();
  first.join();
  second.join();
  // When both have returned, the first worker has ended and only the second one runs.
  EXPECT_EQ(logger_.Count(EXIT_WORKER), 1);
  EXPECT_TRUE(pod_.isWorkerAlive());
  ASSERT_TRUE(logger_.WaitFor("Received ACK", 3));  // enter, exit, and the second enter active
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 2);
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 1);
}

// A poller's Generate that starts a worker while the reconnection holds the link lock: the
// reconnection does not wait for it under the lock (it would never end), and the late worker
// sees the reopening and commands nothing.
TEST_F(PodWorkerTest, ReconnectDoesNotWaitForAWorkerUnderTheLinkLock) {
  const WorkerEnd end(*this);
  pod_.usbConnectionLostEventExceptionFilter(FTDIException(FT_IO_ERROR));
  logger_.OnLine([this](const std::string& line) {
    if (line.starts_with("Reconnecting to ")) {
      pod_.Generate(true, true);
    }
  });
  bool reopened = false;
  ReturnsWithin("reConnectAndReInitializeMx",
                [&] { reopened = pod_.reConnectAndReInitializeMx(); });
  logger_.OnLine(nullptr);
  EXPECT_TRUE(reopened);
  EXPECT_FALSE(pod_.isUsbConnectionLost());
  ASSERT_TRUE(client_.WaitForCalls(1));
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 0);
  EXPECT_EQ(pod_.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Idle));
}
