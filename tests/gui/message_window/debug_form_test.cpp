#include "logging/window/debug_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <thread>

#include "gui_test_support.h"
#include "logging/window_logger.h"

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
  DebugForm::AppendText("0123456789");
  EXPECT_EQ(form_->Text(), QStringLiteral("\r\n0123456789"));

  // A line that still fits is appended.
  DebugForm::AppendText(std::string(32767 - 12 - 2, 'y'));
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
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("\ncopied"));
}

}  // namespace
