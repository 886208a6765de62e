// Set/Change and Run/Stop on the simulated unit: the main paths, the refusals and the hazards
// of Stop and of the unit's cooling refusal.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <future>

#include "remote/remote_codes.h"
#include "ui/channel_panel.h"
#include "ui/pulse_row_boxes.h"
#include "workflow_test_support.h"

namespace {

using WorkflowTest = WorkflowFixture;

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Duration boxes of a channel's editor rows, top first.
std::vector<QWidget*> DurationBoxes(Form1& form, std::uint32_t channel) {
  std::vector<QWidget*> boxes;
  ChannelPanel* panel = form.GetChannelPanel(channel);
  for (std::uint32_t r = 0; r < panel->RowCount(); ++r) {
    boxes.push_back(panel->TimeControl(r));
  }
  return boxes;
}

// Whether a duration box has the refused-row background.
bool Highlighted(const QWidget* box) {
  return box->palette().color(QPalette::Base) == Form1::PulseHighlightColour();
}

TEST_F(WorkflowTest, SetRunStopAtNormalSpeedIgnoresASecondClickUntilTheEnd) {
  Form1& form = StartReady();
  SetValid(form);
  EXPECT_EQ(form.View().buttonSet->text(), QStringLiteral("Change"));
  EXPECT_TRUE(form.View().buttonGenerate->isEnabled());
  EXPECT_FALSE(form.View().groupBoxTrigSync->isEnabled());

  form.buttonGenerate_Click();

  form.WaitForSession();
  EXPECT_EQ(form.State(), ApplicationStateRun);
  EXPECT_EQ(form.View().buttonGenerate->text(), QStringLiteral("Stop"));
  EXPECT_FALSE(form.View().buttonSet->isEnabled());
  EXPECT_EQ(form.View().toolStripStatusMessage->text(), QStringLiteral("Generating..."));
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  const std::string log = ScratchDir::Read(*form.DefaultLogFile());
  EXPECT_EQ(CountOf(log, "Log Entry: "), 1) << log;

  const int starts = UnitCommandCount(POD_CMD_ENTER_ACTIVE);
  form.buttonGenerate_Click();  // Stop
  form.buttonGenerate_Click();  // ignored: the Stop is still being carried out
  form.WaitForSession();
  EXPECT_EQ(form.State(), ApplicationStateSet);
  EXPECT_FALSE(UnitGenerating());
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), starts);
  EXPECT_EQ(form.State(), ApplicationStateSet);

  ASSERT_TRUE(WaitForSetModeAgain(form));
  EXPECT_EQ(form.View().buttonGenerate->text(), QStringLiteral("Start"));
  EXPECT_TRUE(form.View().buttonGenerate->styleSheet().contains(QStringLiteral("#90ee90")));
  EXPECT_EQ(form.View().toolStripStatusMessage->text(),
            QStringLiteral("Signal Generation Finished."));
  EXPECT_FALSE(form.IsCoolingThreadAlive());
  // The worker's own Exit Active got through while Stop kept asking for the state.
  EXPECT_EQ(UnitCommandCount(POD_CMD_EXIT_ACTIVE), 1);

  form.buttonSet_Click();

  form.WaitForSession();  // Change
  EXPECT_EQ(form.State(), ApplicationStateChange);
  EXPECT_TRUE(form.View().groupBoxTrigSync->isEnabled());
  EXPECT_TRUE(prompts_.History().empty());
}

TEST_F(WorkflowTest, ZeroFirstOneStateIsRefusedWithItsRowHighlighted) {
  Form1& form = StartReady();
  UseValidPattern(form);
  SetChannelDurations(form.CurrentPattern(), 2, {0.0, 0.0, 1.0, 1.0});
  bool highlightedWhileShown = false;
  prompts_.OnBox([&](const ScriptedPrompts::Shown&) {
    const auto boxes = DurationBoxes(form, 2);
    highlightedWhileShown = boxes.size() > 1 && Highlighted(boxes[1]);
  });
  form.buttonSet_Click();
  form.WaitForSession();

  ASSERT_EQ(prompts_.History().size(), 1U);
  EXPECT_EQ(prompts_.History()[0].title, QStringLiteral("Pulse pattern check failed"));
  EXPECT_EQ(prompts_.History()[0].text,
            QStringLiteral("Channel: Camera 2\r\nError: First 1-state must be nonzero."));
  EXPECT_EQ(form.State(), ApplicationStateChange);
  // Row 1 was orange while the box was up, and every row is back to normal afterwards.
  EXPECT_TRUE(highlightedWhileShown);
  for (QWidget* box : DurationBoxes(form, 2)) {
    EXPECT_FALSE(Highlighted(box));
  }
}

TEST_F(WorkflowTest, SafetyRefusalsGiveTheirRemoteCodesWithoutChangingState) {
  Form1& form = StartReady();
  UseValidPattern(form);
  // Laser 1 on for 10 µs at 1000 Hz: a duty cycle of 1 %, its limit is 0.1 %.
  SetChannelDurations(form.CurrentPattern(), 1, {1.0, 10.0});
  form.Generator().SetInternalRepeatFreq(1000.0);
  form.buttonSet_Click();
  form.WaitForSession();
  EXPECT_EQ(form.State(), ApplicationStateChange);
  ASSERT_EQ(prompts_.History().size(), 1U);
  EXPECT_EQ(prompts_.History()[0].title, QStringLiteral("Safety check failed: dc."));

  // Nothing to do: Set while in set mode and Change while in change mode.
  form.Generator().SetInternalRepeatFreq(1.0);
  form.buttonSet_Click();
  form.WaitForSession();
  EXPECT_EQ(form.State(), ApplicationStateSet);
  EXPECT_EQ(form.RemoteChangeStateWithDelegate(AppStateCont(ApplicationStateSet), {}),
            REMOTE_ERROR_NONE);
  EXPECT_EQ(form.State(), ApplicationStateSet);
  EXPECT_EQ(form.RemoteChangeStateWithDelegate(AppStateCont(ApplicationStateChange), {}),
            REMOTE_ERROR_NONE);
  EXPECT_EQ(form.RemoteChangeStateWithDelegate(AppStateCont(ApplicationStateChange), {}),
            REMOTE_ERROR_NONE);
  EXPECT_EQ(form.State(), ApplicationStateChange);
}

// The unit refuses the start while it cools: set mode comes at once (a retried start reaches the
// unit), the box after it, and nothing of the session waits while the box is up (a client's
// request is served meanwhile).
TEST_F(WorkflowTest, CoolingRefusalGivesSetModeAtOnceAndTheBoxHoldsNothing) {
  Form1& form = StartReady();
  SetValid(form);
  usb_->WithUnit(0, [](SimulatedUnit& unit) {
    unit.RefuseNextCommands(POD_NAK_COOLING, 1);
    return 0;
  });
  ApplicationState stateWhileShown = ApplicationStateChange;
  bool monitorFree = false;
  prompts_.OnBox([&](const ScriptedPrompts::Shown& shown) {
    if (shown.title != QStringLiteral("Cooling down!")) {
      return;
    }
    stateWhileShown = form.State();
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    std::thread([taken, &form] {
      form.Session().RemoteChangeStateWithDelegate(AppStateCont(ApplicationStateSet), {});
      taken->set_value();
    }).detach();
    monitorFree = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  });
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([&] { return prompts_.Count(QStringLiteral("Cooling down!")) == 1; }));
  ASSERT_TRUE(WaitForSetModeAgain(form));
  EXPECT_EQ(stateWhileShown, ApplicationStateSet);
  EXPECT_TRUE(monitorFree);
  EXPECT_EQ(prompts_.History()[0].text, QStringLiteral("Laser is cooling down! Wait a moment!"));
}

// A unit that keeps generating after Stop (its Exit Active refused) must not hold the UI thread
// for ever: Stop gives up after its bound and says so.
TEST_F(WorkflowTest, StopPollingIsBoundedWhenTheUnitKeepsGenerating) {
  Form1& form = StartReady();
  SetValid(form);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  usb_->WithUnit(0, [](SimulatedUnit& unit) {
    unit.RefuseNextCommands(SimulatedUnit::NAK_INVALID_REQUEST, 1000);
    return 0;
  });
  {
    Watchdog watchdog(std::chrono::seconds(60), "Stop against a unit that keeps generating");
    form.buttonGenerate_Click();
    form.WaitForSession();
  }
  EXPECT_TRUE(UnitGenerating());
  ASSERT_EQ(prompts_.Count(QStringLiteral("Stop")), 1);
  EXPECT_TRUE(prompts_.History().back().text.contains(QStringLiteral("10 s after Stop")));
  // The worker ends, and the poller then finds the unit still generating: run mode again.
  EXPECT_TRUE(WaitUntil([&form] {
    return form.State() == ApplicationStateRun &&
           form.View().buttonGenerate->text() == QStringLiteral("Stop");
  }));
  usb_->WithUnit(0, [](SimulatedUnit& unit) {
    unit.RefuseNextCommands(0, 0);
    return 0;
  });
}

}  // namespace
