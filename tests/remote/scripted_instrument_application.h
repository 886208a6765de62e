#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "remote/instrument_application.h"
#include "remote/instrument_events.h"
#include "remote/instrument_protocol.h"

// The application side of the instrument port for tests: a snapshot and settings the test sets,
// LOAD, STARt and STOP with scripted outcomes that record their calls and can be held on the
// request thread until released, and a real event log. Everything may be set while a server
// runs.
class ScriptedInstrumentApplication : public IInstrumentApplication {
 public:
  // What an operation does: nothing (done), return an error, or throw.
  struct Outcome {
    std::optional<InstrumentError> error;
    std::string throwText;  // non-empty: throws std::runtime_error with it
  };

  InstrumentSnapshot Snapshot() const override {
    std::lock_guard lock(mutex_);
    Looked();
    return snapshot_;
  }

  std::string SettingsFileText() const override {
    std::lock_guard lock(mutex_);
    return settingsText_;
  }

  std::optional<std::string> SettingsHash() const override {
    std::lock_guard lock(mutex_);
    return hash_;
  }

  std::optional<std::string> ChannelLimitsText(int channel) const override {
    std::lock_guard lock(mutex_);
    const auto found = channelLimits_.find(channel);
    if (found == channelLimits_.end()) {
      return std::nullopt;
    }
    return found->second;
  }

  std::optional<InstrumentError> InstrumentLoad(const std::string& path) override {
    return Operate("Load(" + path + ")", loadOutcome_);
  }
  std::optional<InstrumentError> InstrumentStart() override {
    return Operate("Start", startOutcome_);
  }
  std::optional<InstrumentError> InstrumentStop() override { return Operate("Stop", stopOutcome_); }

  InstrumentEventLog& Events() override {
    std::lock_guard lock(mutex_);
    Looked();
    return events_;
  }

  void AppendText(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(text);
    }
    changed_.notify_all();
  }

  // ---- Script ----

  void SetSnapshot(const InstrumentSnapshot& snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = snapshot;
  }

  // Changes the run's word and tells the listeners, as the session does on a change.
  void ChangeState(RunState state) {
    {
      std::lock_guard lock(mutex_);
      snapshot_.state = state;
    }
    events_.NotifyChanged();  // not a look: the server's looks are counted
  }

  void SetSettingsText(std::string text) {
    std::lock_guard lock(mutex_);
    settingsText_ = std::move(text);
  }

  void SetSettingsHash(std::optional<std::string> hash) {
    std::lock_guard lock(mutex_);
    hash_ = std::move(hash);
  }

  void SetChannelLimits(int channel, std::string text) {
    std::lock_guard lock(mutex_);
    channelLimits_[channel] = std::move(text);
  }

  void SetLoadOutcome(Outcome outcome) { SetOutcome(loadOutcome_, std::move(outcome)); }
  void SetStartOutcome(Outcome outcome) { SetOutcome(startOutcome_, std::move(outcome)); }
  void SetStopOutcome(Outcome outcome) { SetOutcome(stopOutcome_, std::move(outcome)); }

  // From now on each operation, once it has begun, blocks until ReleaseOperations().
  void HoldOperations() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }

  void ReleaseOperations() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

  // Waits until an operation is blocked by HoldOperations(); false on time-out.
  bool WaitForHeldOperation(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return blocked_ > 0; });
  }

  // The operations that have returned so far, in order: "Load(path)", "Start", "Stop".
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Waits until count operations have returned; false on time-out.
  bool WaitForCalls(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
  }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // Waits until some message-window line contains part; false on time-out.
  bool WaitForLineContaining(const std::string& part, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const std::string& line : lines_) {
        if (line.find(part) != std::string::npos) {
          return true;
        }
      }
      return false;
    });
  }

  // How often the run was looked at: the snapshot read or the event log taken (a test's own
  // Events() counts too, ChangeState does not). A waiting client that has looked can only learn
  // of a later change through the event log.
  std::uint64_t Looks() const {
    std::lock_guard lock(mutex_);
    return looks_;
  }

  // Waits until the run has been looked at more than `looks` times; false on time-out.
  bool WaitForLooksAbove(std::uint64_t looks, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return looks_ > looks; });
  }

 private:
  void SetOutcome(Outcome& slot, Outcome outcome) {
    std::lock_guard lock(mutex_);
    slot = std::move(outcome);
  }

  // With mutex_ held.
  void Looked() const {
    ++looks_;
    changed_.notify_all();
  }

  std::optional<InstrumentError> Operate(std::string call, const Outcome& slot) {
    std::unique_lock lock(mutex_);
    if (held_) {
      ++blocked_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
      --blocked_;
    }
    const Outcome outcome = slot;
    calls_.push_back(std::move(call));
    changed_.notify_all();
    if (!outcome.throwText.empty()) {
      throw std::runtime_error(outcome.throwText);
    }
    return outcome.error;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  InstrumentSnapshot snapshot_;
  mutable std::uint64_t looks_ = 0;
  std::string settingsText_;
  std::optional<std::string> hash_;
  std::map<int, std::string> channelLimits_;
  Outcome loadOutcome_;
  Outcome startOutcome_;
  Outcome stopOutcome_;
  bool held_ = false;
  int blocked_ = 0;
  std::vector<std::string> calls_;
  std::vector<std::string> lines_;
  InstrumentEventLog events_;
};
