// What the window and a remote client are told follows what the unit answered: lost state
// answers during Stop, stops the unit does not confirm, START's reply, a lost acknowledgement of
// Enter Active, stopping a run whose unit had another id, and the closing question. The link
// drops chosen replies (FaultLink) and the simulated unit refuses chosen commands.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <optional>
#include <sstream>
#include <thread>

#include "remote/client_request_queue.h"
#include "remote/remote_server.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"
#include "workflow_remote_support.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t REFUSAL = 100;  // any code but 99: the unit does not carry it out
const QString STOP_UNCONFIRMED =
    QStringLiteral("Stop not confirmed: the control unit's state is unknown.");

class WorkflowTruthTest : public RemoteWorkflowFixture {
 protected:
  // Remote mode on and a run started by a client; the unit generates.
  Form1& RemoteRun() {
    Form1& form = StartReadyOnFaultLink();
    RemoteOn(form);
    EXPECT_EQ(Request(RemoteClient::StartRequest()), REMOTE_ERROR_NONE);
    EXPECT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
    return form;
  }
  // Waits until the worker has ended and its end has reached the window.
  void WaitForWorkerEnd(Form1& form) {
    ASSERT_TRUE(WaitUntil([&form] { return !form.Link().isWorkerAlive(); }));
    QCoreApplication::processEvents();
  }
  // Waits until the unit got `count` more state queries than now (the worker watches).
  bool WaitForStateQueries(int count) {
    const int target = UnitCommandCount(POD_CMD_GET_STATE) + count;
    return WaitUntil([this, target] { return UnitCommandCount(POD_CMD_GET_STATE) >= target; });
  }
  // How many message-window lines contain text.
  int LinesSaying(std::string_view text) const {
    const std::string log = ScratchDir::Read(messageLog_);
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      ++n;
    }
    return n;
  }
  std::thread::id uiThread_ = std::this_thread::get_id();
};

// One lost answer to Stop's state query is no answer: Stop asks again, finds the unit still
// generating (it refused the worker's Exit Active) and sends Exit Active itself. It used to
// answer "stopped" at the first lost answer, while the unit went on firing.
TEST_F(WorkflowTruthTest, ALostStateAnswerDuringStopIsAskedAgain) {
  Form1& form = RemoteRun();
  RefuseCommands(REFUSAL, 1);
  faultLink_->DropRepliesOnThreadNamed(POD_CMD_GET_STATE, 1, ClientRequestQueue::THREAD_NAME);
  EXPECT_EQ(Request(RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
  EXPECT_EQ(faultLink_->Dropped(), 1);
  EXPECT_FALSE(UnitGenerating());
  EXPECT_EQ(form.State(), ApplicationStateSet);
}

// No answer through the bound: the reply is REMOTE_ERROR_USB and the window keeps the run state
// with the state shown as unknown, also after the worker's end. A repeated STOP runs the stop
// again: it asks the unit and sends Exit Active, and answers "stopped" once the unit is idle.
TEST_F(WorkflowTruthTest, AnUnconfirmedStopKeepsTheRunStateAndARepeatedStopStopsAgain) {
  Form1& form = RemoteRun();
  RefuseCommands(REFUSAL, 1000);
  faultLink_->DropRepliesOnThreadNamed(POD_CMD_GET_STATE, 1000, ClientRequestQueue::THREAD_NAME);
  EXPECT_EQ(Request(RemoteClient::StopRequest()), REMOTE_ERROR_USB);
  EXPECT_TRUE(UnitGenerating());
  WaitForWorkerEnd(form);
  EXPECT_EQ(form.State(), ApplicationStateRun);
  EXPECT_EQ(form.View().buttonGenerate->text(), QStringLiteral("Stop"));
  // Unknown until the poller asks the unit, which still generates: then the run is watched.
  const QString status = form.View().toolStripStatusMessage->text();
  EXPECT_TRUE(status == STOP_UNCONFIRMED || status == QStringLiteral("Generating..."))
      << status.toStdString();
  EXPECT_FALSE(MessageLogHas("State: run mode -> set mode"));

  RefuseCommands(REFUSAL, 0);
  faultLink_->DropRepliesTo(POD_CMD_GET_STATE, 0);
  const int exits = UnitCommandCount(POD_CMD_EXIT_ACTIVE);
  EXPECT_EQ(Request(RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
  EXPECT_EQ(UnitCommandCount(POD_CMD_EXIT_ACTIVE), exits + 1);
  EXPECT_FALSE(UnitGenerating());
  QCoreApplication::processEvents();
  EXPECT_EQ(form.State(), ApplicationStateSet);
  EXPECT_EQ(BoxCount(), 0);
}

// The operator's Stop that the unit does not confirm: a "Stop" box, the run state with Stop
// offered again; the poller then finds the unit still generating and watches the run, and a
// later Stop that the unit obeys ends in set mode.
TEST_F(WorkflowTruthTest, AnUnconfirmedStopOfTheOperatorOffersStopAgain) {
  Form1& form = StartReadyOnFaultLink();
  SetValid(form);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  RefuseCommands(REFUSAL, 1000);
  form.buttonGenerate_Click();
  form.WaitForSession();  // Stop
  EXPECT_EQ(prompts_.Count(QStringLiteral("Stop")), 1);
  EXPECT_EQ(form.State(), ApplicationStateRun);
  EXPECT_TRUE(form.View().buttonGenerate->isEnabled());
  // Unknown until the poller asks the unit (it may have asked already while the session was
  // waited for), which still generates: then the run is watched.
  const QString status = form.View().toolStripStatusMessage->text();
  EXPECT_TRUE(status == STOP_UNCONFIRMED || status == QStringLiteral("Generating..."))
      << status.toStdString();
  // The poller learns that the unit still generates and attaches a worker again.
  ASSERT_TRUE(WaitUntil([&form] { return form.Link().isWorkerAlive(); }));
  EXPECT_TRUE(WaitUntil([&form] {
    return form.View().toolStripStatusMessage->text() == QStringLiteral("Generating...");
  }));
  EXPECT_EQ(form.State(), ApplicationStateRun);

  RefuseCommands(REFUSAL, 0);
  form.buttonGenerate_Click();
  form.WaitForSession();
  EXPECT_FALSE(UnitGenerating());
  EXPECT_EQ(form.State(), ApplicationStateSet);
  EXPECT_TRUE(WaitForSetModeAgain(form));
}

// Clearing the "Remote Mode" box while the unit refuses to stop must not show change mode.
TEST_F(WorkflowTruthTest, ClearingRemoteModeWhileTheUnitRefusesToStopKeepsTheRunState) {
  Form1& form = RemoteRun();
  RefuseCommands(REFUSAL, 1000);
  form.View().checkBoxRemoteMode->setChecked(false);
  form.WaitForSession();
  EXPECT_FALSE(form.IsRemoteModeEnabled());
  EXPECT_TRUE(UnitGenerating());
  EXPECT_EQ(form.State(), ApplicationStateRun);
  EXPECT_EQ(form.View().buttonGenerate->text(), QStringLiteral("Stop"));
  EXPECT_TRUE(form.View().buttonGenerate->isEnabled());
}

// START is answered with what the unit answered to Enter Active: acknowledged, refused (the
// cooling refusal keeps its box), or lost — then the unit's state decides.
TEST_F(WorkflowTruthTest, StartAnswersWhatTheUnitAnswered) {
  struct Case {
    const char* name;
    int refusal;   // code the unit refuses Enter Active with; 0: carried out
    bool ackLost;  // the reply to Enter Active is lost
    int reply;     // expected answer to START
    bool runs;     // the unit generates afterwards and the run is watched
  };
  const Case cases[] = {
      {"acknowledged", 0, false, REMOTE_ERROR_NONE, true},
      {"cooling refusal", POD_NAK_COOLING, false, REMOTE_ERROR_USB, false},
      {"other refusal", REFUSAL, false, REMOTE_ERROR_USB, false},
      {"lost ack, unit generates", 0, true, REMOTE_ERROR_NONE, true},
      {"lost ack, unit idle", REFUSAL, true, REMOTE_ERROR_USB, false},
  };
  Form1& form = StartReadyOnFaultLink();
  RemoteOn(form);
  int coolingLines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.Clear();
    if (c.refusal != 0) {
      RefuseCommands(static_cast<std::uint8_t>(c.refusal), 1);
    }
    if (c.ackLost) {
      faultLink_->DropRepliesTo(POD_CMD_ENTER_ACTIVE, 1);
    }
    EXPECT_EQ(Request(RemoteClient::StartRequest()), c.reply);
    EXPECT_EQ(UnitGenerating(), c.runs);
    if (c.runs) {
      // The worker watches the run (it used to end at once after a lost acknowledgement).
      ASSERT_TRUE(WaitForStateQueries(3));
      EXPECT_TRUE(form.Link().isWorkerAlive());
      EXPECT_EQ(form.State(), ApplicationStateRun);
      EXPECT_EQ(Request(RemoteClient::StopRequest()), REMOTE_ERROR_NONE);
    }
    WaitForWorkerEnd(form);
    EXPECT_TRUE(WaitUntil([&form] { return form.State() == ApplicationStateSet; }));
    // In remote mode nothing waits for a person: the cooling refusal is a line, not a box.
    EXPECT_EQ(prompts_.Count(QStringLiteral("Cooling down!")), 0);
    coolingLines += c.refusal == POD_NAK_COOLING ? 1 : 0;
    EXPECT_EQ(LinesSaying("Cooling down!: Laser is cooling down!"), coolingLines);
  }
}

// The operator's Run whose Enter Active acknowledgement is lost while the unit starts: the run
// is watched; "Signal Generation Finished." used to appear while the unit fired.
TEST_F(WorkflowTruthTest, RunWithALostAcknowledgementIsWatched) {
  Form1& form = StartReadyOnFaultLink();
  SetValid(form);
  faultLink_->DropRepliesTo(POD_CMD_ENTER_ACTIVE, 1);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  ASSERT_TRUE(WaitForStateQueries(4));
  QCoreApplication::processEvents();
  EXPECT_EQ(faultLink_->Dropped(), 1);
  EXPECT_TRUE(UnitGenerating());
  // Never set mode in between (the poller would adopt the run again after the worker's end).
  EXPECT_FALSE(MessageLogHas("State: run mode -> set mode"));
  EXPECT_EQ(form.State(), ApplicationStateRun);
  EXPECT_EQ(form.View().toolStripStatusMessage->text(), QStringLiteral("Generating..."));
  EXPECT_TRUE(form.Link().isWorkerAlive());
}

// A run found at start-up on a unit whose id did not match can still be stopped.
TEST_F(WorkflowTruthTest, ARunAdoptedWithAWrongIdCanBeStopped) {
  usb_->WithUnit(0, [this](SimulatedUnit& unit) {
    unit.SetPodId(2);
    unit.StartStoredRun(clock_.Now());
    return 0;
  });
  Form1& form = StartReadyOnFaultLink();
  ASSERT_FALSE(form.PodIdOk());
  ASSERT_EQ(form.State(), ApplicationStateRun);
  EXPECT_TRUE(form.View().buttonGenerate->isEnabled());
  form.buttonGenerate_Click();
  form.WaitForSession();
  EXPECT_FALSE(UnitGenerating());
  EXPECT_EQ(form.State(), ApplicationStateSet);
  // Not left where every button is refused: Change is offered and leads to change mode.
  ASSERT_TRUE(WaitForSetModeAgain(form));
  EXPECT_TRUE(form.View().buttonSet->isEnabled());
  form.buttonSet_Click();
  form.WaitForSession();
  EXPECT_EQ(form.State(), ApplicationStateChange);
}

// In remote mode too, closing while the unit generates asks first.
TEST_F(WorkflowTruthTest, ClosingInRemoteModeAsksToo) {
  Form1& form = RemoteRun();
  prompts_.Clear();
  prompts_.ThenDialogResult(QMessageBox::No);
  EXPECT_TRUE(form.close());
  ASSERT_EQ(prompts_.History().size(), 1U);
  EXPECT_EQ(prompts_.History().front().text, ToQString(Form1::CLOSING_QUESTION));
  EXPECT_TRUE(UnitGenerating());
  form_.reset();
  UnitCommand(POD_CMD_EXIT_ACTIVE);
}

// Closing while the unit generates asks; Yes stops as Stop does, No leaves the unit generating,
// Cancel keeps the window open. Unattended use answers No and writes its prompt line.
TEST_F(WorkflowTruthTest, ClosingWhileTheUnitGeneratesAsks) {
  struct Case {
    const char* name;
    std::optional<int> answer;  // none: the unattended answer
    bool closed;
    bool generating;
  };
  const Case cases[] = {
      {"Yes", QMessageBox::Yes, true, false},
      {"No", QMessageBox::No, true, true},
      {"Cancel", QMessageBox::Cancel, false, true},
      {"unattended", std::nullopt, true, true},
  };
  int linesExpected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream unattendedLines;
    UnattendedOperatorPrompts unattended(unattendedLines);
    Form1& form = StartReadyOnFaultLink(c.answer ? nullptr : &unattended);
    SetValid(form);
    form.buttonGenerate_Click();
    form.WaitForSession();
    ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
    prompts_.Clear();
    if (c.answer) {
      prompts_.ThenDialogResult(*c.answer);
    }
    const bool closedAtOnce = form.close();
    if (c.answer == QMessageBox::Yes) {
      // Yes closes once the stop is confirmed, not before.
      EXPECT_FALSE(closedAtOnce);
      EXPECT_TRUE(WaitUntil([&form] { return !form.isVisible(); }));
    } else {
      EXPECT_EQ(closedAtOnce, c.closed);
    }
    if (c.answer) {
      ASSERT_EQ(prompts_.History().size(), 1U);
      EXPECT_EQ(prompts_.History().front().text, ToQString(Form1::CLOSING_QUESTION));
    } else {
      EXPECT_EQ(unattendedLines.str(),
                "prompt: dialog: KORVENT Control: " + std::string(Form1::CLOSING_QUESTION) + "\n");
    }
    EXPECT_EQ(UnitGenerating(), c.generating);
    linesExpected += c.closed && c.generating ? 1 : 0;
    EXPECT_EQ(LinesSaying(Form1::CLOSING_UNIT_GOES_ON), linesExpected);
    form_.reset();
    UnitCommand(POD_CMD_EXIT_ACTIVE);
  }
}

// Yes to the closing question while the unit refuses to stop: the window stays open and says
// why; closing again and answering No leaves the unit generating.
TEST_F(WorkflowTruthTest, YesToTheClosingQuestionClosesOnlyOnceTheStopIsConfirmed) {
  Form1& form = StartReadyOnFaultLink();
  SetValid(form);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  RefuseCommands(REFUSAL, 1000);
  faultLink_->DropRepliesTo(POD_CMD_GET_STATE, 1000);
  prompts_.Clear();
  prompts_.ThenDialogResult(QMessageBox::Yes);
  EXPECT_FALSE(form.close());
  form.WaitForSession();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(UnitGenerating());
  EXPECT_TRUE(MessageLogHas("Closing cancelled: the control unit has not confirmed the stop"));
  RefuseCommands(REFUSAL, 0);
  faultLink_->DropRepliesTo(POD_CMD_GET_STATE, 0);
  prompts_.ThenDialogResult(QMessageBox::No);
  EXPECT_TRUE(form.close());
  EXPECT_TRUE(UnitGenerating());
  form_.reset();
  UnitCommand(POD_CMD_EXIT_ACTIVE);
}

// SIGTERM/SIGINT close without the question; the message window says that the unit goes on.
TEST_F(WorkflowTruthTest, ATerminationSignalClosesWithoutAskingAndSaysTheUnitGoesOn) {
  Form1& form = StartReadyOnFaultLink();
  SetValid(form);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  prompts_.Clear();
  form.CloseForTerminationSignal();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(prompts_.History().empty());
  EXPECT_TRUE(UnitGenerating());
  EXPECT_TRUE(MessageLogHas(std::string(Form1::CLOSING_UNIT_GOES_ON)));
}

// A click acts on what its button showed: after the poller adopted a run started at the unit, and
// before the window redrew its buttons (the UI thread ran no events), a click on "Start" must
// not stop the run and a click on "Change" must not send anything to the generating unit.
TEST_F(WorkflowTruthTest, AClickShownForSetModeDoesNothingOnceThePollerAdoptedARun) {
  Form1& form = StartReadyOnFaultLink();
  SetValid(form);
  ASSERT_EQ(form.View().buttonGenerate->text(), QStringLiteral("Start"));
  const int dataPackets = UnitCommandCount(0);
  const int exits = UnitCommandCount(POD_CMD_EXIT_ACTIVE);
  UnitCommand(POD_CMD_ENTER_ACTIVE);
  ASSERT_TRUE(SpinUntil([&form] { return form.State() == ApplicationStateRun; }));
  form.buttonGenerate_Click();
  form.WaitForSession();  // shown as Start
  form.buttonSet_Click();
  form.WaitForSession();  // shown as Change
  EXPECT_TRUE(UnitGenerating());
  EXPECT_EQ(UnitCommandCount(POD_CMD_EXIT_ACTIVE), exits);
  EXPECT_EQ(UnitCommandCount(0), dataPackets);
  EXPECT_EQ(form.State(), ApplicationStateRun);
  EXPECT_TRUE(MessageLogHas("Run/Stop ignored: it was shown for set mode"));
  EXPECT_TRUE(WaitUntil([&form] {
    return form.View().buttonGenerate->text() == QStringLiteral("Stop") &&
           form.Link().isWorkerAlive();
  }));
}

}  // namespace
