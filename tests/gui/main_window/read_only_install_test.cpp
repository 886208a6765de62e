// The installed program as an operator meets it: the installation's configuration is read-only,
// the operator's switches are kept in the user's own file, and every run is logged somewhere the
// user may write, or reported.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "black_box/black_box_support.h"
#include "config/user_switches.h"
#include "workflow/workflow_test_support.h"

namespace {

namespace fs = std::filesystem;

class ReadOnlyInstallTest : public WorkflowFixture {
 protected:
  void SetUp() override {
    WorkflowFixture::SetUp();
    // The configured user log is a folder, which no entry can be appended to.
    fs::create_directories(dir_ / "not-a-log");
    EditConfig("<add key=\"show_messages\" value=\"true\" />",
               "<add key=\"show_messages\" value=\"true\" />\r\n    <add key=\"user_log_file\" "
               "value=\"" +
                   (dir_ / "not-a-log").string() + "\" />");
    // Installed as root's file: read-only (a file without write bits is read-only for root too).
    fs::permissions(config_->GetConfigFilePath(), fs::perms(0444));
    installed_ = ScratchDir::Read(config_->GetConfigFilePath());
    config_->KeepSwitchesPerUser(home_ / "switches.xml");
    // The program's folder, where the default log.txt cannot be written.
    fs::create_directories(program_);
    fs::permissions(program_, fs::perms(0555));
    const char* saved = std::getenv("XDG_STATE_HOME");
    savedStateHome_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
  }
  void TearDown() override {
    WorkflowFixture::TearDown();
    savedStateHome_ ? ::setenv("XDG_STATE_HOME", savedStateHome_->c_str(), 1)
                    : ::unsetenv("XDG_STATE_HOME");
  }

  Form1& StartInstalled() {
    Form1Services services = Services();
    services.programDir = program_.string() + "/";
    services.userFiles = home_ / "switches.xml";
    form_ = std::make_unique<Form1>(services);
    form_->show();
    EXPECT_TRUE(WaitUntil([this] { return form_->isVisible() && form_->IsPollerAlive(); }));
    return *form_;
  }

  void Restart() {
    form_.reset();
    DebugForm::DestroyInstance();
    PulsePattern::ResetChannelTables();
  }

  std::string Switch(const char* key) const {
    return UserSwitches(home_ / "switches.xml").Read(key).value_or("(none)");
  }

  fs::path UserLog() const { return home_ / "state" / "korvent" / "log.txt"; }

  // Set, Start, wait for the unit, Stop.
  void RunOnce(Form1& form) {
    SetValid(form);
    form.buttonGenerate_Click();
    form.WaitForSession();
    ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
    form.buttonGenerate_Click();
    form.WaitForSession();
    ASSERT_TRUE(WaitForSetModeAgain(form));
    form.buttonSet_Click();
    form.WaitForSession();
  }

  ScratchDir home_;
  fs::path program_ = dir_ / "program";
  std::string installed_;
  std::optional<std::string> savedStateHome_;
};

TEST_F(ReadOnlyInstallTest, SwitchesAreKeptPerUserAndTheUpdateIsNotRepeated) {
  for (int start = 1; start <= 2; ++start) {
    Form1& form = StartInstalled();
    const std::string messages = ScratchDir::Read(messageLog_);
    EXPECT_EQ(CountOf(messages, "upgrade:"), 0) << "start " << start << ":\n" << messages;
    EXPECT_EQ(CountOf(messages, " is read-only for this user"), start) << messages;
    EXPECT_EQ(CountOf(messages, "The update for version 5.1.0006 is not stored"), start);
    if (start == 1) {
      EXPECT_TRUE(form.View().menuItemShowMessages->isChecked());
      EXPECT_FALSE(form.View().menuItemShowMultipliers->isChecked());
      EXPECT_FALSE(form.View().menuItemAutoStartAfterCooling->isChecked());
      EXPECT_TRUE(form.View().menuItemShowTimingDiagram->isChecked());
      form.View().menuItemShowMessages->trigger();
      form.View().menuItemShowMultipliers->trigger();
      form.View().menuItemAutoStartAfterCooling->trigger();
      form.View().menuItemShowTimingDiagram->trigger();
      EXPECT_EQ(Switch("show_messages"), "false");
      EXPECT_EQ(Switch("show_row_duration_multipliers_checked"), "True");
      EXPECT_EQ(Switch("re_run_after_cooling_box_checked"), "True");
      EXPECT_EQ(Switch("show_timing_diagram"), "false");
      Restart();
    } else {
      // The next start shows the operator's choices.
      EXPECT_FALSE(form.View().menuItemShowMessages->isChecked());
      EXPECT_TRUE(form.View().menuItemShowMultipliers->isChecked());
      EXPECT_TRUE(form.View().menuItemAutoStartAfterCooling->isChecked());
      EXPECT_FALSE(form.View().menuItemShowTimingDiagram->isChecked());
    }
  }
  EXPECT_EQ(ScratchDir::Read(config_->GetConfigFilePath()), installed_)
      << "the installation's file is never written";
  EXPECT_TRUE(prompts_.History().empty());
}

TEST_F(ReadOnlyInstallTest, RunsAreLoggedInTheUsersStateFolderOrReportedEveryTime) {
  Form1& form = StartInstalled();
  EXPECT_TRUE(MessageLogHas("The default user log " + program_.string() +
                            "/log.txt cannot be written (Permission denied); runs are logged in " +
                            UserLog().string()));
  EXPECT_EQ(*form.DefaultLogFile(), UserLog().string());

  // The configured log cannot take the entry: it goes to the user's own log, and the message
  // window says so.
  RunOnce(form);
  EXPECT_EQ(CountOf(ScratchDir::Read(UserLog()), "Log Entry: "), 1);
  EXPECT_TRUE(MessageLogHas("User log: the entry of this run cannot be written to " +
                            (dir_ / "not-a-log").string() +
                            " (not a regular file); it is written to " + UserLog().string()));

  // Nowhere to write: every run says so in the message window and the status bar.
  fs::remove(UserLog());
  fs::create_directories(UserLog());
  for (int run = 1; run <= 2; ++run) {
    SetValid(form);
    form.buttonGenerate_Click();
    form.WaitForSession();
    EXPECT_TRUE(WaitUntil([&form] {
      return form.View().toolStripStatusMessage->text().startsWith(
          QStringLiteral("This run is not logged"));
    }));
    EXPECT_EQ(CountOf(ScratchDir::Read(messageLog_), "; this run is not logged"), run);
    form.buttonGenerate_Click();
    form.WaitForSession();
    ASSERT_TRUE(WaitForSetModeAgain(form));
    form.buttonSet_Click();
    form.WaitForSession();
  }
  EXPECT_NE(
      ScratchDir::Read(messageLog_)
          .find(" nor to " + UserLog().string() + " (not a regular file); this run is not logged"),
      std::string::npos);
}

}  // namespace
