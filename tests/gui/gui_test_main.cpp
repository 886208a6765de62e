#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

// GUI tests run on the offscreen platform with a QApplication for the whole process.
int main(int argc, char** argv) {
  // Two screens side by side: a full-HD primary and a small laptop screen, for the tests that
  // place the window on the smaller one.
  QTemporaryDir screens;
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen") {
    const QString file = screens.filePath(QStringLiteral("screens.json"));
    QFile json(file);
    if (screens.isValid() && json.open(QIODevice::WriteOnly)) {
      json.write(R"({"screens": [
        {"name": "primary", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96},
        {"name": "laptop", "x": 1920, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96}]})");
      json.close();
      qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).toLocal8Bit());
    } else {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
  }
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
