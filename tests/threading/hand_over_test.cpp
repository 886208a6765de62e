/*
 * Checks that HandOverAndWait brings back the result or exception of work run on another thread,
 * and that a stop frees its caller with nullopt. The fixture joins a fake UI thread, a post
 * function that queues onto it and a stop source. Where a test must act while the caller is
 * blocked, CallAsync makes the call on its own thread.
 */
#include "threading/hand_over.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "remote/fake_ui_thread.h"

namespace {

constexpr std::chrono::milliseconds WAIT{10000};

class HandOverTest : public ::testing::Test {
 protected:
  std::future<std::optional<int>> CallAsync(std::function<int()> work) {
    return std::async(std::launch::async, [this, work = std::move(work)] {
      return HandOverAndWait<int>(post_, work, stop_.get_token());
    });
  }

  FakeUiThread ui_;
  HandOverPost post_ = [this](std::function<void()> work) { ui_.Post(std::move(work)); };
  std::stop_source stop_;
};

TEST_F(HandOverTest, ReturnsTheResultOfWorkRunOnTheTargetThread) {
  std::thread::id ranOn;
  const std::optional<int> result = HandOverAndWait<int>(
      post_,
      [&] {
        ranOn = std::this_thread::get_id();
        return 42;
      },
      stop_.get_token());
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ranOn, ui_.Id());
}

TEST_F(HandOverTest, RethrowsWhatTheWorkRaised) {
  const auto fail = []() -> int { throw std::runtime_error("no window"); };
  EXPECT_THROW(HandOverAndWait<int>(post_, fail, stop_.get_token()), std::runtime_error);
}

TEST_F(HandOverTest, StopReleasesTheCallerAndTheLateWorkDoesNothing) {
  std::atomic<bool> ran{false};
  ui_.Pause();
  auto call = CallAsync([&] {
    ran = true;
    return 1;
  });
  // Waiting for the queued work puts the stop after the post. An earlier stop would exercise the
  // case where nothing is posted.
  ASSERT_TRUE(ui_.WaitForQueued(1, WAIT));

  stop_.request_stop();
  ASSERT_EQ(call.wait_for(WAIT), std::future_status::ready);
  EXPECT_EQ(call.get(), std::nullopt);

  ui_.Resume();
  // The empty task queues behind the late work, so ran is read after that work had its turn.
  ASSERT_TRUE(ui_.RunAndWait([] {}, WAIT));
  EXPECT_FALSE(ran.load());
}

TEST_F(HandOverTest, StopReleasesTheCallerWhileTheWorkRuns) {
  std::promise<void> workStarted;
  std::promise<void> releaseWork;
  auto call = CallAsync([&] {
    workStarted.set_value();
    releaseWork.get_future().wait();  // like a modal box the operator has not closed yet
    return 1;
  });
  ASSERT_EQ(workStarted.get_future().wait_for(WAIT), std::future_status::ready);

  stop_.request_stop();
  ASSERT_EQ(call.wait_for(WAIT), std::future_status::ready);
  EXPECT_EQ(call.get(), std::nullopt);
  releaseWork.set_value();
  // The work refers to this test's locals, so it must finish before they go out of scope.
  EXPECT_TRUE(ui_.RunAndWait([] {}, WAIT));
}

TEST_F(HandOverTest, PostsNothingOnceStopped) {
  stop_.request_stop();
  bool posted = false;
  const HandOverPost post = [&](std::function<void()>) { posted = true; };
  EXPECT_EQ(HandOverAndWait<int>(
                post, [] { return 1; }, stop_.get_token()),
            std::nullopt);
  EXPECT_FALSE(posted);
}

}  // namespace
