/*
 * Passes a message box and a dialog to prompts that nobody answers and checks what they leave in a
 * stream: one line each, a line break inside the text written as a backslash and an n, and the
 * dialog answered with the 42 given as its default.
 */
#include "ui/operator_prompts.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <sstream>

namespace {

TEST(UnattendedPromptsTest, WritesOneLinePerPromptAndAnswersWithTheDefault) {
  std::ostringstream out;
  UnattendedOperatorPrompts prompts(out);
  prompts.ShowBox(nullptr, OperatorPrompts::BoxKind::Warning, "Cooling down!",
                  "Laser is cooling down!\r\nWait a moment!");
  QDialog dialog;
  dialog.setWindowTitle("KORVENT Control USB error");
  const int answer = prompts.ExecDialog(dialog, 42, "USB connection lost!");
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(out.str(),
            "prompt: warning: Cooling down!: Laser is cooling down!\\nWait a moment!\n"
            "prompt: dialog: KORVENT Control USB error: USB connection lost!\n");
}

}  // namespace
