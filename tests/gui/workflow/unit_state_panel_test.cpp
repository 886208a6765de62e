// The status bar's unit-state section follows the session on the simulated unit: what the unit
// does, its id and the link, in words a screen reader gets too.

#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>
#include <cstdlib>

#include "ui/unit_state_panel.h"
#include "workflow_test_support.h"

namespace {

using UnitStatePanelTest = WorkflowFixture;

std::string PanelText(Form1& form) {
  return form.View().unitStatePanel->text().toStdString();
}

TEST_F(UnitStatePanelTest, FollowsTheRunAndSaysItInWords) {
  Form1& form = StartReady();
  UnitStatePanel* panel = form.View().unitStatePanel;
  EXPECT_EQ(PanelText(form).rfind("IDLE · Unit 1 · USB ", 0), 0U) << PanelText(form);
  EXPECT_EQ(panel->Tone(), UnitStateView::Tone::Idle);

  SetValid(form);
  EXPECT_EQ(PanelText(form).rfind("SET · Unit 1 · ", 0), 0U) << PanelText(form);

  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  EXPECT_EQ(PanelText(form).rfind("GENERATING · Unit 1 · ", 0), 0U) << PanelText(form);
  EXPECT_EQ(panel->Tone(), UnitStateView::Tone::Generating);
  // A screen reader gets the same words as the sighted operator.
  EXPECT_EQ(panel->accessibleDescription(), panel->text());
  if (const char* dir = std::getenv("SCREENSHOT_DIR")) {
    form.statusBar()->grab().save(QString::fromUtf8(dir) + QStringLiteral("/unit-state-generating.png"));
  }

  form.buttonGenerate_Click();  // Stop
  form.WaitForSession();
  ASSERT_TRUE(WaitForSetModeAgain(form));
  EXPECT_TRUE(PanelText(form).rfind("SET · ", 0) == 0 || PanelText(form).rfind("COOLING ", 0) == 0)
      << PanelText(form);
  EXPECT_NE(panel->Tone(), UnitStateView::Tone::Generating);
}

}  // namespace
