// Measures the longest stall of the UI thread while the poller, a generation worker and the
// remote server (with a busy client) run. The figure is printed, not judged: speed targets are
// not test verdicts. Run it alone for a clean figure:
//   build/default/bin/test_gui --gtest_filter='*WorkflowStallTest.*'

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <asio.hpp>
#include <atomic>
#include <future>
#include <iostream>
#include <thread>

#include "remote/remote_client.h"
#include "remote/remote_codes.h"
#include "workflow_test_support.h"

namespace {

using namespace std::chrono_literals;

class WorkflowStallTest : public WorkflowFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // The longest gap between two ticks of a 1 ms timer on the UI thread during `span`.
  static qint64 LongestGapMs(std::chrono::milliseconds span, int& ticks) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      longest = std::max(longest, now - last);
      last = now;
      ++ticks;
    });
    timer.start(1);
    WaitUntil([&] { return clock.elapsed() >= span.count(); }, span + 5s);
    return longest;
  }
};

TEST_P(WorkflowStallTest, LongestUiStallWithPollerWorkerAndRemoteServer) {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, {asio::ip::tcp::v4(), 0});
  const std::uint16_t port = probe.local_endpoint().port();
  probe.close();
  EditConfig("\"remote_port_number\" value=\"31500\"",
             "\"remote_port_number\" value=\"" + std::to_string(port) + "\"");
  if (!GetParam()) {
    EditConfig("\"show_messages\" value=\"true\"", "\"show_messages\" value=\"false\"");
  }
  // At real speed, so that the link's traffic and its log lines come at their real rate.
  RealClock realClock;
  SimulatedD2xx realUsb(realClock);
  form_ = std::make_unique<Form1>(
      Form1Services{*config_, realUsb, realClock, prompts_, ProgramDir(), {}, {}, {}});
  Form1& form = *form_;
  form.show();
  ASSERT_TRUE(WaitUntil([&form] { return form.IsPollerAlive(); }));
  UseValidPattern(form);
  form.View().checkBoxRemoteMode->setChecked(true);
  form.WaitForSession();
  ASSERT_TRUE(form.IsRemoteModeEnabled());

  // Set mode: the poller asks the unit once a second; a client sends ten STOP requests a second,
  // which the server answers without the UI thread.
  std::atomic<bool> clientRuns{true};
  std::atomic<int> replies{0};
  std::thread client([&] {
    RemoteClient remote;
    if (!remote.Connect("127.0.0.1", port, 10s).empty()) {
      return;
    }
    while (clientRuns) {
      remote.Send(RemoteClient::StopRequest(), 10s);
      if (remote.ReadReply(10s).status == RemoteReplyStatus::Received) {
        ++replies;
      }
      std::this_thread::sleep_for(100ms);  // a client's pace, not synchronisation
    }
  });
  int ticks = 0;
  const qint64 setMode = LongestGapMs(5s, ticks);
  EXPECT_GT(ticks, 100);

  // Run mode: started remotely (the start itself is the description's work on the UI thread
  // and is not measured); the worker watches the unit twice a second.
  clientRuns = false;
  client.join();
  EXPECT_GT(replies.load(), 0);
  RemoteClient starter;
  ASSERT_TRUE(starter.Connect("127.0.0.1", port, 10s).empty());
  auto start = std::async(std::launch::async, [&starter] {
    starter.Send(RemoteClient::StartRequest(), 10s);
    return starter.ReadReply(30s).code;
  });
  ASSERT_TRUE(WaitUntil([&start] { return start.wait_for(0s) == std::future_status::ready; }));
  ASSERT_EQ(start.get(), REMOTE_ERROR_NONE);
  ASSERT_TRUE(WaitUntil([&realUsb] { return IsGeneratingState(realUsb.UnitState()); }));
  const qint64 runMode = LongestGapMs(5s, ticks);
  EXPECT_GT(ticks, 100);
  EXPECT_TRUE(form.Link().isWorkerAlive());

  std::cout << "Message window " << (GetParam() ? "shown" : "hidden")
            << ". Longest UI-thread stall: set mode with poller and remote client " << setMode
            << " ms, run mode with worker " << runMode << " ms\n";
  RecordProperty("stall_set_mode_ms", static_cast<int>(setMode));
  RecordProperty("stall_run_mode_ms", static_cast<int>(runMode));
  form_.reset();  // before the real-speed link goes
}

// With the message window shown (as the shipped configuration has it) and hidden.
INSTANTIATE_TEST_SUITE_P(MessageWindow, WorkflowStallTest, ::testing::Bool());

}  // namespace
