/*
 * Checks what a state holder returns after construction and after a change, and pins two
 * enumerator values.
 */
#include "workflow/application_state.h"

#include <gtest/gtest.h>

TEST(AppStateContTest, HoldsTheStateUntilChanged) {
  AppStateCont holder(ApplicationStateSet);
  EXPECT_EQ(holder.get_State(), ApplicationStateSet);
  holder.set_State(ApplicationStateRun);
  EXPECT_EQ(holder.get_State(), ApplicationStateRun);
  // Renumbering either enumerator fails here; the name-based comparisons above would still pass.
  EXPECT_EQ(static_cast<int>(ApplicationStateChange), 0);
  EXPECT_EQ(static_cast<int>(ApplicationStateRun), 2);
}
