// A settings file given on the command line, and File ▸ Open Recent.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "config/user_switches.h"
#include "workflow/workflow_test_support.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a window whose user switches file lies in home_, a folder separate from dir_,
// where the settings files are written. A second window built in the same test reads that same
// file, which is how a restart is imitated.
class OpenSettingsFileTest : public WorkflowFixture {
 protected:
  // Builds a new window on home_'s switches file and waits until it is visible and its poller is
  // alive, so a test acts on a running program. The fixture keeps ownership in form_; the returned
  // reference ends with the next reset or start.
  Form1& StartWithUserFiles() {
    Form1Services services = Services();
    services.userFiles = home_ / "switches.xml";
    form_ = std::make_unique<Form1>(services);
    form_->show();
    EXPECT_TRUE(WaitUntil([this] { return form_->isVisible() && form_->IsPollerAlive(); }));
    return *form_;
  }

  // Saves the window's pattern with row 1 of channel 1 at time as path.
  void SaveAs(Form1& form, const fs::path& path, double time) {
    UseValidPattern(form);
    form.CurrentPattern().SetPulseTime(0, 1, time);
    // The answer is queued before the click, because Save As asks for the file name while the
    // click handler runs.
    ThenChooseFile(path);
    form.menuItemFileSaveAs_Click();
    ASSERT_TRUE(fs::exists(path));
  }

  QMenu* RecentMenu(Form1& form) { return form.findChild<QMenu*>("menuFileOpenRecent"); }

  ScratchDir home_;
};

TEST_F(OpenSettingsFileTest, OpensAsFileOpenDoesWithItsMessagesAndRefusals) {
  Form1& form = StartWithUserFiles();
  const fs::path file = dir_ / "a.ksf";
  SaveAs(form, file, 7.5);
  // New puts the pulse time back to 0.0, so the 7.5 expected below can only come from reading the
  // file.
  form.menuItemFileNew_Click();
  ASSERT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), 0.0);

  form.OpenSettingsFile(file.string());
  EXPECT_EQ(form.CurrentFile(), file.string());
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), 7.5);
  EXPECT_EQ(form.CurrentDir(), dir_.Path().string() + "/");

  const struct {
    fs::path path;
    const char* check;
  } bad[] = {
      {dir_ / "missing.ksf", "Please, check that the file exists."},
      {dir_.Write("broken.ksf", "<KorventSettings>"),
       "Please, check that the file is in valid format."},
  };
  // Each case clears the recorded prompts first, so the count of one covers just this attempt. The
  // missing file and the unclosed XML element share the title and differ in the closing advice.
  for (const auto& c : bad) {
    prompts_.Clear();
    form.OpenSettingsFile(c.path.string());
    ASSERT_EQ(prompts_.History().size(), 1U);
    EXPECT_EQ(prompts_.History()[0].title, QStringLiteral("Error while opening settings file."));
    EXPECT_EQ(prompts_.History()[0].text.toStdString(),
              "The specified settings file: " + c.path.string() + " cannot be opened. " + c.check);
    EXPECT_EQ(form.CurrentFile(), file.string()) << "the open file stays";
  }

  // After SetValid even the good file is refused, this time by the mode and not by its content.
  SetValid(form);
  prompts_.Clear();
  form.OpenSettingsFile(file.string());
  ASSERT_EQ(prompts_.History().size(), 1U);
  EXPECT_EQ(prompts_.History()[0].title, QStringLiteral("Command Not Available While Generating"));
}

TEST_F(OpenSettingsFileTest, OpenRecentListsTheUsersLastFilesAcrossStarts) {
  Form1& form = StartWithUserFiles();
  EXPECT_FALSE(RecentMenu(form)->isEnabled()) << "nothing opened yet";
  const fs::path first = dir_ / "first.ksf";
  const fs::path second = dir_ / "second.ksf";
  SaveAs(form, first, 2.5);
  SaveAs(form, second, 3.5);
  // Opening the first file again moves it to the front instead of adding a third entry: saving
  // gave second, first and this gives first, second.
  form.OpenSettingsFile(first.string());
  EXPECT_EQ(form.RecentFiles(), (std::vector<std::string>{first.string(), second.string()}));

  // Window and message window are both torn down before the second start, so what the new window
  // knows of the recent files has to come from the file in home_.
  form_.reset();
  DebugForm::DestroyInstance();
  Form1& again = StartWithUserFiles();
  EXPECT_EQ(again.CurrentDir(), dir_.Path().string() + "/") << "the dialogs' folder is kept";
  QMenu* recent = RecentMenu(again);
  ASSERT_TRUE(recent->isEnabled());
  ASSERT_EQ(recent->actions().size(), 2);
  EXPECT_TRUE(recent->actions()[1]->text().endsWith(QString::fromStdString(second.string())));
  // Entry 1 is second.ksf, since first.ksf was opened last. Triggering it opens the file and moves
  // it to the front.
  recent->actions()[1]->trigger();
  EXPECT_EQ(again.CurrentFile(), second.string());
  EXPECT_DOUBLE_EQ(again.CurrentPattern().GetPulseTime(0, 1), 3.5);
  EXPECT_EQ(again.RecentFiles().front(), second.string());
}

}  // namespace

// A .ksf dragged from the file manager onto the window opens as File ▸ Open does; anything
// else is not taken.
TEST_F(OpenSettingsFileTest, ADroppedSettingsFileOpensAndOtherDropsAreRefused) {
  Form1& form = StartWithUserFiles();
  const fs::path file = dir_ / "dropped.ksf";
  SaveAs(form, file, 6.25);
  form.menuItemFileNew_Click();
  ASSERT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), 0.0);

  // Enter then drop, as the window system delivers them; true when the window took the drag.
  const auto drag = [&form](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = form.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    // A refused enter event ends the drag here without a drop, as Qt sends no drop to a widget
    // that did not accept the drag.
    if (!enter.isAccepted()) {
      return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    return drop.isAccepted();
  };
  const fs::path text = dir_.Write("notes.txt", "not a settings file");
  // Three refusals: a local file with another extension, a .ksf that is not local, and two files
  // at once, even though each of the two would open alone.
  EXPECT_FALSE(drag({QUrl::fromLocalFile(QString::fromStdString(text.string()))}));
  EXPECT_FALSE(drag({QUrl(QStringLiteral("https://example.org/remote.ksf"))}));
  EXPECT_FALSE(drag({QUrl::fromLocalFile(QString::fromStdString(file.string())),
                     QUrl::fromLocalFile(QString::fromStdString(file.string()))}));
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), 0.0) << "nothing opened";

  EXPECT_TRUE(drag({QUrl::fromLocalFile(QString::fromStdString(file.string()))}));
  EXPECT_EQ(form.CurrentFile(), file.string());
  EXPECT_DOUBLE_EQ(form.CurrentPattern().GetPulseTime(0, 1), 6.25);
}
