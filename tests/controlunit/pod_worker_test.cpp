// The generation worker against the simulated unit, on a clock running SPEEDUP times faster
// than real time and shared by Pod and the unit.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "controlunit/frame.h"
#include "pod_worker_fixture.h"

using link_test::ClientRecorder;
using link_test::EventRecorder;
using link_test::IndexOf;
using link_test::PodWorkerTest;
using link_test::WaitableLogger;
using link_test::WATCHING;

// Drives Pod's generation worker through whole runs and checks what the unit received, what the
// client was told and what was logged. Generate starts a worker thread, which queries the unit,
// sends enter active if it is to start an idle unit, and then watches the run until Stop, an error
// or the unit's own end; its final status reaches the client callback. Since the worker runs
// beside the test thread, the tests wait for a callback or a log line before they count commands.
// The last test builds two pods of its own to run side by side.
TEST_F(PodWorkerTest, RunIsStartedWatchedAndStoppedWithExitActive) {
  StartWatchedRun();
  EXPECT_TRUE(pod_.isWorkerAlive());
  EXPECT_EQ(pod_.getWorkerName(),
            "PodControl poller thread for KVSIM001 KORVENT Control Unit (simulated)");
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 1);

  pod_.Stop();
  ASSERT_TRUE(client_.WaitForCalls(1));
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{99});
  // The snapshot taken below must hold this line, and the client's call alone does not show that
  // it has been logged.
  ASSERT_TRUE(logger_.WaitFor("Exit DoGenerate Thread"));
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 1);
  EXPECT_EQ(usb_.UnitState(), State_Response_Idle);
  const std::vector<std::string> lines = logger_.Lines();
  const int stopped = IndexOf(lines, "Pod Stopped");
  // IndexOf gives -1 for a missing line, and any line found would then pass the order check below.
  ASSERT_GE(stopped, 0);
  EXPECT_GT(IndexOf(lines, "Exit DoGenerate Thread"), stopped);
  EXPECT_GE(IndexOf(lines, "Stopping generation thread running_ -> false"), 0);
}

TEST_F(PodWorkerTest, StoppedWorkerFindingTheUnitIdleSendsNoExitActive) {
  StartWatchedRun();
  // At the worker's next watch query the run ends inside the unit (not through the link) and
  // the worker is told to stop, so its finish phase finds the unit idle.
  std::atomic<bool> armed{true};
  // Declared after armed, so it is destroyed first, while the flag that the log hook holds by
  // reference still exists.
  const WorkerEnd end(*this);
  logger_.OnLine([&](const std::string& line) {
    // The exchange lets the hook act once: later watch lines find armed false and do not end the
    // run or call Stop again.
    if (line == WATCHING && armed.exchange(false)) {
      usb_.WithUnit(0, [&](SimulatedUnit& unit) {
        const auto exit = CommandPayload(POD_CMD_EXIT_ACTIVE, 0);
        unit.Handle({PACKET_TYPE_COMMAND, {exit.begin(), exit.end()}}, clock_.Now());
      });
      pod_.Stop();
    }
  });
  ASSERT_TRUE(client_.WaitForCalls(1));
  ASSERT_TRUE(logger_.WaitFor("Exit DoGenerate Thread"));
  EXPECT_FALSE(armed);
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{99});
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 1);  // the one handed to the unit above
  // Neither closing line appears: the worker was told to stop, so the unit did not end it, and it
  // had no exit active of its own to send.
  EXPECT_EQ(logger_.Count("POD Stopped itself"), 0);
  EXPECT_EQ(logger_.Count("Pod Stopped"), 0);
}

TEST_F(PodWorkerTest, PollerGenerateOnALivingWorkerOnlyLogs) {
  StartWatchedRun();
  // Remembers how many lines came before the call, so that the searches below see none from the
  // start of the run.
  const std::size_t before = logger_.Lines().size();
  pod_.Generate(true, true);
  std::vector<std::string> after = logger_.Lines();
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
  // Only the worker's own state queries may stand between the two lines.
  const int generate = IndexOf(after, "Generate");
  ASSERT_GE(generate, 0);
  // Unlike Generate(false, true), which replaces a living worker, the watch-only call must not
  // pass through Stop.
  EXPECT_EQ(IndexOf(after, "Stop"), -1);
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 1);
  EXPECT_TRUE(pod_.isWorkerAlive());
  EXPECT_EQ(client_.Statuses().size(), 0U);
}

TEST_F(PodWorkerTest, NewRunWaitsForTheOldWorkerToStopAndReport) {
  StartWatchedRun();
  // What the unit had received when the old worker reported its end.
  std::vector<std::pair<int, int>> seenByClient;
  std::mutex seenMutex;
  const WorkerEnd end(*this);
  // The counts are taken on the worker's thread before record is called, so they show the unit as
  // it was when the old worker reported, not as it was when the test thread got round to looking.
  pod_.SetClient([&, record = client_.Callback()](std::int32_t status) {
    {
      std::lock_guard lock(seenMutex);
      seenByClient.emplace_back(Sent(POD_CMD_ENTER_ACTIVE), Sent(POD_CMD_EXIT_ACTIVE));
    }
    record(status);
  });

  // This call finds a living worker, so it stops it and waits for its end before the new run sends
  // its enter active.
  pod_.Generate(false, true);
  // Acknowledged so far: the first enter active, the exit active, the second enter active.
  ASSERT_TRUE(logger_.WaitFor("Received ACK", 3));
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 2);
  {
    std::lock_guard lock(seenMutex);
    ASSERT_EQ(seenByClient.size(), 1U);
    EXPECT_EQ(seenByClient[0], std::make_pair(1, 1));  // exit active sent, new enter not yet
  }
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{99});
  EXPECT_EQ(logger_.Count("Pod Stopped"), 1);
  EXPECT_TRUE(pod_.isWorkerAlive());
  pod_.Stop();
  // The callback writes to seenByClient and seenMutex, so the second report is awaited while both
  // still exist.
  ASSERT_TRUE(client_.WaitForCalls(2));
}

TEST_F(PodWorkerTest, PollerStartedWorkerOnAnIdleUnitSendsNothingAndEnds) {
  pod_.Generate(true, true);
  ASSERT_TRUE(client_.WaitForCalls(1));
  // Finding nothing to watch counts as a normal end, so the status is 99 as after a stopped run.
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{99});
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 0);
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 0);
  EXPECT_EQ(logger_.Count("POD Stopped itself"), 1);
  EXPECT_EQ(logger_.Count("Pod Stopped"), 0);
}

TEST_F(PodWorkerTest, RunEndingByItselfEndsTheWorker) {
  // With 0 as the second argument the burst ends without a cooling refusal to follow; the next
  // test passes 60 to get one.
  StoreHighSpeedBurst(1, 0);
  pod_.Generate(false, true);
  ASSERT_TRUE(client_.WaitForCalls(1));
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{99});
  EXPECT_EQ(logger_.Count("POD Stopped itself"), 1);
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 0);
}

TEST_F(PodWorkerTest, CoolingRefusalEndsTheStartWithoutExitActive) {
  StoreHighSpeedBurst(1, 60);
  pod_.Generate(false, true);
  ASSERT_TRUE(client_.WaitForCalls(1));
  // The callback runs on the worker's own thread, so that thread can still be alive when the
  // client has been called. Waiting for its last line lets the second Generate begin after a
  // finished run.
  ASSERT_TRUE(logger_.WaitFor("Exit DoGenerate Thread"));

  pod_.Generate(false, true);
  ASSERT_TRUE(client_.WaitForCalls(2));
  EXPECT_EQ(client_.Statuses(), (std::vector<std::int32_t>{99, 101}));
  EXPECT_EQ(logger_.Count("Pod is cooling down"), 1);
  // The refused enter active counts too: one accepted, one answered with 101. Neither run needs an
  // exit active, as the first ended by itself and the second never began.
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 2);
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 0);
}

TEST_F(PodWorkerTest, FailedStartReportsTheCode) {
  // The refusal code 77 must come through unchanged, both as the client's status and in the log
  // line.
  usb_.WithUnit(0, [](SimulatedUnit& unit) { unit.RefuseNextCommands(77, 1); });
  pod_.Generate(false, true);
  ASSERT_TRUE(client_.WaitForCalls(1));
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{77});
  EXPECT_TRUE(logger_.WaitFor("DoGenerate failed, state response: 77"));
}

TEST_F(PodWorkerTest, UnitAlreadyActiveGetsNoEnterActive) {
  ASSERT_EQ(pod_.EnterActiveMx(), 99);
  StartWatchedRun();
  // The one counted is the test's own EnterActiveMx; the worker found the unit active and went
  // straight to watching. On Stop it still ends this run, which it did not start.
  EXPECT_EQ(Sent(POD_CMD_ENTER_ACTIVE), 1);
  pod_.Stop();
  ASSERT_TRUE(client_.WaitForCalls(1));
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{99});
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 1);
}

TEST_F(PodWorkerTest, IoErrorWhileWatchingReportsOneLostLinkAndEndsWith99) {
  StartWatchedRun();
  usb_.Unplug();
  ASSERT_TRUE(client_.WaitForCalls(1));
  // The client sees an ordinary end here; the loss of the link is told through the event alone,
  // with code 4, which is FT_IO_ERROR.
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{99});
  EXPECT_EQ(events_.Codes(), std::vector<std::int32_t>{4});
  EXPECT_TRUE(pod_.isUsbConnectionLost());
  EXPECT_EQ(logger_.Count("USB ErrorFT_IO_ERROR"), 1);
  EXPECT_EQ(logger_.Count("Pod Stopped"), 0);
}

TEST_F(PodWorkerTest, UsbErrorOnAClosedDeviceInTheStartPhaseIsNoLinkLoss) {
  // Closing the device first makes the worker's first query fail with FT_INVALID_HANDLE. That ends
  // the start with 254 but, unlike an I/O error, raises no event.
  ASSERT_TRUE(pod_.UninitializeMx());
  pod_.Generate(false, true);
  ASSERT_TRUE(client_.WaitForCalls(1));
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{254});
  EXPECT_TRUE(events_.Codes().empty());
  EXPECT_FALSE(pod_.isUsbConnectionLost());
  EXPECT_EQ(logger_.Count("USB ErrorFT_INVALID_HANDLE"), 1);
}

TEST_F(PodWorkerTest, StopWaitsForTheStartPhase) {
  usb_.DropNextReplies(1);  // the first state query takes the full 1.5 s
  // The worker's first write waits until Stop is waiting, however the threads are scheduled.
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool stopWaits = false;
  bool gatePassed = false;
  const std::thread::id caller = std::this_thread::get_id();
  const WorkerEnd end(*this);
  logger_.OnLine([&](const std::string& line) {
    std::unique_lock lock(gateMutex);
    // The hook runs on whichever thread logs. Lines of the test thread can open the gate, while
    // the first "Write " line of the worker is held at it.
    if (std::this_thread::get_id() == caller) {
      stopWaits = stopWaits || line == "WAITING starting_";
      gateChanged.notify_all();
    } else if (!gatePassed && line.rfind("Write ", 0) == 0) {
      // wait_for gives up gateMutex while it waits, so the test thread can enter the hook and set
      // stopWaits. The limit turns a Stop that never waits into a failed gatePassed check instead
      // of a hang.
      gatePassed = gateChanged.wait_for(lock, link_test::WAIT_LIMIT, [&] { return stopWaits; });
    }
  });
  pod_.Generate(false, true);
  pod_.Stop();
  EXPECT_TRUE(gatePassed);
  const std::vector<std::string> lines = logger_.Lines();
  const int enter = IndexOf(lines, "Received ACK");  // the start phase's enter active
  // The search begins at the ACK line. A missing ACK gives -1, which would become a huge index
  // when cast, so it is raised to 0 and reported by the assertion below.
  const int stop = IndexOf(lines, "Stop", static_cast<std::size_t>(std::max(enter, 0)));
  ASSERT_GE(enter, 0);
  EXPECT_GT(stop, enter);
  EXPECT_LT(IndexOf(lines, "WAITING starting_"), enter);
  ASSERT_TRUE(client_.WaitForCalls(1));
  EXPECT_EQ(client_.Statuses(), std::vector<std::int32_t>{99});
  EXPECT_EQ(Sent(POD_CMD_EXIT_ACTIVE), 1);
}

TEST_F(PodWorkerTest, StopWithoutWorkerOnlyLogs) {
  pod_.Stop();
  EXPECT_EQ(logger_.Lines(), (std::vector<std::string>{"Stop", "Stop worker_ == NULL"}));
  EXPECT_FALSE(pod_.isWorkerAlive());
}

TEST_F(PodWorkerTest, UninitializeStopsTheWorkerWithoutExitActive) {
  StartWatchedRun();
  EXPECT_TRUE(pod_.UninitializeMx());
  EXPECT_FALSE(pod_.isWorkerAlive());
  EXPECT_FALSE(pod_.isDeviceOpen());
  ASSERT_TRUE(client_.WaitForCalls(1));
  // The unit keeps running: closing the program does not end a generation.
  EXPECT_EQ(usb_.UnitState(), State_Response_Pulsing);
}

TEST_F(PodWorkerTest, ReconnectEndsALeftoverWorkerInsteadOfWaitingForEver) {
  StartWatchedRun();
  // Marks the link as lost by hand while the unit is still attached and the worker still watching,
  // which leaves a worker over for the reconnection to end.
  pod_.usbConnectionLostEventExceptionFilter(FTDIException(4));
  EXPECT_TRUE(pod_.reConnectAndReInitializeMx());
  EXPECT_FALSE(pod_.isWorkerAlive());
  EXPECT_FALSE(pod_.isUsbConnectionLost());
  EXPECT_EQ(pod_.GetPodStateMx(), static_cast<std::uint32_t>(State_Response_Pulsing));
}

TEST(PodWorkersOfSeveralPods, RunSideBySideUnderTheSharedLock) {
  ScaledClock clock(link_test::SPEEDUP);
  SimulatedD2xx usbA(clock);
  SimulatedD2xx usbB(clock);
  WaitableLogger logA;
  WaitableLogger logB;
  ClientRecorder clientA;
  ClientRecorder clientB;
  // The pods come after everything they refer to, so they are destroyed before their loggers,
  // clients, backends and clock.
  Pod podA(nullptr, &logA, usbA, clock);
  Pod podB(nullptr, &logB, usbB, clock);
  podA.SetClient(clientA.Callback());
  podB.SetClient(clientB.Callback());
  podA.InitializeMx(1, nullptr);
  podB.InitializeMx(1, nullptr);
  podA.Generate(false, true);
  podB.Generate(false, true);
  // Both workers must be watching before either is stopped; a worker that kept the shared lock for
  // its whole run would keep the other from getting here.
  ASSERT_TRUE(logA.WaitFor(WATCHING));
  ASSERT_TRUE(logB.WaitFor(WATCHING));
  podA.Stop();
  podB.Stop();
  ASSERT_TRUE(clientA.WaitForCalls(1));
  ASSERT_TRUE(clientB.WaitForCalls(1));
  EXPECT_EQ(usbA.UnitState(), State_Response_Idle);
  EXPECT_EQ(usbB.UnitState(), State_Response_Idle);
}
