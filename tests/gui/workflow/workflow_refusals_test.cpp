// Set and Start without a usable unit say why; an empty user log path writes no entry.

#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>

#include "workflow_test_support.h"

namespace {

using WorkflowRefusalsTest = WorkflowFixture;

// A unit whose id is not the configured pod number: Set and Start did nothing without a word.
TEST_F(WorkflowRefusalsTest, SetAndStartWithAWrongUnitIdSayWhy) {
  usb_->WithUnit(0, [](SimulatedUnit& unit) {
    unit.SetPodId(4242);
    return 0;
  });
  Form1& form = StartAndShow();
  ASSERT_FALSE(form.PodIdOk());
  form.buttonSet_Click();
  form.WaitForSession();
  EXPECT_EQ(form.State(), ApplicationStateChange);
  EXPECT_TRUE(form.View().toolStripStatusMessage->text().startsWith("Set: "))
      << form.View().toolStripStatusMessage->text().toStdString();
  EXPECT_TRUE(MessageLogHas("Set: "));
  form.buttonGenerate_Click();
  form.WaitForSession();
  EXPECT_TRUE(form.View().toolStripStatusMessage->text().startsWith("Start: "))
      << form.View().toolStripStatusMessage->text().toStdString();
}

// An empty user log path means no user log (before, the entry went to log.txt).
TEST_F(WorkflowRefusalsTest, AnEmptyUserLogPathWritesNoEntry) {
  EditConfig(
      "<add key=\"voltage4_max\" value=\"100\" />",
      "<add key=\"voltage4_max\" value=\"100\" />\n    <add key=\"user_log_file\" value=\"\" />");
  Form1& form = StartReady();
  ASSERT_EQ(form.UserLogFile(), std::optional<std::string>(""));
  form.View().radioButtonStopAfter->click();
  SetValid(form);
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitCommandCount(POD_CMD_ENTER_ACTIVE) > 0; }));
  ASSERT_TRUE(WaitForSetModeAgain(form));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "log.txt"));
}

}  // namespace
