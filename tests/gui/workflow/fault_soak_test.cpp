// Fault soak: the whole window on the simulated unit, driven by a seeded random schedule of
// operator clicks, a person at the unit, a remote client (with garbage and connections cut in
// the middle of a request) and faults on the link. At every checkpoint it checks that the
// window follows the unit within two polls, that every request got exactly one reply, and at
// the end that no thread or descriptor is left behind and that memory stayed flat.
//
// Length: KORVENT_SOAK_SECONDS (default 20); schedule: KORVENT_SOAK_SEED. The long run:
//   KORVENT_SOAK_SECONDS=1800 build/default/bin/test_gui --gtest_filter='FaultSoakTest.*'

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <asio.hpp>
#include <future>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "controlunit/dialogs/usb_re_connect_form.h"
#include "fault_soak_support.h"
#include "workflow_remote_support.h"

namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif
#else
constexpr bool UNDER_ASAN = false;
#endif

// The clock runs this many times faster than real time. Two polls leave about half a second
// of the clock beyond the link's own pauses for the UI thread's redraw and the scheduler; at
// this speed that is 60 ms of real time on a busy machine (AddressSanitizer makes the UI's
// work several times slower).
constexpr double SOAK_SPEEDUP = UNDER_ASAN ? 3.0 : 8.0;
// Resident memory may grow by this much after the warm-up quarter of the run (not checked
// under AddressSanitizer, which keeps freed memory in quarantine).
constexpr long RSS_GROWTH_LIMIT_KB = 48 * 1024;
// Two polls of the clock: a poll is the poller's pause plus its state query, and a query with
// an answer takes at least the link's read pauses. Adopting a run takes one poll to notice it
// and one more exchange to read the unit's settings; a run's end is seen by the generation
// worker, which asks twice per poll.
constexpr std::chrono::milliseconds TWO_POLLS{
    2 * (GenerationSession::POLL_INTERVAL_MS + Pod::READ_POLL_INTERVAL_MS + Pod::READ_SETTLE_MS)};
// The longest exchange: a request whose reply never comes. A fault is used up when its
// request reaches the unit; its exchange (and so its effect on the window) ends this later.
constexpr std::chrono::milliseconds LONGEST_EXCHANGE{
    Pod::READ_POLL_ROUNDS * Pod::READ_POLL_INTERVAL_MS + Pod::READ_SETTLE_MS};
// How far (real time) before a request a state answer still backs its "no error".
constexpr auto STATE_LOOK_BACK = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
    (TWO_POLLS + LONGEST_EXCHANGE) / SOAK_SPEEDUP);
const QString USB_DIALOG_TITLE = QStringLiteral("KORVENT Control USB error");

long EnvNumber(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

class FaultSoakTest : public RemoteWorkflowFixture {
 protected:
  FaultSoakTest() : RemoteWorkflowFixture(SOAK_SPEEDUP) {}

  void SetUp() override {
    RemoteWorkflowFixture::SetUp();
    // Every reconnection dialog is answered with Reconnect: after plugging the cable back in,
    // or now and then first once more while it is still out.
    prompts_.OtherwiseDialog([this](QDialog& dialog) {
      if (dialog.windowTitle() != USB_DIALOG_TITLE) {
        ++counts_["other dialog"];
        return static_cast<int>(QDialog::Rejected);
      }
      ++counts_["reconnect dialog"];
      if (unplugged_ && Chance(3)) {
        ++counts_["reconnect while unplugged"];
        return UsbReConnectForm::RESULT_RETRY;
      }
      usb_->Replug();
      unplugged_ = false;
      return UsbReConnectForm::RESULT_RETRY;
    });
    prompts_.OnBox(
        [this](const ScriptedPrompts::Shown& box) { ++boxes_[box.title.toStdString()]; });
  }

  bool Chance(unsigned oneIn) { return rng_() % oneIn == 0; }
  unsigned Pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  // Lets the schedule's time pass on the clock while the window runs (pacing, not waiting).
  void Pace(int clockMs) {
    const Clock::TimePoint until = clock_.Now() + std::chrono::milliseconds(clockMs);
    WaitUntil([&] { return clock_.Now() >= until; }, 60s);
  }

  // ---- Agreement of window and unit ----

  // True when the window shows the unit's state: run mode with Stop exactly while the unit
  // generates, otherwise set mode (Change, Start) or change mode (Set, no Start); Set and
  // Start are the operator's only outside remote mode. Set and change mode both mean an idle
  // unit. why tells what differs.
  bool Agrees(std::string* why) {
    const Form1& form = *form_;
    const MainWindowView& view = form.View();
    const bool generating = UnitGenerating();
    const bool remote = form.IsRemoteModeEnabled();
    const ApplicationState state = form.State();
    const QString setText = view.buttonSet->text();
    const QString goText = view.buttonGenerate->text();
    const bool setOn = view.buttonSet->isEnabled();
    const bool goOn = view.buttonGenerate->isEnabled();
    bool ok = false;
    if (generating) {
      ok = state == ApplicationStateRun && goText == QStringLiteral("Stop") && !setOn &&
           goOn == !remote;
    } else if (state == ApplicationStateSet) {
      ok = setText == QStringLiteral("Change") && goText == QStringLiteral("Start") &&
           setOn == !remote && goOn == !remote;
    } else if (state == ApplicationStateChange) {
      ok = setText == QStringLiteral("Set") && goText == QStringLiteral("Start") &&
           setOn == !remote && !goOn;
    }
    if (!ok && why != nullptr) {
      std::ostringstream text;
      text << "unit state " << int(UnitState()) << (generating ? " (generating)" : " (idle)")
           << ", window state " << int(state) << (remote ? " remote" : "") << ", buttons '"
           << setText.toStdString() << "'" << (setOn ? "" : " disabled") << " / '"
           << goText.toStdString() << "'" << (goOn ? "" : " disabled") << ", status '"
           << view.toolStripStatusMessage->text().toStdString() << "'";
      *why = text.str();
    }
    return ok;
  }

  // The checkpoint: waits until the schedule's effects have settled (the client's connection
  // done, every armed link fault used up and its exchange over, a lost link recovered and the
  // poller running), then gives the window two polls of the clock to agree with the unit.
  // False after a failure.
  bool Checkpoint() {
    Form1& form = *form_;
    if (!WaitUntil(
            [&] {
              return !usb_->FaultsPending() && !unplugged_ && !form.UsbLossHandlingClaimed() &&
                     form.IsPollerAlive();
            },
            60s)) {
      ADD_FAILURE() << "round " << rounds_ << ": the window did not settle within 60 s: faults "
                    << (usb_->FaultsPending() ? "pending" : "used up") << ", unplugged "
                    << unplugged_ << ", USB loss handling claimed " << form.UsbLossHandlingClaimed()
                    << ", poller alive " << form.IsPollerAlive() << "\n"
                    << MessageLogTail();
      return false;
    }
    Pace(static_cast<int>(LONGEST_EXCHANGE.count()));
    const Clock::TimePoint start = clock_.Now();
    const auto bound = TWO_POLLS;
    WaitUntil([&] { return Agrees(nullptr) || clock_.Now() - start > bound; }, 60s);
    const auto took = clock_.Now() - start;
    std::string why;
    if (Agrees(&why) && took <= bound) {
      slowestAgreement_ = std::max(slowestAgreement_, took);
      ++checks_;
      return true;
    }
    // Late or wrong: how long would it have taken?
    const bool later = WaitUntil([&] { return Agrees(nullptr); }, 10s);
    ADD_FAILURE() << "round " << rounds_ << ": the window did not follow the unit within two "
                  << "polls (" << bound.count() << " ms of the clock): " << why << "; "
                  << (later ? "agreed " +
                                  std::to_string(
                                      std::chrono::duration_cast<std::chrono::milliseconds>(
                                          clock_.Now() - start)
                                          .count()) +
                                  " ms of the clock after the checkpoint"
                            : std::string("still not after 10 s"))
                  << "\n"
                  << MessageLogTail();
    return false;
  }

  std::string MessageLogTail() const {
    const std::string log = ScratchDir::Read(messageLog_);
    std::size_t from = log.size();
    for (int lines = 0; lines < 60 && from > 0; ++lines) {
      from = log.rfind('\n', from - 1);
      if (from == std::string::npos) {
        from = 0;
        break;
      }
    }
    return "message window, last lines:\n" + log.substr(from);
  }

  // ---- The schedule's actions ----

  void ClickButton(QPushButton* button, const std::string& what) {
    if (button->isEnabled()) {
      QTest::mouseClick(button, Qt::LeftButton);
      ++counts_[what];
    }
  }

  void ClickRemoteBox() {
    QCheckBox* box = form_->View().checkBoxRemoteMode;
    if (box->isEnabled()) {
      const bool on = !box->isChecked();
      box->click();
      ++counts_[on ? (box->isChecked() ? "remote on" : "remote on refused") : "remote off"];
    }
  }

  void EditPattern(bool valid) {
    Form1& form = *form_;
    if (form.State() != ApplicationStateChange || form.IsRemoteModeEnabled()) {
      return;
    }
    UseValidPattern(form);
    form.Generator().SetInternalRepeatFreq(validFrequency_);
    if (!valid) {
      SetChannelDurations(form.CurrentPattern(), 1, {1.0, 10.0});
      form.Generator().SetInternalRepeatFreq(1000.0);
    }
    ++counts_[valid ? "edit valid" : "edit too hot"];
  }

  void AtTheUnit() {
    const bool stop = UnitGenerating();
    UnitCommand(stop ? POD_CMD_EXIT_ACTIVE : POD_CMD_ENTER_ACTIVE);
    ++faults_[stop ? "unit stop" : "unit start"];
  }

  void InjectFault() {
    switch (Pick(8)) {
      case 0:
        usb_->DropNextReplies(1 + static_cast<int>(Pick(3)));
        ++faults_["drop"];
        break;
      case 1:
        usb_->CorruptNextReplies(1 + static_cast<int>(Pick(2)));
        ++faults_["corrupt"];
        break;
      case 2:
        // The second part comes within the read's settling time. (A later one would be left
        // in the receive queue for the next exchange, which then fails as well: a second
        // fault the schedule did not arm.)
        usb_->SplitNextReply(std::chrono::milliseconds(Pick(Pod::READ_SETTLE_MS - 50)),
                             1 + Pick(8));
        ++faults_["split"];
        break;
      case 3: {
        std::vector<std::uint8_t> junk(Pick(12));
        for (std::uint8_t& byte : junk) {
          byte = static_cast<std::uint8_t>(rng_());
        }
        usb_->ReplaceNextReply(std::move(junk));
        ++faults_["replace"];
        break;
      }
      case 4:
        usb_->ShortenNextWrites(1);
        ++faults_["short-write"];
        break;
      case 5:
      case 6: {
        const std::uint8_t code = Pick(7) == 6 ? SimulatedUnit::NAK_INVALID_REQUEST : 101;
        usb_->WithUnit(0, [code](SimulatedUnit& unit) {
          unit.RefuseNextCommands(code, 1);
          return 0;
        });
        ++faults_[code == 101 ? "refuse-101" : "refuse-other"];
        break;
      }
      default:
        if (!unplugged_) {
          unplugged_ = true;
          usb_->Unplug();
          ++faults_["unplug"];
        }
        break;
    }
  }

  SoakRequest RandomRequest() {
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2:
        return {SoakRequestKind::Start, RemoteClient::StartRequest()};
      case 3:
      case 4:
        return {SoakRequestKind::Stop, RemoteClient::StopRequest()};
      case 5:
      case 6:
        return {SoakRequestKind::LoadGood, RemoteClient::LoadRequest(goodFile_.string())};
      case 7:
        return {SoakRequestKind::LoadTooHot, RemoteClient::LoadRequest(tooHotFile_.string())};
      case 8:
        return Chance(2) ? SoakRequest{SoakRequestKind::LoadMissing,
                                       RemoteClient::LoadRequest((dir_ / "missing.ksf").string())}
                         : SoakRequest{SoakRequestKind::LoadEmpty, RemoteClient::LoadRequest("")};
      default: {
        static constexpr std::uint8_t JUNK[] = {0, 3, 7, 0x47, 0x7F, 0xFF};
        return {SoakRequestKind::Garbage, {JUNK[Pick(sizeof JUNK)]}};
      }
    }
  }

  SoakConnectionPlan RandomPlan() {
    SoakConnectionPlan plan;
    if (Chance(8)) {
      // A web client that found the port: every byte is an unknown packet type.
      for (const char c : std::string("GET / HTTP/1.0\r\n\r\n")) {
        plan.requests.push_back({SoakRequestKind::Garbage, {static_cast<std::uint8_t>(c)}});
      }
    }
    const unsigned count = 1 + Pick(4);
    for (unsigned i = 0; i < count; ++i) {
      plan.requests.push_back(RandomRequest());
    }
    plan.pipelined = Chance(3);
    const unsigned end = Pick(10);
    plan.end =
        end < 7 ? SoakConnectionEnd::Clean
                : (end < 9 ? SoakConnectionEnd::CutMidRequest : SoakConnectionEnd::CutBeforeReply);
    if (plan.end == SoakConnectionEnd::CutMidRequest) {
      std::vector<std::uint8_t> whole =
          Chance(2) ? RemoteClient::LoadRequest(goodFile_.string())
                    : (Chance(2) ? RemoteClient::StartRequest() : RemoteClient::StopRequest());
      whole.resize(1 + Pick(static_cast<unsigned>(whole.size() - 1)));
      plan.cutBytes = std::move(whole);
    }
    return plan;
  }

  void StartConnection() {
    const SoakConnectionPlan plan = RandomPlan();
    ++counts_[plan.end == SoakConnectionEnd::Clean ? "connection" : "connection cut"];
    client_ = std::async(std::launch::async,
                         [port = port_, plan] { return RunSoakConnection(port, plan, 60s); });
  }

  // Waits for the client's connection and books its replies; false when it hung.
  bool FinishConnection() {
    if (!client_.valid()) {
      return true;
    }
    if (!WaitUntil([&] { return client_.wait_for(0s) == std::future_status::ready; }, 180s)) {
      ADD_FAILURE() << "round " << rounds_ << ": the remote client's connection hung\n"
                    << MessageLogTail();
      return false;
    }
    const SoakConnectionOutcome outcome = client_.get();
    owed_ += outcome.owed;
    replies_ += outcome.replies;
    lost_ += outcome.lost;
    duplicates_ += outcome.duplicates;
    garbage_ += outcome.garbage;
    for (const std::string& problem : outcome.problems) {
      ADD_FAILURE() << "round " << rounds_ << ": remote: " << problem;
    }
    return outcome.problems.empty() && AnswersFollowTheUnit(outcome);
  }

  // A STOP answered "no error" means that the unit acknowledged Exit Active or reported a state
  // other than generating; a START so answered, that it acknowledged Enter Active or reported
  // generating. An acknowledgement must come while the request is handled; a state answer may
  // also come up to two polls before it: the server answers a STOP outside run mode and a START
  // in run mode ("nothing to do") from the window's state, which the poller or the worker took
  // from the unit.
  bool AnswersFollowTheUnit(const SoakConnectionOutcome& outcome) {
    bool ok = true;
    for (const SoakConnectionOutcome::AnsweredNone& answer : outcome.answeredNone) {
      const bool stop = answer.kind == SoakRequestKind::Stop;
      const auto acknowledged = [](std::uint8_t code) { return code == POD_ACK; };
      const auto stateFits = [stop](std::uint8_t code) { return IsGeneratingState(code) != stop; };
      const bool told = faultLink_->HeardBetween(stop ? POD_CMD_EXIT_ACTIVE : POD_CMD_ENTER_ACTIVE,
                                                 acknowledged, answer.sent, answer.answered) ||
                        faultLink_->HeardBetween(POD_CMD_GET_STATE, stateFits,
                                                 answer.sent - STATE_LOOK_BACK, answer.answered);
      ++counts_[stop ? "STOP answered 0" : "START answered 0"];
      if (!told) {
        ok = false;
        ADD_FAILURE() << "round " << rounds_ << ": " << (stop ? "STOP" : "START")
                      << " was answered REMOTE_ERROR_NONE, but the unit did not "
                      << (stop ? "acknowledge Exit Active or report idle"
                               : "acknowledge Enter Active or report generating")
                      << " meanwhile\n"
                      << MessageLogTail();
      }
    }
    faultLink_->ForgetHeardBefore(std::chrono::steady_clock::now() - 60s);
    return ok;
  }

  void Act() {
    Form1& form = *form_;
    const bool remote = form.IsRemoteModeEnabled();
    const unsigned roll = Pick(20);
    if (roll < 6) {
      InjectFault();
    } else if (roll < 8) {
      AtTheUnit();
    } else if (remote) {
      if (client_.valid()) {
        return;  // one connection at a time; the others would wait in the backlog
      }
      if (roll < 19) {
        StartConnection();
      } else {
        ClickRemoteBox();  // off
      }
    } else if (roll < 11) {
      ClickButton(form.View().buttonSet, form.State() == ApplicationStateSet ? "Change" : "Set");
    } else if (roll < 14) {
      ClickButton(form.View().buttonGenerate,
                  form.State() == ApplicationStateRun ? "Stop" : "Start");
    } else if (roll < 16) {
      EditPattern(!Chance(4));
    } else if (form.State() == ApplicationStateChange) {
      EditPattern(!Chance(6));
      ClickRemoteBox();  // on
    }
  }

  // A short life of a window: shown, remote mode on and off, one connection, closed. What it
  // starts once per process (Qt's own threads) is then part of the baseline.
  void WarmUp() {
    Form1& form = StartReadyOnFaultLink();
    UseValidPattern(form);
    form.View().checkBoxRemoteMode->click();
    form.WaitForSession();
    ASSERT_TRUE(form.IsRemoteModeEnabled());
    SoakConnectionPlan plan;
    plan.requests = {{SoakRequestKind::Start, RemoteClient::StartRequest()},
                     {SoakRequestKind::Stop, RemoteClient::StopRequest()}};
    client_ = std::async(std::launch::async,
                         [port = port_, plan] { return RunSoakConnection(port, plan, 60s); });
    ASSERT_TRUE(FinishConnection());
    form.View().checkBoxRemoteMode->click();
    form.WaitForSession();
    form.close();
    form_.reset();
    DebugForm::DestroyInstance();
    PulsePattern::ResetChannelTables();
  }

  std::mt19937_64 rng_;
  bool unplugged_ = false;
  std::filesystem::path goodFile_;
  std::filesystem::path tooHotFile_;
  double validFrequency_ = 1.0;
  std::future<SoakConnectionOutcome> client_;
  int rounds_ = 0;
  int checks_ = 0;
  long owed_ = 0;
  long replies_ = 0;
  long lost_ = 0;
  long duplicates_ = 0;
  long garbage_ = 0;
  Clock::Duration slowestAgreement_{};
  std::map<std::string, int> faults_;
  std::map<std::string, int> counts_;
  std::map<std::string, int> boxes_;
};

std::string Joined(const std::map<std::string, int>& counts) {
  std::string out;
  for (const auto& [name, count] : counts) {
    out += (out.empty() ? "" : " ") + name + "=" + std::to_string(count);
  }
  return out;
}

TEST_F(FaultSoakTest, WindowFollowsTheUnitAndAnswersEveryRequestUnderFaults) {
  const long seconds = std::max(1L, EnvNumber("KORVENT_SOAK_SECONDS", 20));
  const auto seed = static_cast<std::uint64_t>(EnvNumber("KORVENT_SOAK_SEED", 1));
  rng_.seed(seed);

  const ProcessFigures beforeWarmUp = ProcessFigures::Now();
  WarmUp();
  if (HasFatalFailure()) {
    return;
  }
  WaitUntil(
      [&] {
        const ProcessFigures now = ProcessFigures::Now();
        return now.threads <= beforeWarmUp.threads && now.fds <= beforeWarmUp.fds;
      },
      5s);
  const ProcessFigures baseline = ProcessFigures::Now();

  Form1& form = StartReadyOnFaultLink();
  UseValidPattern(form);
  validFrequency_ = form.Generator().GetInternalRepeatFrequency();
  goodFile_ = dir_ / "good.ksf";
  ASSERT_TRUE(form.SaveFile(goodFile_.string()));
  SetChannelDurations(form.CurrentPattern(), 1, {1.0, 10.0});
  form.Generator().SetInternalRepeatFreq(1000.0);
  tooHotFile_ = dir_ / "too-hot.ksf";
  ASSERT_TRUE(form.SaveFile(tooHotFile_.string()));
  EditPattern(true);

  const auto realStart = std::chrono::steady_clock::now();
  const auto realEnd = realStart + std::chrono::seconds(seconds);
  long warmRss = 0;
  long maxRss = 0;
  long maxGrowth = 0;
  while (std::chrono::steady_clock::now() < realEnd) {
    ++rounds_;
    const unsigned actions = 1 + Pick(4);
    for (unsigned i = 0; i < actions; ++i) {
      Act();
      Pace(static_cast<int>(Pick(1000)));
    }
    ASSERT_TRUE(FinishConnection());
    ASSERT_TRUE(Checkpoint());
    prompts_.Clear();  // counted by title in boxes_; the history would only grow

    const long rss = ProcessFigures::Now().rssKb;
    maxRss = std::max(maxRss, rss);
    if (warmRss == 0 && rounds_ >= 3 &&
        std::chrono::steady_clock::now() - realStart >= std::chrono::seconds(seconds) / 4) {
      warmRss = rss;
    }
    if (warmRss != 0) {
      maxGrowth = std::max(maxGrowth, rss - warmRss);
    }
  }

  // File ▸ Exit, as the operator ends the day.
  form.close();
  form_.reset();
  DebugForm::DestroyInstance();
  const bool settled = WaitUntil(
      [&] {
        const ProcessFigures now = ProcessFigures::Now();
        return now.threads <= baseline.threads && now.fds <= baseline.fds;
      },
      30s);
  const ProcessFigures after = ProcessFigures::Now();
  EXPECT_TRUE(settled) << "threads " << baseline.threads << " -> " << after.threads << ", fds "
                       << baseline.fds << " -> " << after.fds
                       << "; threads now: " << ProcessFigures::ThreadNames();
  EXPECT_EQ(lost_, 0);
  EXPECT_EQ(duplicates_, 0);
  EXPECT_EQ(replies_, owed_);
  EXPECT_GT(checks_, 0);
  if (!UNDER_ASAN && warmRss != 0) {
    EXPECT_LE(maxGrowth, RSS_GROWTH_LIMIT_KB) << "resident memory grew after the warm-up";
  }

  std::cout << "Fault soak: seed " << seed << ", " << seconds << " s, " << rounds_ << " rounds, "
            << checks_ << " state checks (slowest agreement "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowestAgreement_).count()
            << " ms of the clock, bound " << TWO_POLLS.count() << "); faults: " << Joined(faults_)
            << "; actions: " << Joined(counts_) << "; requests " << owed_ << " (garbage "
            << garbage_ << "), replies " << replies_ << ", lost " << lost_ << ", duplicates "
            << duplicates_ << "; boxes: " << Joined(boxes_) << "; RSS warm " << warmRss / 1024
            << " MB, max " << maxRss / 1024 << " MB, growth after warm-up " << maxGrowth / 1024
            << " MB; threads " << baseline.threads << " -> " << after.threads << ", fds "
            << baseline.fds << " -> " << after.fds << "\n";
}

}  // namespace
