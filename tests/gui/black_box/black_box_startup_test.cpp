/*
 * Runs the program as a child process and judges it from outside, by its message log, its standard
 * error and its exit code. SetUp lays out a scratch program folder, Run builds the environment and
 * starts the process, and both tests poll the log for the idle line before they act, because a
 * signal or a second copy sent earlier would meet a program still starting up. One test ends the
 * program with SIGTERM, the other starts a rival copy beside it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <filesystem>

#include "gui_test_support.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The real KORVENT binary, copied with its default configuration into a scratch program
// folder, run unattended on the simulated unit.
class BlackBoxStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "program");
    fs::copy_file(KORVENT_BINARY_PATH, dir_ / "program/KORVENT");
    fs::copy_file(KORVENT_DEFAULT_CONFIG, dir_ / "program/KORVENT.kcfg");
    fs::create_directories(dir_ / "runtime");
    // replace clears the group and other bits that the umask may have left; Qt warns on standard
    // error about a runtime folder that is not private to its owner.
    fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }

  void Run(const QStringList& extraEnvironment) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVENT_UNATTENDED", "1");
    env.insert("KORVENT_USB", "simulated");
    env.insert("KORVENT_MESSAGE_LOG", QString::fromStdString((dir_ / "messages.log").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir_ / "runtime").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QString& entry : extraEnvironment) {
      // Splits at the first equals sign, so A=b=c gives the name A and the value b=c. An entry
      // with a name set above replaces that value.
      env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    }
    process_.setProcessEnvironment(env);
    process_.start(QString::fromStdString((dir_ / "program/KORVENT").string()), {});
    ASSERT_TRUE(process_.waitForStarted(10000));
  }

  QString MessageLog() const {
    return QString::fromStdString(ScratchDir::Read(dir_ / "messages.log"));
  }

  // Declared before process_ so that it is destroyed after it: the QProcess destructor kills a
  // child that still runs while the folder is still there.
  ScratchDir dir_;
  QProcess process_;
};

TEST_F(BlackBoxStartupTest, WritesPromptsAndMessagesAndEndsWithZeroOnSigterm) {
  Run({"KORVENT_SIM_POD_ID=7"});
  ASSERT_TRUE(WaitUntil([this] { return MessageLog().contains("POD in idle state"); },
                        std::chrono::seconds(30)))
      << MessageLog().toStdString();
  ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
  ASSERT_TRUE(process_.waitForFinished(15000));
  EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process_.exitCode(), 0);
  const QString err = QString::fromUtf8(process_.readAllStandardError());
  EXPECT_TRUE(
      err.contains("prompt: warning: Error while initializing KORVENT Control Unit.: "
                   "Control Unit cannot be found with the id number: 1\n"))
      << err.toStdString();
  EXPECT_TRUE(MessageLog().contains("Get pod id"));
}

TEST_F(BlackBoxStartupTest, ASecondCopyOfTheSameUserEndsAtOnce) {
  Run({});
  ASSERT_TRUE(WaitUntil([this] { return MessageLog().contains("POD in idle state"); },
                        std::chrono::seconds(30)));
  QProcess second;
  // Reuses the first copy's environment, so both share one runtime folder and one message log.
  second.setProcessEnvironment(process_.processEnvironment());
  second.start(QString::fromStdString((dir_ / "program/KORVENT").string()), {});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(
      QString::fromUtf8(second.readAllStandardError())
          .contains(
              "prompt: warning: Error while checking system!: Another instance already running!"));
  process_.terminate();
  ASSERT_TRUE(process_.waitForFinished(15000));
  EXPECT_EQ(process_.exitCode(), 0);
}

}  // namespace
