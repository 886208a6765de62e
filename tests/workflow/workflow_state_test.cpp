#include "workflow/workflow_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class WorkflowStateTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines_;
  WorkflowState state_{[this](const std::string& line) { lines_.push_back(line); }};
};

// Every Set advances the epoch (a poll that overlapped it is dropped), but only a real change
// writes its reason.
TEST_F(WorkflowStateTest, EverySetAdvancesTheEpochAndOnlyAChangeIsLogged) {
  EXPECT_EQ(state_.Current(), ApplicationStateChange);
  const std::uint64_t start = state_.Epoch();
  state_.Set(ApplicationStateSet, "the unit accepted the signal");
  state_.Set(ApplicationStateSet, "again");
  state_.AdvanceEpoch();
  EXPECT_EQ(state_.Current(), ApplicationStateSet);
  EXPECT_EQ(state_.Epoch(), start + 3);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "State: change mode -> set mode (the unit accepted the signal)");
}

// A click counts only for the state its buttons were drawn for; a change in between (the
// poller adopting a run) turns it into a line.
TEST_F(WorkflowStateTest, AClickCountsOnlyForTheStateItsButtonsWereDrawnFor) {
  EXPECT_TRUE(state_.ClickMatches("Set", ApplicationStateChange));
  state_.Set(ApplicationStateRun, "the poller adopted a run");
  lines_.clear();
  EXPECT_FALSE(state_.ClickMatches("Set", ApplicationStateChange));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "Set ignored: it was shown for change mode, the program is in run mode");
  EXPECT_TRUE(state_.ClickMatches("Stop", ApplicationStateRun));
}

}  // namespace
