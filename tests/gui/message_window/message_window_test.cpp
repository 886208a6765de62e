// The message window's close box and the menu handlers that write the configuration.

#include <gtest/gtest.h>

#include <QAction>
#include <filesystem>

#include "form1_fixture.h"

namespace {

using MessageWindowTest = Form1Fixture;

// The close box hides the window; "Show Messages" follows it and the switch is stored, so lines
// are not dropped under a checked item.
TEST_F(MessageWindowTest, TheCloseBoxUnticksShowMessagesAndStoresIt) {
  Form1& form = StartAndShow();
  DebugForm* window = DebugForm::GetInstance();
  ASSERT_TRUE(WaitUntil([window] { return window->isVisible(); }));
  ASSERT_TRUE(form.View().menuItemShowMessages->isChecked());
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(form.View().menuItemShowMessages->isChecked());
  EXPECT_FALSE(config_->GetShowMessages());
  form.View().menuItemShowMessages->trigger();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(config_->GetShowMessages());
}

// A configuration file that vanished while the program runs: the handlers that store a switch
// tell the operator and the program keeps running, instead of throwing out of a Qt slot.
TEST_F(MessageWindowTest, AVanishedConfigurationIsReportedNotThrown) {
  Form1& form = StartAndShow();
  std::filesystem::remove(dir_ / "KORVENT.kcfg");
  for (QAction* item : {form.View().menuItemShowMessages, form.View().menuItemShowTimingDiagram,
                        form.View().menuItemShowMultipliers}) {
    SCOPED_TRACE(item->objectName().toStdString());
    const int boxes = prompts_.Count(QStringLiteral("Configuration file error"));
    EXPECT_NO_THROW(item->trigger());
    EXPECT_EQ(prompts_.Count(QStringLiteral("Configuration file error")), boxes + 1);
  }
  EXPECT_TRUE(form.isVisible());
}

}  // namespace
