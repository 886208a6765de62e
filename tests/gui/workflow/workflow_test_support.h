#pragma once

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "controlunit/pod.h"
#include "controlunit/pod_codes.h"
#include "form1_fixture.h"
#include "generator/pulse_generator.h"
#include "support/pattern_builders.h"

// Ends the test process when a step that must not hang does not finish in time: the tests of
// the workflow's hazards block the UI thread on purpose, where a deadlock would otherwise wait
// for the suite's time-out.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit, std::string what) : what_(std::move(what)) {
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
        std::fprintf(stderr, "Watchdog: %s did not finish within the limit (deadlock?)\n",
                     what_.c_str());
        std::fflush(stderr);
        std::_Exit(3);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

// Waits for pred without running the event loop (the UI thread stays blocked, as it would be
// inside a long operation); true when it held within the time-out.
inline bool SpinUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

class WorkflowFixture : public Form1Fixture {
 protected:
  using Form1Fixture::Form1Fixture;

  void SetUp() override {
    Form1Fixture::SetUp();
    messageLog_ = dir_ / "messages.log";
    DebugForm::SetMessageLogFile(messageLog_);
  }
  void TearDown() override {
    Form1Fixture::TearDown();
    DebugForm::SetMessageLogFile({});
  }

  // True when the message window got a line containing text.
  bool MessageLogHas(const std::string& text) const {
    return ScratchDir::Read(messageLog_).find(text) != std::string::npos;
  }

  // Makes the window's pattern one that passes Set in normal and high speed: row 1 of each
  // enabled channel (0 to 3) is 1 µs.
  void UseValidPattern(Form1& form) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      SetChannelDurations(form.CurrentPattern(), c, {1.0, 1.0});
    }
  }

  // Starts and shows the window and waits for its poller.
  Form1& StartReady() {
    Form1& form = StartAndShow();
    EXPECT_TRUE(WaitUntil([&form] { return form.IsPollerAlive(); }));
    return form;
  }

  // Set with a valid pattern; expects set mode.
  void SetValid(Form1& form) {
    UseValidPattern(form);
    form.buttonSet_Click();
    form.WaitForSession();
    ASSERT_EQ(form.State(), ApplicationStateSet);
  }

  // Sends a command straight to the simulated unit, as a person at the unit would.
  void UnitCommand(std::uint8_t command) {
    usb_->WithUnit(0, [this, command](SimulatedUnit& unit) {
      SimulatedUnit::Packet request{PACKET_TYPE_COMMAND, {command, 0, 0, 0, 0}};
      unit.Handle(request, clock_.Now());
      return 0;
    });
  }
  std::uint8_t UnitState() { return usb_->UnitState(); }
  int UnitCommandCount(std::uint8_t command) {
    return usb_->WithUnit(0, [command](SimulatedUnit& unit) { return unit.CommandCount(command); });
  }
  bool UnitGenerating() { return IsGeneratingState(UnitState()); }

  // Waits until a run has ended and the window is back in set mode with Start enabled.
  bool WaitForSetModeAgain(Form1& form) {
    // Shown too, not only reached: a click acts on what its button shows.
    return WaitUntil([&form] {
      return form.State() == ApplicationStateSet && !form.Link().isWorkerAlive() &&
             form.ShownStatus().state == ApplicationStateSet &&
             form.View().buttonGenerate->isEnabled();
    });
  }

  // Answers the next file dialog by choosing path.
  void ThenChooseFile(const std::filesystem::path& path) {
    prompts_.ThenDialog([path](QDialog& dialog) {
      auto& files = static_cast<QFileDialog&>(dialog);
      files.selectFile(QString::fromStdString(path.string()));
      dialog.done(QDialog::Accepted);
      return static_cast<int>(QDialog::Accepted);
    });
  }

  // How many message boxes (not dialogs) were shown.
  int BoxCount() const {
    int n = 0;
    for (const auto& shown : prompts_.History()) {
      n += shown.kind != QStringLiteral("dialog") ? 1 : 0;
    }
    return n;
  }

  std::filesystem::path messageLog_;
};
