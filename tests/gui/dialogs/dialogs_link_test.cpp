// The control-unit link's dialogs: device selection, USB reconnect and pod id.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "controlunit/clock.h"
#include "controlunit/dialogs/ftdi_select_dialog.h"
#include "controlunit/dialogs/pod_id_dialog.h"
#include "controlunit/dialogs/usb_re_connect_form.h"
#include "controlunit/pod.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "dialog_test_support.h"
#include "gui_test_support.h"
#include "logging/window/debug_form.h"
#include "scripted_prompts.h"

namespace {

// The second device has no serial number, so the list is tested with a present and an absent one.
std::vector<FTDIDevInfo> TwoDevices() {
  return {FTDIDevInfo(0, "KORVENT Pod A", "KV000001"),
          FTDIDevInfo(1, "KORVENT Pod B", std::nullopt)};
}

TEST(FtdiSelectDialogTest, ListsTheDevicesInOrderWithTheFirstRowSelectedAndEnterAccepts) {
  FtdiSelectDialog dialog(TwoDevices());
  EXPECT_EQ(dialog.windowTitle(), "Korvent Control: Select FTDI USB device to connect");
  QTreeWidget* list = dialog.List();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->headerItem()->text(0), "Serial Number");
  EXPECT_EQ(list->headerItem()->text(1), "Description");
  EXPECT_EQ(list->columnWidth(0), 103);
  EXPECT_EQ(list->columnWidth(1), 204);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "KV000001");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "KORVENT Pod A");
  // A serial number the library could not read leaves its column empty.
  EXPECT_EQ(list->topLevelItem(1)->text(0), "");
  EXPECT_EQ(list->topLevelItem(1)->text(1), "KORVENT Pod B");
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

  ScriptedPrompts prompts;
  prompts.ThenDialog([](QDialog& shown) {
    // focusWidget is null when no child has been given the focus; the key then goes to the dialog
    // itself.
    QTest::keyClick(shown.focusWidget() != nullptr ? shown.focusWidget() : &shown, Qt::Key_Return);
    return shown.result();
  });
  // The call passes Rejected, so the Accepted it returns has to come from the Return key pressed
  // in the handler.
  EXPECT_EQ(prompts.ExecDialog(dialog, QDialog::Rejected, ""), QDialog::Accepted);
  EXPECT_EQ(dialog.getSelected(), 0);
}

TEST(FtdiSelectDialogTest, SelectionFollowsTheOperatorAndSurvivesAClearedSelection) {
  FtdiSelectDialog dialog(TwoDevices());
  dialog.show();
  QTreeWidget* list = dialog.List();
  // Row 0 starts selected, so one step down reaches row 1.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(dialog.getSelected(), 1);
  list->clearSelection();
  EXPECT_EQ(dialog.getSelected(), 1) << "the focused row stands in for a cleared selection";

  // No list at all is accepted as well and gives -1, a value no row can have.
  FtdiSelectDialog empty(std::nullopt);
  EXPECT_EQ(empty.List()->topLevelItemCount(), 0);
  EXPECT_EQ(empty.getSelected(), -1);
}

TEST(FtdiSelectDialogTest, UnattendedAskTakesTheFirstDevice) {
  ScriptedPrompts prompts;  // no handler: the unattended answer
  EXPECT_EQ(FtdiSelectDialog::Ask(nullptr, TwoDevices(), prompts), 0);
  // A dialog answered without a handler is still entered in the history, under its window title.
  ASSERT_EQ(prompts.History().size(), 1u);
  EXPECT_EQ(prompts.History()[0].title, "Korvent Control: Select FTDI USB device to connect");
}

TEST(UsbReConnectFormTest, ButtonsGiveRetryAndIgnoreAndClosingGivesCancel) {
  const struct {
    const char* button;  // nullptr: close box
    UsbReConnectForm::Choice choice;
  } cases[] = {{"Reconnect", UsbReConnectForm::Choice::Retry},
               {"Use without USB connection", UsbReConnectForm::Choice::Ignore},
               {nullptr, UsbReConnectForm::Choice::Cancel}};
  // Each case gets its own prompts object, so no handler or history carries over. The handler may
  // hold c by reference because it runs inside Ask, within the same turn of the loop.
  for (const auto& c : cases) {
    ScriptedPrompts prompts;
    prompts.ThenDialog([&c](QDialog& shown) {
      EXPECT_EQ(shown.windowTitle(), "KORVENT Control USB error");
      EXPECT_NE(shown.findChild<QLabel*>()->text().indexOf("USB connection lost!"), -1);
      if (c.button != nullptr) {
        QTest::mouseClick(ButtonNamed(shown, c.button), Qt::LeftButton);
      } else {
        shown.close();
      }
      return shown.result();
    });
    EXPECT_EQ(UsbReConnectForm::Ask(nullptr, prompts), c.choice) << (c.button ? c.button : "close");
  }
  ScriptedPrompts unattended;
  // The unattended answer is Ignore, the same as the button for use without USB.
  EXPECT_EQ(UsbReConnectForm::Ask(nullptr, unattended), UsbReConnectForm::Choice::Ignore);
}

// A pod on one simulated unit, opened, with the message window shown.
class PodIdDialogTest : public ::testing::Test {
 protected:
  // PodIdDialog::podNumber_ is static, so it starts from 0 here for the tests that check it.
  void SetUp() override {
    pod_.InitializeMx(1, nullptr);
    DebugForm::GetInstance();
    DebugForm::Show();
    PodIdDialog::podNumber_ = 0;
  }
  // The message window is one shared instance; destroying it keeps its text out of the next test.
  void TearDown() override { DebugForm::DestroyInstance(); }

  // Asks the simulated unit itself and not the pod, so a save that changed just the program's own
  // idea of the id would not pass.
  std::uint32_t UnitId() {
    return d2xx_.WithUnit(0, [](SimulatedUnit& unit) { return unit.PodId(); });
  }
  // Types text into a fresh dialog's box, clicks Save and returns the dialog's result.
  int Save(const QString& text) {
    // A new dialog per call reads the id from the unit as it opens, before the entry is typed.
    PodIdDialog dialog(pod_, prompts_);
    dialog.show();
    QTest::keyClicks(dialog.NewIdBox(), text);
    QTest::mouseClick(ButtonNamed(dialog, "Save"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    return dialog.result();
  }

  // d2xx_ is built from clock_, and pod_ from both, so the three are declared in this order and
  // destroyed in reverse. The 5 given to the device is the unit's id before any save.
  VirtualClock clock_;
  SimulatedD2xx d2xx_{clock_, {SimulatedD2xx::DefaultDevice(0, 5)}};
  Pod pod_{nullptr, nullptr, d2xx_, clock_};
  ScriptedPrompts prompts_;
};

TEST_F(PodIdDialogTest, ShowsTheCurrentIdAndSavesAValidEntry) {
  PodIdDialog dialog(pod_, prompts_);
  EXPECT_EQ(dialog.windowTitle(), "Change Pod ID");
  EXPECT_EQ(dialog.CurrentIdLabel()->text(), "5");

  // The leading blank is accepted here, while PodNumberForm refuses one; a blank between digits is
  // refused, as the next test shows.
  EXPECT_EQ(Save(" 42"), QDialog::Accepted);
  EXPECT_EQ(UnitId(), 42u);
  EXPECT_EQ(PodIdDialog::podNumber_, 42u);
  ASSERT_EQ(prompts_.History().size(), 1u);
  EXPECT_EQ(prompts_.History()[0].kind, "information");
  EXPECT_EQ(prompts_.History()[0].title, "Pod id set.");
  EXPECT_EQ(prompts_.History()[0].text, "Pod id set to: 42");
}

TEST_F(PodIdDialogTest, InvalidEntriesAreReportedAndSendNothing) {
  // 4294967296 is one more than 32 bits can hold; the others are negative, not a number, and split
  // by a blank.
  for (const char* text : {"-1", "4294967296", "abc", "4 2"}) {
    prompts_.Clear();
    EXPECT_EQ(Save(text), QDialog::Accepted) << text;
    ASSERT_EQ(prompts_.History().size(), 1u) << text;
    EXPECT_EQ(prompts_.History()[0].kind, "warning");
    EXPECT_EQ(prompts_.History()[0].title, "Error while setting pod id.");
    EXPECT_EQ(prompts_.History()[0].text, "Invalid pod number!");
  }
  EXPECT_EQ(UnitId(), 5u);
  EXPECT_EQ(PodIdDialog::podNumber_, 0u);
  // The unchanged id could also mean a command that the unit refused; a count of 0 shows that none
  // was sent.
  EXPECT_EQ(
      d2xx_.WithUnit(0, [](SimulatedUnit& unit) { return unit.CommandCount(POD_CMD_SET_ID); }), 0);
}

TEST_F(PodIdDialogTest, EmptyBoxClosesWithOkWithoutSending) {
  EXPECT_EQ(Save(""), QDialog::Accepted);
  EXPECT_TRUE(prompts_.History().empty());
  EXPECT_EQ(
      d2xx_.WithUnit(0, [](SimulatedUnit& unit) { return unit.CommandCount(POD_CMD_SET_ID); }), 0);
}

TEST_F(PodIdDialogTest, RefusalIsWrittenToTheMessageWindowAndShown) {
  // The 101 set here has to come back in both texts, the warning and the last line of the message
  // window.
  d2xx_.WithUnit(0, [](SimulatedUnit& unit) { unit.RefuseNextCommands(101, 1); });
  EXPECT_EQ(Save("42"), QDialog::Accepted);
  EXPECT_EQ(UnitId(), 5u);
  ASSERT_EQ(prompts_.History().size(), 1u);
  EXPECT_EQ(prompts_.History()[0].kind, "warning");
  EXPECT_EQ(prompts_.History()[0].title, "Error while setting pod id.");
  EXPECT_EQ(prompts_.History()[0].text, "Error while setting pod id! Error no: 101");
  // The leading line break in the expected text shows that the error was appended on a line of its
  // own.
  EXPECT_TRUE(
      DebugForm::GetInstance()->Text().endsWith("\r\nError while setting pod id! Error no: 101"))
      << DebugForm::GetInstance()->Text().toStdString();
}

TEST_F(PodIdDialogTest, HighIdsReadBackAsNegativeNumbers) {
  EXPECT_EQ(Save("3000000000"), QDialog::Accepted);
  EXPECT_EQ(UnitId(), 3000000000u);
  PodIdDialog reopened(pod_, prompts_);
  // The label shows the id as a signed 32-bit number: 3000000000 - 4294967296 = -1294967296. The
  // unit itself keeps the unsigned value.
  EXPECT_EQ(reopened.CurrentIdLabel()->text(), "-1294967296");
}

TEST_F(PodIdDialogTest, LostLinkWhileSavingIsACriticalUsbErrorAndMarksTheLinkLost) {
  PodIdDialog dialog(pod_, prompts_);
  dialog.show();
  // Unplugged after the dialog has opened, since its constructor already reads the id; the Save
  // helper is not used because it builds its own dialog.
  d2xx_.Unplug(0);
  QTest::keyClicks(dialog.NewIdBox(), "42");
  QTest::mouseClick(ButtonNamed(dialog, "Save"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(prompts_.History().size(), 1u);
  EXPECT_EQ(prompts_.History()[0].title, "Critical USB Error");
  EXPECT_EQ(prompts_.History()[0].text, "FT_IO_ERROR");
  EXPECT_TRUE(pod_.isUsbConnectionLost());
}

TEST_F(PodIdDialogTest, CancelClearsTheBoxAndSendsNothing) {
  PodIdDialog dialog(pod_, prompts_);
  dialog.show();
  QTest::keyClicks(dialog.NewIdBox(), "42");
  QTest::mouseClick(ButtonNamed(dialog, "Cancel"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(dialog.NewIdBox()->text(), "");
  EXPECT_EQ(UnitId(), 5u);
}

TEST_F(PodIdDialogTest, AFailedReadShowsMinusOne) {
  // Drops the answer to the constructor's read, so the label shows -1 in place of an id.
  d2xx_.DropNextReplies(1);
  PodIdDialog dialog(pod_, prompts_);
  EXPECT_EQ(dialog.CurrentIdLabel()->text(), "-1");
}

}  // namespace
