#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "remote/fake_ui_thread.h"
#include "remote/remote_application.h"
#include "remote/remote_codes.h"
#include "threading/hand_over.h"

// The application side of the remote server for tests: its remote operations run on a fake UI
// thread through the real hand-over helper, follow the state rules of the real ones with scripted
// outcomes, and record what was called and what was written to the message window.
class ScriptedRemoteApplication : public IRemoteApplication {
 public:
  explicit ScriptedRemoteApplication(FakeUiThread& ui) : ui_(ui) {}

  std::atomic<ApplicationState> state{ApplicationStateChange};
  std::atomic<bool> remoteMode{true};

  // Outcomes of the operations (atomic: the test thread sets them while the server runs).
  std::atomic<int> startResult{REMOTE_ERROR_NONE};  // RemoteStart, either direction
  std::atomic<int> setUpResult{REMOTE_ERROR_NONE};  // RemoteChangeState to the Set state
  std::atomic<int> loadResult{0};                   // RemoteLoadFile

  // Makes RemoteLoadFile raise an error with this text.
  void FailLoadWith(std::string error) {
    std::lock_guard lock(mutex_);
    loadError_ = std::move(error);
  }

  ApplicationState GetApplicationState() const override { return state.load(); }

  bool IsRemoteModeEnabled() const override { return remoteMode.load(); }

  // Answered at once from the script, without the UI thread, as the real one is.
  RemoteStatus GetRemoteStatus() const override {
    std::lock_guard lock(mutex_);
    return status_;
  }

  void SetRemoteStatus(const RemoteStatus& status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }

  int RemoteStartWithDelegate(bool start, std::stop_token stop) override {
    return OnUi([this, start] { return RemoteStart(start); }, stop);
  }

  int RemoteChangeStateWithDelegate(AppStateCont requested, std::stop_token stop) override {
    return OnUi([this, requested] { return RemoteChangeState(requested.get_State()); }, stop);
  }

  int RemoteLoadFileWithDelegate(const std::string& path, std::stop_token stop) override {
    return OnUi([this, path] { return RemoteLoadFile(path); }, stop);
  }

  void AppendText(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(text);
    }
    changed_.notify_all();
  }

  // From now on each operation, once it has begun on the UI thread, blocks there until
  // ReleaseOperations(): an application busy in its handler.
  void HoldOperations() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }

  // Lets held operations and later ones run to their end.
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

  // The operations carried out so far, in order, e.g. "RemoteChangeState(1)".
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // The lines written to the message window so far.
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

 private:
  int OnUi(std::function<int()> work, std::stop_token stop) {
    const HandOverPost post = [this](std::function<void()> posted) { ui_.Post(std::move(posted)); };
    auto heldWork = [this, work = std::move(work)] {
      WaitWhileHeld();
      return work();
    };
    return HandOverAndWait<int>(post, std::move(heldWork), stop).value_or(REMOTE_ERROR_FAILURE);
  }

  void WaitWhileHeld() {
    std::unique_lock lock(mutex_);
    if (!held_) {
      return;
    }
    ++blocked_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    --blocked_;
  }

  void Record(std::string call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  int RemoteStart(bool start) {
    Record(std::string("RemoteStart(") + (start ? "true" : "false") + ")");
    const ApplicationState now = state.load();
    if (startResult == REMOTE_ERROR_NONE) {
      if (start && now == ApplicationStateSet) {
        state = ApplicationStateRun;
      } else if (!start && now == ApplicationStateRun) {
        state = ApplicationStateSet;
      }
    }
    return startResult;
  }

  int RemoteChangeState(ApplicationState requested) {
    Record("RemoteChangeState(" + std::to_string(requested) + ")");
    const ApplicationState now = state.load();
    if (requested == ApplicationStateChange && now == ApplicationStateSet) {
      state = ApplicationStateChange;
    } else if (requested == ApplicationStateSet && now == ApplicationStateChange) {
      if (setUpResult != REMOTE_ERROR_NONE) {
        return setUpResult;
      }
      state = ApplicationStateSet;
    }
    return REMOTE_ERROR_NONE;
  }

  int RemoteLoadFile(const std::string& path) {
    Record("RemoteLoadFile(" + path + ")");
    std::string error;
    {
      std::lock_guard lock(mutex_);
      error = loadError_;
    }
    if (!error.empty()) {
      throw std::runtime_error(error);
    }
    return loadResult;
  }

  FakeUiThread& ui_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<std::string> lines_;
  std::string loadError_;
  RemoteStatus status_;
  bool held_ = false;
  int blocked_ = 0;  // operations waiting in WaitWhileHeld
};
