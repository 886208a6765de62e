// Remote mode: the check box, the server's port, KORVENT_REMOTE_MODE, and requests handed to
// the UI thread (including STOP followed at once by START).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <asio.hpp>
#include <cstdlib>
#include <future>

#include "workflow_remote_support.h"

namespace {

using namespace std::chrono_literals;

class RemoteModeTest : public RemoteWorkflowFixture {
 protected:
  void TearDown() override {
    unsetenv("KORVENT_REMOTE_MODE");
    RemoteWorkflowFixture::TearDown();
  }

  std::vector<std::uint8_t> LoadOf(const std::filesystem::path& file) {
    return RemoteClient::LoadRequest(file.string());
  }
};

// A client's STOP sent together with a START: the START waits in Generate for the stopping
// worker, whose end must not wait for the lock that START holds. Both are answered.
TEST_F(RemoteModeTest, StopFollowedAtOnceByStartAreBothAnswered) {
  Form1& form = StartReady();
  RemoteOn(form);
  EXPECT_FALSE(form.View().buttonSet->isEnabled());
  EXPECT_FALSE(form.View().buttonGenerate->isEnabled());
  ASSERT_EQ(Exchange({RemoteClient::StartRequest()}), std::vector<int>{REMOTE_ERROR_NONE});
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  {
    Watchdog watchdog(120s, "remote STOP then START");
    EXPECT_EQ(Exchange({RemoteClient::StopRequest(), RemoteClient::StartRequest()}),
              (std::vector<int>{REMOTE_ERROR_NONE, REMOTE_ERROR_NONE}));
  }
  EXPECT_TRUE(WaitUntil([&form, this] {
    return form.State() == ApplicationStateRun && UnitGenerating() && form.Link().isWorkerAlive();
  }));
  EXPECT_EQ(UnitCommandCount(POD_CMD_ENTER_ACTIVE), 2);

  // Clearing the box closes the port and hands the run to the operator: switching remote mode
  // never starts or stops the unit.
  form.View().checkBoxRemoteMode->setChecked(false);
  form.WaitForSession();
  EXPECT_FALSE(form.IsRemoteModeEnabled());
  EXPECT_EQ(form.State(), ApplicationStateRun);
  EXPECT_TRUE(UnitGenerating());
  EXPECT_TRUE(form.View().buttonGenerate->isEnabled());
  EXPECT_EQ(form.RemotePort(), 0);
  RemoteClient client;
  EXPECT_FALSE(client.Connect("127.0.0.1", port_, 2s).empty());
  // The operator stops and changes; the end of the stopped run arrives later and must not bring
  // set mode back.
  form.buttonGenerate_Click();
  form.WaitForSession();
  ASSERT_TRUE(WaitForSetModeAgain(form));
  form.buttonSet_Click();
  form.WaitForSession();
  EXPECT_FALSE(UnitGenerating());
  ASSERT_TRUE(WaitUntil([&form] { return !form.Link().isWorkerAlive(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(form.State(), ApplicationStateChange);
  EXPECT_TRUE(prompts_.History().empty());
}

TEST_F(RemoteModeTest, LoadSetsUpRefusesAndStartNeedsSetMode) {
  Form1& form = StartReady();
  UseValidPattern(form);
  const auto good = dir_ / "good.ksf";
  ThenChooseFile(good);
  form.menuItemFileSaveAs_Click();
  ASSERT_EQ(form.CurrentFile(), good.string());
  SetChannelDurations(form.CurrentPattern(), 1, {1.0, 10.0});
  form.Generator().SetInternalRepeatFreq(1000.0);
  const auto tooHot = dir_ / "too-hot.ksf";
  ASSERT_TRUE(form.SaveFile(tooHot.string()));
  form.Generator().SetInternalRepeatFreq(1.0);
  RemoteOn(form);

  EXPECT_EQ(Exchange({LoadOf(tooHot), RemoteClient::StartRequest()}),
            (std::vector<int>{REMOTE_ERROR_FREQ, REMOTE_ERROR_STATE}));
  EXPECT_EQ(form.State(), ApplicationStateChange);
  // The window shows change mode (it used to keep set mode's Change and Start).
  EXPECT_EQ(form.View().buttonSet->text(), QStringLiteral("Set"));
  EXPECT_EQ(Exchange({LoadOf(dir_ / "missing.ksf"), RemoteClient::LoadRequest("")}),
            (std::vector<int>{REMOTE_ERROR_FILE_NOT_FOUND, REMOTE_ERROR_FILE_NOT_FOUND}));
  EXPECT_EQ(Exchange({LoadOf(good)}), std::vector<int>{REMOTE_ERROR_NONE});
  EXPECT_EQ(form.State(), ApplicationStateSet);
  EXPECT_EQ(form.View().buttonSet->text(), QStringLiteral("Change"));
  EXPECT_FALSE(form.CurrentFile().has_value());
  EXPECT_EQ(Exchange({RemoteClient::StartRequest(), LoadOf(good), RemoteClient::StopRequest()}),
            (std::vector<int>{REMOTE_ERROR_NONE, REMOTE_ERROR_GENERATING, REMOTE_ERROR_NONE}));
  EXPECT_EQ(BoxCount(), 0);
}

// The unit refuses the worker's Exit Active once: STOP is answered only after the unit has
// stopped (the Exit Active is sent again), and the window stays in set mode. STOP used to be
// answered at once with REMOTE_ERROR_NONE while the unit went on firing and the poller took
// the run back.
TEST_F(RemoteModeTest, StopIsAnsweredOnceTheUnitHasStoppedEvenWhenItRefusedOnce) {
  Form1& form = StartReady();
  RemoteOn(form);
  ASSERT_EQ(Exchange({RemoteClient::StartRequest()}), std::vector<int>{REMOTE_ERROR_NONE});
  ASSERT_TRUE(WaitUntil([this] { return UnitGenerating(); }));
  const int exitsBefore = UnitCommandCount(POD_CMD_EXIT_ACTIVE);
  usb_->WithUnit(0, [](SimulatedUnit& unit) {
    unit.RefuseNextCommands(static_cast<std::uint8_t>(POD_NAK_COOLING), 1);
    return 0;
  });
  EXPECT_EQ(Exchange({RemoteClient::StopRequest()}), std::vector<int>{REMOTE_ERROR_NONE});
  EXPECT_FALSE(UnitGenerating());
  EXPECT_EQ(UnitCommandCount(POD_CMD_EXIT_ACTIVE), exitsBefore + 2);
  ASSERT_TRUE(WaitUntil([&form] { return !form.Link().isWorkerAlive(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(form.State(), ApplicationStateSet);
}

// No box may hold the port: an unknown type is answered while the UI thread is busy (it runs
// no events here), and the message window names the type and who sent it.
TEST_F(RemoteModeTest, UnknownPacketTypeIsAnsweredAtOnceWithoutABox) {
  Form1& form = StartReady();
  RemoteOn(form);
  auto reply = std::async(std::launch::async, [this] {
    RemoteClient client;
    if (!client.Connect("127.0.0.1", port_, 10s).empty() ||
        !client.Send(std::vector<std::uint8_t>{7}, 10s).empty()) {
      return std::make_pair(-1, std::string());
    }
    const RemoteReplyResult result = client.ReadReply(10s);
    return std::make_pair(result.status == RemoteReplyStatus::Received ? result.code : -1,
                          client.LocalEndpoint());
  });
  ASSERT_TRUE(SpinUntil([&reply] { return reply.wait_for(0s) == std::future_status::ready; }));
  const auto [code, peer] = reply.get();
  EXPECT_EQ(code, REMOTE_ERROR_FAILURE);
  QCoreApplication::processEvents();
  EXPECT_EQ(prompts_.Count(QStringLiteral("Unknown packet type")), 0);
  EXPECT_TRUE(MessageLogHas("Remote client " + peer + " connected."));
  EXPECT_TRUE(MessageLogHas("Remote client " + peer +
                            ": Unknown packet type: 7 answered REMOTE_ERROR_FAILURE (1)."));
}

// A port that cannot be opened: the box clears itself, the program is back in change mode,
// and a box says why.
TEST_F(RemoteModeTest, PortInUseClearsTheBoxAndSaysWhy) {
  asio::ip::tcp::acceptor occupant(io_, {asio::ip::tcp::v4(), port_});
  Form1& form = StartReady();
  UseValidPattern(form);
  form.View().checkBoxRemoteMode->setChecked(true);
  form.WaitForSession();
  EXPECT_FALSE(form.View().checkBoxRemoteMode->isChecked());
  EXPECT_FALSE(form.IsRemoteModeEnabled());
  EXPECT_EQ(form.State(), ApplicationStateChange);
  ASSERT_EQ(prompts_.Count(QStringLiteral("Remote Mode")), 1);
  EXPECT_TRUE(prompts_.History().back().text.startsWith(
      QStringLiteral("Cannot listen for remote control on port %1").arg(port_)));
}

TEST_F(RemoteModeTest, CheckingTheBoxInSetModeIsUndone) {
  Form1& form = StartReady();
  SetValid(form);
  form.View().checkBoxRemoteMode->setChecked(true);
  form.WaitForSession();
  EXPECT_FALSE(form.View().checkBoxRemoteMode->isChecked());
  EXPECT_FALSE(form.IsRemoteModeEnabled());
  EXPECT_EQ(form.RemotePort(), 0);
}

TEST_F(RemoteModeTest, EnvironmentSwitchesRemoteModeOnOnceShown) {
  setenv("KORVENT_REMOTE_MODE", "on", 1);
  // The window's start-up pattern is the unit's; store a valid one there.
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  for (std::uint32_t c = 0; c < 4; ++c) {
    SetChannelDurations(pattern, c, {1.0, 1.0});
  }
  PulseGenerator generator(nullptr, 10.0);
  const SignalBuffer buffer = generator.BuildSignalBuffer(pattern);
  usb_->WithUnit(0, [&buffer](SimulatedUnit& unit) {
    unit.SetStoredBuffer(buffer);
    return 0;
  });
  Form1& form = StartReady();
  form.WaitForSession();
  EXPECT_TRUE(form.View().checkBoxRemoteMode->isChecked());
  EXPECT_TRUE(form.IsRemoteModeEnabled());
  EXPECT_EQ(form.State(), ApplicationStateSet);
  EXPECT_EQ(form.RemotePort(), port_);
}

TEST_F(RemoteModeTest, EnvironmentIsIgnoredWhenRemoteManagementIsNotAllowed) {
  setenv("KORVENT_REMOTE_MODE", "on", 1);
  EditConfig("\"remote_management_allowed\" value=\"true\"",
             "\"remote_management_allowed\" value=\"false\"");
  Form1& form = StartReady();
  EXPECT_FALSE(form.IsRemoteModeEnabled());
  EXPECT_EQ(form.State(), ApplicationStateChange);
  EXPECT_TRUE(MessageLogHas("KORVENT_REMOTE_MODE=on ignored"));
}

}  // namespace
