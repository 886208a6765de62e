// The cooling wait after a high-speed run: its display, the refusal of Run while it counts, the
// 255 s cap, and the automatic restart only after a run that ended by itself.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <vector>

#include "workflow_test_support.h"

namespace {

class CoolingTest : public WorkflowFixture {
 protected:
  struct Shown {
    int percent;
    QString text;
  };

  void UseCoolingTime(int seconds) {
    EditConfig("\"hs_cooling_time\" value=\"60\"",
               "\"hs_cooling_time\" value=\"" + std::to_string(seconds) + "\"");
  }

  // Records every progress value with the status text shown with it.
  void RecordCoolingDisplay(Form1& form) {
    QObject::connect(form.View().toolStripProgressLaserCooling, &QProgressBar::valueChanged,
                     [this, &form](int value) {
                       shown_.push_back({value, form.View().toolStripStatusMessage->text()});
                     });
  }

  // High speed with an external trigger: the cooling time cannot be computed, so the
  // configured one is used; the run goes on until Stop.
  void SetHighSpeedExternal(Form1& form) {
    UseValidPattern(form);
    form.Generator().SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
    form.Generator().SetExtTriggerType(ExtTriggerTypeRisingEdge);
    form.buttonSet_Click();
    form.WaitForSession();
    ASSERT_EQ(form.State(), ApplicationStateSet);
  }

  void RunThenStop(Form1& form) {
    form.buttonGenerate_Click();
    form.WaitForSession();
    ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
    form.buttonGenerate_Click();
    form.WaitForSession();
  }

  std::vector<Shown> shown_;
};

TEST_F(CoolingTest, ThreeSecondsCountDownAndRunIsRefusedMeanwhile) {
  UseCoolingTime(3);
  Form1& form = StartReady();
  SetHighSpeedExternal(form);
  RecordCoolingDisplay(form);
  RunThenStop(form);
  ASSERT_TRUE(WaitUntil([&form] { return form.Session().Status().coolingSecondsLeft > 0; }));
  ASSERT_TRUE(WaitUntil([&form] { return form.View().buttonGenerate->isEnabled(); }));
  form.buttonGenerate_Click();
  form.WaitForSession();  // Run while cooling
  EXPECT_EQ(prompts_.Count(QStringLiteral("Cooling down!")), 1);
  EXPECT_EQ(form.State(), ApplicationStateSet);

  ASSERT_TRUE(WaitUntil([&form] {
    return !form.IsCoolingThreadAlive() && form.View().toolStripProgressLaserCooling->isHidden();
  }));
  ASSERT_EQ(shown_.size(), 4U);
  const std::vector<std::pair<int, QString>> expected = {
      {0, "Cooling: 3s"}, {33, "Cooling: 2s"}, {66, "Cooling: 1s"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(shown_[i].percent, expected[i].first) << i;
    EXPECT_EQ(shown_[i].text, expected[i].second) << i;
  }
  EXPECT_EQ(shown_[3].percent, 100);  // the end: full bar, then hidden
  EXPECT_EQ(form.View().toolStripStatusMessage->text(), QString());
  // Stopped by the operator: no restart although the menu item may be checked.
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), 1);
}

TEST_F(CoolingTest, ConfiguredTimeAboveTheCapCountsFrom255) {
  UseCoolingTime(300);
  Form1& form = StartReady();
  SetHighSpeedExternal(form);
  RecordCoolingDisplay(form);
  RunThenStop(form);
  ASSERT_TRUE(WaitUntil([this] { return !shown_.empty(); }));
  EXPECT_EQ(shown_[0].text, QStringLiteral("Cooling: 255s"));
  EXPECT_EQ(shown_[0].percent, 0);
  // Closing in the middle of the wait ends it; no restart follows.
  form.close();
  EXPECT_FALSE(form.IsCoolingThreadAlive());
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), 1);
}

TEST_F(CoolingTest, AutoStartRestartsOnlyARunThatEndedByItself) {
  UseCoolingTime(2);
  Form1& form = StartReady();
  form.View().menuItemAutoStartAfterCooling->trigger();  // check it
  ASSERT_TRUE(form.View().menuItemAutoStartAfterCooling->isChecked());
  EXPECT_TRUE(config_->GetRerunAfterCoolingBoxChecked());
  UseValidPattern(form);
  // High speed, internal trigger: a burst of 1 s that ends by itself.
  form.Generator().SetSpeedModeAndUpdateTriggerModes(SpeedModeHigh);
  form.buttonSet_Click();
  form.WaitForSession();
  ASSERT_EQ(form.State(), ApplicationStateSet);
  const std::uint32_t cooling = form.Generator().GetCurrentCoolingTimeInSeconds();
  ASSERT_GT(cooling, 0U);
  ASSERT_LT(cooling, 30U);

  form.buttonGenerate_Click();

  form.WaitForSession();
  // The burst ends, the cooling wait runs, and the run starts again.
  ASSERT_TRUE(WaitUntil([this] { return UnitCommandCount(POD_CMD_ENTER_ACTIVE) == 2; },
                        std::chrono::seconds(20)));
  // The window shows the restarted run (a click acts on what its button shows).
  ASSERT_TRUE(WaitUntil([&form] {
    return form.ShownStatus().state == ApplicationStateRun &&
           form.View().buttonGenerate->isEnabled();
  }));
  form.buttonGenerate_Click();
  form.WaitForSession();  // Stop: no restart after this one's cooling
  ASSERT_TRUE(WaitUntil([&form] {
    return form.State() == ApplicationStateSet && !form.Link().isWorkerAlive() &&
           form.IsCoolingThreadAlive();
  }));
  ASSERT_TRUE(
      WaitUntil([&form] { return !form.IsCoolingThreadAlive(); }, std::chrono::seconds(20)));
  QCoreApplication::processEvents();  // a posted restart would run here
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), 2);
  EXPECT_EQ(form.State(), ApplicationStateSet);
}

// The restart after cooling restarts only the run this program started with its set-up: not
// after the pattern was Set again during the wait, and not a run started at the unit and
// adopted by the poller. Both runs end at the unit, as a run that ends by itself.
TEST_F(CoolingTest, AutoStartRestartsOnlyTheRunThisProgramStartedUnchanged) {
  UseCoolingTime(30);  // long enough to Set again before it ends
  for (const bool adopted : {false, true}) {
    SCOPED_TRACE(adopted ? "run started at the unit" : "Set again during the wait");
    Form1& form = StartReady();
    if (!form.View().menuItemAutoStartAfterCooling->isChecked()) {
      form.View().menuItemAutoStartAfterCooling->trigger();
    }
    SetHighSpeedExternal(form);
    const int startsBefore = UnitCommandCount(POD_CMD_ENTER_ACTIVE);
    if (adopted) {
      UnitCommand(POD_CMD_ENTER_ACTIVE);
    } else {
      form.buttonGenerate_Click();
      form.WaitForSession();
    }
    ASSERT_TRUE(WaitUntil([&form, this] {
      return form.State() == ApplicationStateRun && form.Link().isWorkerAlive() && UnitGenerating();
    }));
    UnitCommand(POD_CMD_EXIT_ACTIVE);
    ASSERT_TRUE(WaitUntil([&form] { return form.Session().Status().coolingSecondsLeft > 0; },
                          std::chrono::seconds(20)));
    if (!adopted) {
      // The wait's question whether to restart needs the event loop, which does not run
      // before the pattern is Set again.
      form.buttonSet_Click();
      form.WaitForSession();  // Change
      form.buttonSet_Click();
      form.WaitForSession();  // Set
      ASSERT_EQ(form.State(), ApplicationStateSet);
    }
    ASSERT_TRUE(
        WaitUntil([&form] { return !form.IsCoolingThreadAlive(); }, std::chrono::seconds(20)));
    QCoreApplication::processEvents();  // a posted restart would run here
    EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), startsBefore + 1);
    EXPECT_EQ(form.State(), ApplicationStateSet);
    form_.reset();
  }
}

}  // namespace
