/*
 * Starts the program through the shared fixture and checks what the operator finds before touching
 * anything.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "form1_fixture.h"

namespace {

using StartupTest = Form1Fixture;

TEST_F(StartupTest, OpensOnTheSimulatedUnitWithoutAPrompt) {
  Form1& form = StartAndShow();
  // The title is streamed only on failure, when the history has a first entry.
  EXPECT_TRUE(prompts_.History().empty()) << prompts_.History().front().title.toStdString();
  EXPECT_TRUE(form.PodIdOk());
  EXPECT_EQ(form.State(), ApplicationStateChange);
  EXPECT_EQ(form.View().buttonSet->text(), QStringLiteral("Set"));
  EXPECT_EQ(form.View().buttonGenerate->text(), QStringLiteral("Start"));
  EXPECT_FALSE(form.View().buttonGenerate->isEnabled());
}

}  // namespace
