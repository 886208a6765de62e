// The poller adopts a run started at the unit; the hazards of its hand-over to the UI thread.

#include <gtest/gtest.h>

#include <QLabel>

#include "config/config_result.h"
#include "pattern/constants.h"
#include "remote/remote_codes.h"
#include "workflow_fault_link.h"
#include "workflow_test_support.h"

namespace {

class PollerTest : public WorkflowFixture {
 protected:
  // The window shown on a link in front of the simulated unit, its poller running.
  Form1& StartReadyOn(D2xx& usb) {
    form_ = std::make_unique<Form1>(
        Form1Services{*config_, usb, clock_, prompts_, ProgramDir(), {}, {}, {}});
    form_->show();
    EXPECT_TRUE(WaitUntil([this] { return form_->IsPollerAlive(); }));
    return *form_;
  }
};

// Stores in the unit a pattern whose camera 1 has 5 µs in row 1, as another program would.
void StoreOtherPattern(SimulatedD2xx& usb) {
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  for (std::uint32_t c = 0; c < 4; ++c) {
    SetChannelDurations(pattern, c, {1.0, c == 0 ? 5.0 : 1.0});
  }
  PulseGenerator generator(nullptr, 10.0);
  const SignalBuffer buffer = generator.BuildSignalBuffer(pattern);
  usb.WithUnit(0, [&buffer](SimulatedUnit& unit) {
    unit.SetStoredBuffer(buffer);
    return 0;
  });
}

TEST_F(PollerTest, RunStartedAtTheUnitIsAdoptedWithItsPatternAtTheNextPoll) {
  Form1& form = StartReady();
  SetValid(form);
  StoreOtherPattern(*usb_);
  UnitCommand(POD_CMD_ENTER_ACTIVE);
  ASSERT_TRUE(WaitUntil([&form] {
    return form.State() == ApplicationStateRun &&
           form.View().buttonGenerate->text() == QStringLiteral("Stop");
  }));
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), 5.0);
  EXPECT_TRUE(form.Link().isWorkerAlive());  // watching, without a second Enter Active
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), 1);
  EXPECT_TRUE(MessageLogHas("Pod poller: STATE CHANGED TO GENERATING"));

  form.buttonGenerate_Click();

  form.WaitForSession();
  EXPECT_FALSE(UnitGenerating());
  EXPECT_TRUE(WaitForSetModeAgain(form));
}

// A client's LOAD accepted in change mode, then the unit started at the unit and the poller
// adopted the run before the load reached the UI thread (found by the fault soak): the window
// keeps the unit's pattern and the client hears REMOTE_ERROR_GENERATING, not "no error".
TEST_F(PollerTest, ALoadOvertakenByARunAtTheUnitIsAnsweredGenerating) {
  Form1& form = StartReady();
  UseValidPattern(form);
  const std::string file = (dir_ / "other.ksf").string();
  ASSERT_TRUE(form.SaveFile(file));
  StoreOtherPattern(*usb_);
  UnitCommand(POD_CMD_ENTER_ACTIVE);
  const double adopted = 5.0;  // the unit's pattern
  // Shown as run mode: the operator's Stop below acts on what its button shows.
  ASSERT_TRUE(WaitUntil([&form, adopted] {
    return form.ShownStatus().state == ApplicationStateRun &&
           form.CurrentPattern().GetPulseTime(0, 1) == adopted;
  }));

  EXPECT_EQ(form.RemoteLoadFileWithDelegate(file, {}), APP_CFG_ERROR_NONE);
  EXPECT_EQ(form.RemoteChangeStateWithDelegate(AppStateCont(ApplicationStateSet), {}),
            REMOTE_ERROR_GENERATING);
  EXPECT_EQ(form.State(), ApplicationStateRun);
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), adopted);
  EXPECT_TRUE(UnitGenerating());

  // The same, but the run ends before the Set arrives: still nothing of the client's is set.
  EXPECT_EQ(form.RemoteLoadFileWithDelegate(file, {}), APP_CFG_ERROR_NONE);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitForSetModeAgain(form));
  EXPECT_EQ(form.RemoteChangeStateWithDelegate(AppStateCont(ApplicationStateSet), {}),
            REMOTE_ERROR_GENERATING);
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), adopted);
  // A LOAD that is not overtaken is set up as usual.
  EXPECT_EQ(form.RemoteChangeStateWithDelegate(AppStateCont(ApplicationStateChange), {}),
            REMOTE_ERROR_NONE);
  EXPECT_EQ(form.RemoteLoadFileWithDelegate(file, {}), APP_CFG_ERROR_NONE);
  EXPECT_EQ(form.RemoteChangeStateWithDelegate(AppStateCont(ApplicationStateSet), {}),
            REMOTE_ERROR_NONE);
  EXPECT_EQ(form.State(), ApplicationStateSet);
  form.WaitForSession();  // the window shows the session's set-up once its event has run
  EXPECT_NE(form.CurrentPattern().GetPulseTime(0, 1), adopted);
}

// The unit's settings cannot be read back: the run is still watched and shown, so Stop has a
// worker that ends it (otherwise Stop would wait for a unit nobody stops).
TEST_F(PollerTest, UnreadableSettingsStillAttachTheWorkerAndUpdateTheButtons) {
  FaultLink usb(*usb_);
  Form1& form = StartReadyOn(usb);
  SetValid(form);
  const double shownBefore = form.CurrentPattern().GetPulseTime(0, 1);
  StoreOtherPattern(*usb_);
  usb.DropRepliesTo(POD_CMD_GET_CONFIG, 1);
  UnitCommand(POD_CMD_ENTER_ACTIVE);
  ASSERT_TRUE(WaitUntil([&form] {
    return form.State() == ApplicationStateRun &&
           form.View().buttonGenerate->text() == QStringLiteral("Stop") &&
           form.Link().isWorkerAlive();
  }));
  EXPECT_FALSE(usb.Armed());
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), shownBefore);
  {
    Watchdog watchdog(std::chrono::seconds(60), "Stop of an adopted run");
    form.buttonGenerate_Click();
    form.WaitForSession();
  }
  EXPECT_FALSE(UnitGenerating());
  EXPECT_TRUE(WaitForSetModeAgain(form));
  EXPECT_EQ(prompts_.Count(QStringLiteral("Stop")), 0);
  form_.reset();  // before the link's backend goes
}

// Run/Stop on the UI thread right after the poller switched to run mode and before it could
// hand the run to the UI thread: the click must not wait for a poller that waits for the UI.
// It was shown as Start, so it is ignored; Stop, once shown, stops the run.
TEST_F(PollerTest, StopWhileThePollerHandsOverDoesNotDeadlock) {
  Form1& form = StartReady();
  SetValid(form);
  UnitCommand(POD_CMD_ENTER_ACTIVE);
  ASSERT_TRUE(SpinUntil([&form] { return form.State() == ApplicationStateRun; }));
  {
    Watchdog watchdog(std::chrono::seconds(60), "Stop during the poller's hand-over");
    form.buttonGenerate_Click();
    form.WaitForSession();
  }
  EXPECT_TRUE(UnitGenerating());
  ASSERT_TRUE(WaitUntil([&form] {
    return form.View().buttonGenerate->text() == QStringLiteral("Stop") &&
           form.Link().isWorkerAlive();
  }));
  form.buttonGenerate_Click();
  form.WaitForSession();
  EXPECT_FALSE(UnitGenerating());
  EXPECT_TRUE(WaitForSetModeAgain(form));
  EXPECT_EQ(form.View().buttonGenerate->text(), QStringLiteral("Start"));
}

// The poller no longer waits for the UI thread: a run adopted while the UI thread is blocked is
// taken over by the session, and the window shows it once its events run.
TEST_F(PollerTest, AdoptionDoesNotWaitForTheUiThread) {
  Form1& form = StartReady();
  SetValid(form);
  const int reads = UnitCommandCount(POD_CMD_GET_CONFIG);
  UnitCommand(POD_CMD_ENTER_ACTIVE);
  {
    Watchdog watchdog(std::chrono::seconds(60), "adoption while the UI thread is blocked");
    ASSERT_TRUE(SpinUntil([&] {
      return form.State() == ApplicationStateRun && UnitCommandCount(POD_CMD_GET_CONFIG) > reads &&
             form.Link().isWorkerAlive();
    }));
  }
  EXPECT_TRUE(WaitUntil([&form] { return form.View().buttonGenerate->text() == "Stop"; }));
  EXPECT_TRUE(form.IsPollerAlive());
}

// Giving up the reconnection during a run leaves the run state, shown as unknown: the unit was
// last heard generating and nothing says it stopped.
TEST_F(PollerTest, UnplugDuringARunShowsOneDialogAndGivingUpShowsTheStateUnknown) {
  Form1& form = StartReady();
  SetValid(form);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  usb_->Unplug();
  // More reporters of the same loss, from several threads.
  std::vector<std::thread> reporters;
  for (int i = 0; i < 4; ++i) {
    reporters.emplace_back([&form] { form.podUsbConnectionLostEvent(FTDIException(4)); });
  }
  for (std::thread& reporter : reporters) {
    reporter.join();
  }
  ASSERT_TRUE(WaitUntil([&form] {
    return form.UsbLossHandlingClaimed() && !form.Session().RecoveringLink() &&
           form.ShownStatus().linkLost;
  }));
  QCoreApplication::processEvents();
  EXPECT_EQ(form.State(), ApplicationStateRun);
  EXPECT_FALSE(form.View().panelPulsePattern->isEnabled());
  EXPECT_EQ(prompts_.Count(QStringLiteral("KORVENT Control USB error")), 1);
  EXPECT_FALSE(form.IsPollerAlive());
  EXPECT_TRUE(WaitUntil([&form] { return !form.Link().isWorkerAlive(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(form.View().toolStripStatusMessage->text(),
            QStringLiteral("USB connection lost: the control unit's state is unknown."));

  // Without a link Set and Run do nothing, and further reports are ignored.
  form.buttonSet_Click();
  form.WaitForSession();
  EXPECT_EQ(form.State(), ApplicationStateRun);
  form.podUsbConnectionLostEvent(FTDIException(4));
  QCoreApplication::processEvents();
  EXPECT_EQ(prompts_.Count(QStringLiteral("KORVENT Control USB error")), 1);
}

// A loss reported before any exchange with the unit failed (the link's own flag still clear):
// the end of the cut run must not overwrite what the status bar says about the unit.
TEST_F(PollerTest, ALossReportedBeforeAnyExchangeFailedKeepsTheUnknownStateStatus) {
  Form1& form = StartReady();
  SetValid(form);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  form.podUsbConnectionLostEvent(FTDIException(4));
  ASSERT_TRUE(WaitUntil([&form] {
    return form.UsbLossHandlingClaimed() && !form.Session().RecoveringLink() &&
           form.ShownStatus().linkLost;
  }));
  EXPECT_EQ(form.State(), ApplicationStateRun);
  EXPECT_TRUE(WaitUntil([&form] { return !form.Link().isWorkerAlive(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(form.View().toolStripStatusMessage->text(),
            QStringLiteral("USB connection lost: the control unit's state is unknown."));
}

TEST_F(PollerTest, ReconnectFailsWhileUnpluggedThenSucceeds) {
  Form1& form = StartReady();
  SetValid(form);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  std::vector<QString> statusAtDialog;
  prompts_.ThenDialog([&](QDialog&) {
    statusAtDialog.push_back(form.View().toolStripStatusMessage->text());
    return 4;  // Reconnect, cable still out
  });
  prompts_.ThenDialog([&](QDialog&) {
    statusAtDialog.push_back(form.View().toolStripStatusMessage->text());
    usb_->Replug();
    return 4;  // Reconnect
  });
  usb_->Unplug();
  ASSERT_TRUE(WaitUntil([&form, this] {
    return prompts_.PendingHandlers() == 0 && form.IsPollerAlive() &&
           !form.UsbLossHandlingClaimed();
  }));
  ASSERT_EQ(statusAtDialog.size(), 2U);
  EXPECT_EQ(statusAtDialog[0], QStringLiteral("USB connection lost..."));
  EXPECT_EQ(statusAtDialog[1], QStringLiteral("USB connection lost..."));
  EXPECT_EQ(prompts_.Count(QStringLiteral("KORVENT Control USB error")), 2);
  // The program follows the unit again: run mode exactly when the unit still generates.
  EXPECT_TRUE(WaitUntil([&form, this] {
    return (form.State() == ApplicationStateRun) == UnitGenerating() &&
           form.State() != ApplicationStateChange;
  }));
}

// A reconnection whose read-back of the unit's settings fails: the window still takes the
// unit's state and polls again, so it keeps following the unit. (The poller used to stay off:
// the window no longer followed the unit and Set and Run did nothing until a restart.)
TEST_F(PollerTest, ReconnectWithUnreadableSettingsStillFollowsTheUnit) {
  FaultLink usb(*usb_);
  Form1& form = StartReadyOn(usb);
  SetValid(form);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  prompts_.ThenDialog([&](QDialog&) {
    usb_->Replug();
    usb.DropRepliesTo(POD_CMD_GET_CONFIG, 1);  // the read-back after the reconnection gets no reply
    return 4;                                  // Reconnect
  });
  usb_->Unplug();
  ASSERT_TRUE(WaitUntil([&] {
    return prompts_.PendingHandlers() == 0 && !usb.Armed() && !form.UsbLossHandlingClaimed();
  }));
  EXPECT_EQ(prompts_.Count(QStringLiteral("USB Error")), 1);
  EXPECT_TRUE(WaitUntil([&form] { return form.IsPollerAlive(); }));
  EXPECT_TRUE(WaitUntil([&form] {
    return form.State() == ApplicationStateRun &&
           form.View().buttonGenerate->text() == QStringLiteral("Stop");
  }));
  // Stopped and started again at the unit: the worker sees the end, the poller the new run.
  UnitCommand(POD_CMD_EXIT_ACTIVE);
  EXPECT_TRUE(WaitForSetModeAgain(form));
  UnitCommand(POD_CMD_ENTER_ACTIVE);
  EXPECT_TRUE(WaitUntil([&form] {
    return form.State() == ApplicationStateRun &&
           form.View().buttonGenerate->text() == QStringLiteral("Stop");
  }));
  form_.reset();  // before the link's backend goes
}

// Two reports of one loss that reach the UI thread before it handles the first (the poller
// reports at every poll, a Set or a worker may report too, and a busy UI thread takes its time)
// open one dialog. Each used to open a dialog of its own: a second "USB connection lost!" for a
// link already reconnected, which also closed that link again.
TEST_F(PollerTest, ReportsOfOneLossQueuedBeforeItIsHandledOpenOneDialog) {
  Form1& form = StartReady();
  SetValid(form);
  int dialogs = 0;
  prompts_.OtherwiseDialog([&](QDialog&) {
    ++dialogs;
    return 4;  // Reconnect: the cable is in
  });
  form.podUsbConnectionLostEvent(FTDIException(4));
  form.podUsbConnectionLostEvent(FTDIException(4));
  // The poller is restarted by an event posted after the reconnection, behind any report that
  // was queued before it; once it runs, every such report has been handled.
  ASSERT_TRUE(WaitUntil(
      [&] { return dialogs > 0 && form.IsPollerAlive() && !form.UsbLossHandlingClaimed(); }));
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(form.Link().isUsbConnectionLost());
  EXPECT_NE(form.State(), ApplicationStateChange);
}

// A second report of a loss that was already recovered (the poller and a Set both saw the
// cable go): its dialog's Reconnect must reopen the link. It used to fail for ever, as the
// link's lost flag was clear, and only giving up ended the dialog.
TEST_F(PollerTest, ReconnectWorksForALossReportedAgainAfterTheRecovery) {
  Form1& form = StartReady();
  SetValid(form);
  // Every dialog: Reconnect with the cable in; after 6 dialogs give up (a Reconnect that never
  // works would otherwise loop for ever).
  int dialogs = 0;
  prompts_.OtherwiseDialog([&](QDialog&) {
    usb_->Replug();
    return ++dialogs > 6 ? 5 : 4;  // "Use without USB connection" : Reconnect
  });
  usb_->Unplug();
  ASSERT_TRUE(WaitUntil(
      [&] { return dialogs > 0 && form.IsPollerAlive() && !form.UsbLossHandlingClaimed(); }));
  ASSERT_FALSE(form.Link().isUsbConnectionLost());
  // The late report of the same loss, as a slow UI thread gets it from a second reporter.
  const int before = dialogs;
  form.podUsbConnectionLostEvent(FTDIException(4));
  ASSERT_TRUE(WaitUntil([&] { return dialogs > before; }));
  EXPECT_TRUE(WaitUntil([&form] { return form.IsPollerAlive(); }));
  EXPECT_FALSE(form.UsbLossHandlingClaimed());
  EXPECT_EQ(dialogs, before + 1);
  EXPECT_NE(form.State(), ApplicationStateChange);
}

}  // namespace
