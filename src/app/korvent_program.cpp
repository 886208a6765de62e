#include "app/korvent_program.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "app/form1.h"
#include "config/app_config.h"
#include "config/user_switches.h"
#include "controlunit/clock.h"
#include "controlunit/d2xx_backend.h"
#include "logging/program_paths.h"
#include "logging/window/debug_form.h"
#include "ui/operator_prompts.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

bool EnvironmentFlag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}

// Without a display the program still runs, on the offscreen platform, and says so.
void ChoosePlatform() {
#ifndef _WIN32
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::cerr << "KORVENT: no display found; running on the offscreen platform\n";
  }
#endif
}

// One copy per user: a lock file in the user's runtime folder. A lock left by a crashed copy
// is taken over (QLockFile checks whether its owner still runs).
class InstanceLock {
 public:
  InstanceLock() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
      folder = QDir::tempPath();
    }
    lock_ = std::make_unique<QLockFile>(folder + QStringLiteral("/KORVENT.instance.lock"));
    lock_->setStaleLockTime(0);
  }
  // True when another copy holds the lock.
  bool AnotherInstanceRunning() { return !lock_->tryLock(0); }

 private:
  std::unique_ptr<QLockFile> lock_;
};

#ifndef _WIN32
// SIGTERM and SIGINT close the main window as File ▸ Exit does, without the closing question
// (a generating unit goes on, with a message-window line): the handler only writes a byte
// to a socket that the UI thread watches.
int signalSockets[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalSockets[0], &byte, 1);
}

// Installed before anything else, so a signal that arrives during the start-up waits in the
// socket until the event loop runs and then closes the window.
bool CatchTerminationSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return true;
}

std::unique_ptr<QSocketNotifier> WatchTerminationSignals(Form1& window) {
  if (signalSockets[1] < 0) {
    return nullptr;
  }
  auto notifier = std::make_unique<QSocketNotifier>(signalSockets[1], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
    char byte = 0;
    [[maybe_unused]] const auto got = ::read(signalSockets[1], &byte, 1);
    window.CloseForTerminationSignal();
  });
  return notifier;
}
#endif

// The settings file named on the command line (the desktop entry passes one with %f), or
// nothing. Qt has already taken its own options out of the arguments.
std::optional<QString> SettingsFileArgument() {
  QStringList args = QApplication::arguments();
  args.removeFirst();
  std::optional<QString> file;
  for (const QString& arg : args) {
    if (file) {
      std::cerr << "KORVENT: only the first file is opened; ignored: " << arg.toStdString() << '\n';
    } else {
      file = arg;
    }
  }
  return file;
}

int RunProgram(int argc, char** argv) {
#ifndef _WIN32
  CatchTerminationSignals();
#endif
  ChoosePlatform();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KORVENT"));

  if (const char* messageLog = std::getenv("KORVENT_MESSAGE_LOG"); messageLog && *messageLog) {
    DebugForm::SetMessageLogFile(messageLog);
  }
  std::unique_ptr<OperatorPrompts> prompts;
  if (EnvironmentFlag("KORVENT_UNATTENDED")) {
    prompts = std::make_unique<UnattendedOperatorPrompts>(std::cerr);
  } else {
    prompts = std::make_unique<QtOperatorPrompts>();
  }

  Clock& clock = Clock::Real();
  std::string usbChoice;
  std::unique_ptr<D2xx> usb;
  try {
    usb = CreateD2xxFromEnvironment(clock, &usbChoice);
  } catch (const D2xxBackendError& error) {
    std::cerr << "KORVENT: " << error.what() << '\n';
    return 0;
  }
  InstanceLock instanceLock;
  int exitCode = 0;
  {
    Form1 window(Form1Services{AppConfig::GetAppConfig(), *usb, clock, *prompts, getExeDirectory(),
                               usbChoice,
                               [&instanceLock] { return instanceLock.AnotherInstanceRunning(); },
                               UserSwitches::DefaultFile()});
    if (!window.ExitRequested()) {
#ifndef _WIN32
      const auto signalWatch = WatchTerminationSignals(window);
#endif
      window.show();
      // After the start-up, as if the operator chose the file with File ▸ Open.
      if (const auto file = SettingsFileArgument()) {
        const std::string path = QDir::fromNativeSeparators(*file).toStdString();
        QTimer::singleShot(0, &window, [&window, path] { window.OpenSettingsFile(path); });
      }
      exitCode = QApplication::exec();
    }
  }
  DebugForm::DestroyInstance();
  (void)exitCode;
  return 0;
}

}  // namespace

int RunKorventProgram(int argc, char** argv) {
  try {
    return RunProgram(argc, argv);
  } catch (...) {
    // Whatever escapes the event loop ends the program like a normal end.
    return 0;
  }
}
