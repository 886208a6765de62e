/*
 * Exercises the message window: which lines it takes, how it limits its text, and what reaches the
 * clipboard and the log file. Lines enter through static calls or through a WindowLogger writing
 * to a DebugFormSink, and both end in the one shared DebugForm. Show has to come before a line
 * that is expected in the box, because a hidden window drops it. The fixture creates the shared
 * window before each test and destroys it afterwards.
 */
#include "logging/window/debug_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPushButton>
#include <thread>

#include "gui_test_support.h"
#include "logging/window_logger.h"
#include "support/scratch_dir.h"

namespace {

class DebugFormTest : public ::testing::Test {
 protected:
  void SetUp() override { form_ = DebugForm::GetInstance(); }
  void TearDown() override { DebugForm::DestroyInstance(); }

  DebugForm* form_ = nullptr;
};

TEST_F(DebugFormTest, DropsLinesWhileHiddenAndStartsEachLineOnANewLine) {
  DebugForm::AppendText("lost while hidden");
  DebugForm::Show();
  DebugForm::AppendText("first");
  DebugFormSink sink;
  WindowLogger logger(&sink);
  logger.Append("PulseGenerator", "Write Data-packet");
  EXPECT_EQ(form_->Text(), QStringLiteral("\r\nfirst\r\nPulseGenerator: Write Data-packet"));
}

TEST_F(DebugFormTest, EmptiesTheBoxBeforeALineWouldExceedTheLimit) {
  DebugForm::Show();
  // One line of 32,758 characters plus its line break: 32,760 in the box.
  DebugForm::AppendText(std::string(32758, 'x'));
  ASSERT_EQ(form_->TextLength(), 32760);
  // These 10 characters and their line break need 12, and 32,760 + 12 = 32,772 is above 32,767, so
  // the old text goes first.
  DebugForm::AppendText("0123456789");
  EXPECT_EQ(form_->Text(), QStringLiteral("\r\n0123456789"));

  // A line that still fits is appended.
  DebugForm::AppendText(std::string(32767 - 12 - 2, 'y'));
  // The box held 12, and 32,753 characters plus 2 for the break fill it to exactly 32,767: the
  // limit itself is still allowed.
  EXPECT_EQ(form_->TextLength(), 32767);
}

TEST_F(DebugFormTest, LinesFromAnotherThreadArriveInTheirOrder) {
  DebugForm::Show();
  std::thread writer([] {
    for (int i = 0; i < 50; ++i) {
      DebugForm::AppendText("line " + std::to_string(i));
    }
  });
  writer.join();
  // The writer has finished, but its lines may still be on their way to the window's thread, so
  // the test waits for the last one.
  ASSERT_TRUE(WaitUntil([this] { return form_->Text().endsWith(QStringLiteral("line 49")); }));
  QString expected;
  for (int i = 0; i < 50; ++i) {
    expected += QStringLiteral("\r\nline %1").arg(i);
  }
  EXPECT_EQ(form_->Text(), expected);
}

TEST_F(DebugFormTest, CopiesTheWholeTextToTheClipboard) {
  DebugForm::Show();
  DebugForm::AppendText("copied");
  form_->findChild<QPushButton*>("button1")->click();
  // The box's "\r\n" arrives on the clipboard as a single "\n".
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("\ncopied"));
}

}  // namespace

namespace {

// The kinds of line: the link trace is off unless its box is ticked, every kind can be hidden,
// and the message log file keeps every line whatever the window shows.
TEST_F(DebugFormTest, ShowsTheKindsTickedAndTheLogKeepsEveryLine) {
  ScratchDir dir;
  const auto log = dir / "messages.log";
  DebugForm::SetMessageLogFile(log);
  DebugForm::Show();
  EXPECT_FALSE(form_->KindBox(MessageKind::Trace)->isChecked());
  EXPECT_TRUE(form_->KindBox(MessageKind::Remote)->isChecked());

  DebugFormSink sink;
  WindowLogger link(&sink, MessageKind::Trace);
  // The trace box is still unticked, so this line reaches only the log; ticking the box later does
  // not bring it back.
  link.Append("5A 01 05 00 0A");
  DebugForm::AppendText("State: change mode -> set mode", MessageKind::Workflow);
  form_->KindBox(MessageKind::Trace)->click();  // the operator ticks the trace
  link.Append("Get pod state");
  form_->KindBox(MessageKind::Remote)->click();  // and hides the clients
  DebugForm::AppendText("Remote client 127.0.0.1:5000 connected.", MessageKind::Remote);
  DebugForm::AppendText("Opened good.ksf");

  EXPECT_EQ(form_->Text(),
            QStringLiteral("\r\nState: change mode -> set mode\r\nGet pod state\r\nOpened good.ksf"));
  EXPECT_EQ(ScratchDir::Read(log),
            "5A 01 05 00 0A\nState: change mode -> set mode\nGet pod state\n"
            "Remote client 127.0.0.1:5000 connected.\nOpened good.ksf\n");
  // Log file and shown kinds are put back to the state checked at the start, so later tests are
  // not affected.
  DebugForm::SetMessageLogFile({});
  DebugForm::SetShown(MessageKind::Trace, false);
  DebugForm::SetShown(MessageKind::Remote, true);
}

}  // namespace
