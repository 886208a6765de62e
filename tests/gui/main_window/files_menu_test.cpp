// File ▸ New, Open, Save and Save As with their dialogs, refusals and messages.

#include <gtest/gtest.h>

#include <QAction>
#include <functional>

#include "config/config_result.h"
#include "workflow/workflow_test_support.h"

namespace {

using FilesTest = WorkflowFixture;

// Calls the File menu handlers directly, while prompts_ answers their dialogs and records what was
// shown. An answer has to be queued with ThenChooseFile or ThenDialog before the command that uses
// it. Round trips change or clear the pattern between saving and loading, so a value found
// afterwards shows where it came from. Set and Generate are carried out by the session, so the
// tests wait for it before they rely on the new state.
TEST_F(FilesTest, EveryFileCommandIsRefusedInSetAndRunMode) {
  Form1& form = StartReady();
  SetValid(form);
  const QString title = QStringLiteral("Command Not Available While Generating");
  const QString write =
      QStringLiteral("Cannot write to a file in set/run mode, please switch to change mode first!");
  const std::vector<std::pair<std::function<void()>, QString>> cases = {
      {[&] { form.menuItemFileNew_Click(); },
       QStringLiteral(
           "Cannot create a new file in set/run mode, please switch to change mode first!")},
      {[&] { form.menuItemFileOpen_Click(); },
       QStringLiteral(
           "Cannot open another file in set/run mode, please switch to change mode first!")},
      {[&] { form.menuItemFileSave_Click(); }, write},
      {[&] { form.menuItemFileSaveAs_Click(); }, write},
  };
  // Set comes first because SetValid has already led there and Run is entered from it. Both states
  // must refuse with the same texts.
  for (ApplicationState state : {ApplicationStateSet, ApplicationStateRun}) {
    if (state == ApplicationStateRun) {
      form.buttonGenerate_Click();
      form.WaitForSession();
      ASSERT_EQ(form.State(), ApplicationStateRun);
    }
    for (const auto& [command, text] : cases) {
      // The history is emptied for each command, so the count below belongs to this command alone.
      prompts_.Clear();
      command();
      // File dialogs are recorded in the history too, so a single entry also proves that the
      // refusal came before any dialog opened.
      ASSERT_EQ(prompts_.History().size(), 1U) << text.toStdString();
      EXPECT_EQ(prompts_.History()[0].title, title);
      EXPECT_EQ(prompts_.History()[0].text, text);
    }
  }
}

TEST_F(FilesTest, SaveAsNewAndOpenRoundTrip) {
  Form1& form = StartReady();
  UseValidPattern(form);
  // The value 7.5 differs from the 0.0 that New leaves, so finding it after Open proves that it
  // was read from the file.
  form.CurrentPattern().SetPulseTime(0, 1, 7.5);
  const auto file = dir_ / "pattern.ksf";
  ThenChooseFile(file);
  form.menuItemFileSaveAs_Click();
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(form.CurrentFile(), file.string());

  form.menuItemFileNew_Click();
  EXPECT_FALSE(form.CurrentFile().has_value());
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), 0.0);

  ThenChooseFile(file);
  form.menuItemFileOpen_Click();
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), 7.5);
  EXPECT_EQ(form.CurrentFile(), file.string());
  // Joining an empty name adds a trailing separator, which the current directory carries as well;
  // without it the two paths would compare unequal.
  EXPECT_EQ(std::filesystem::path(form.CurrentDir()), file.parent_path() / "");
  EXPECT_EQ(BoxCount(), 0);

  // Save writes the current file without asking.
  form.CurrentPattern().SetPulseTime(0, 1, 8.0);
  form.menuItemFileSave_Click();
  // New clears the pattern in between, so the 8.0 below can only come from what Save wrote.
  form.menuItemFileNew_Click();
  EXPECT_EQ(form.LoadFile(file.string()), APP_CFG_ERROR_NONE);
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), 8.0);
}

TEST_F(FilesTest, OpenReportsMissingAndInvalidFiles) {
  Form1& form = StartReady();
  const auto missing = dir_ / "missing.ksf";
  const auto invalid = dir_.Write("invalid.ksf", "<Other/>");
  ThenChooseFile(missing);
  form.menuItemFileOpen_Click();
  ThenChooseFile(invalid);
  form.menuItemFileOpen_Click();
  // Both failures must have been reported before texts[0] and texts[1] are read below.
  ASSERT_EQ(prompts_.Count(QStringLiteral("Error while opening settings file.")), 2);
  std::vector<QString> texts;
  for (const auto& shown : prompts_.History()) {
    // The history also holds the file dialogs. Leaving them out makes the two error texts line up
    // with the two attempts.
    if (shown.kind != QStringLiteral("dialog")) {
      texts.push_back(shown.text);
    }
  }
  EXPECT_EQ(texts[0], QString::fromStdString("The specified settings file: " + missing.string() +
                                             " cannot be opened. Please, check that the file "
                                             "exists."));
  EXPECT_EQ(texts[1], QString::fromStdString("The specified settings file: " + invalid.string() +
                                             " cannot be opened. Please, check that the file is "
                                             "in valid format."));
  EXPECT_FALSE(form.CurrentFile().has_value());
}

// While the open dialog was up, the program left change mode (here: Set; the poller adopting
// a run is the same): the file is not loaded.
TEST_F(FilesTest, OpenChecksTheStateAgainAfterItsDialog) {
  Form1& form = StartReady();
  UseValidPattern(form);
  const auto file = dir_ / "other.ksf";
  form.CurrentPattern().SetPulseTime(0, 1, 9.0);
  ASSERT_TRUE(form.SaveFile(file.string()));
  // The file holds 9.0 and the window now 1.0, so the value at the end tells whether the file was
  // loaded.
  form.CurrentPattern().SetPulseTime(0, 1, 1.0);
  // Runs while the open dialog is up, after the command has already passed its first state check
  // in change mode.
  prompts_.ThenDialog([&](QDialog& dialog) {
    form.buttonSet_Click();
    // The session carries the Set out; the dialog's own event loop is left alone.
    EXPECT_TRUE(form.Session().WaitForQueue(std::chrono::seconds(30)));
    // The cast is unchecked, so this answer fits only a command that opens a QFileDialog.
    auto& files = static_cast<QFileDialog&>(dialog);
    files.selectFile(QString::fromStdString(file.string()));
    dialog.done(QDialog::Accepted);
    return static_cast<int>(QDialog::Accepted);
  });
  form.menuItemFileOpen_Click();
  ASSERT_EQ(form.State(), ApplicationStateSet);
  // Exactly one refusal, although the dialog was accepted with a valid file: the state found after
  // the dialog decides.
  EXPECT_EQ(prompts_.Count(QStringLiteral("Command Not Available While Generating")), 1);
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), 1.0);
  EXPECT_FALSE(form.CurrentFile().has_value());
}

// Every reset of the generator's settings keeps the installation's cooling time.
TEST_F(FilesTest, ConfiguredCoolingTimeSurvivesNewAndLoads) {
  // 120 differs from the template's 60, so a reset that falls back to 60 is noticed.
  EditConfig("\"hs_cooling_time\" value=\"60\"", "\"hs_cooling_time\" value=\"120\"");
  Form1& form = StartReady();
  const auto file = dir_ / "any.ksf";
  ASSERT_TRUE(form.SaveFile(file.string()));
  const std::vector<std::pair<const char*, std::function<void()>>> resets = {
      {"New", [&] { form.menuItemFileNew_Click(); }},
      {"LoadFile", [&] { EXPECT_EQ(form.LoadFile(file.string()), APP_CFG_ERROR_NONE); }},
      {"RemoteLoadFile",
       [&] { EXPECT_EQ(form.RemoteLoadFile(file.string()), APP_CFG_ERROR_NONE); }},
  };
  for (const auto& [name, reset] : resets) {
    // A wrong value is planted before each reset. Otherwise a reset that leaves the setting alone
    // would pass with the 120 from the round before.
    form.Generator().SetSettingCoolingTimeInSeconds(5);
    reset();
    EXPECT_EQ(form.Generator().GetSettingCoolingTimeInSeconds(), 120U) << name;
  }
}

}  // namespace
