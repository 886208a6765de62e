#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include "form1_fixture.h"

namespace {

using ScreenshotTest = Form1Fixture;

// Renders the main window on the simulated unit with the program's own drawing code. The
// picture goes to SCREENSHOT_DIR when that is set (how docs/main-window.png is made).
TEST_F(ScreenshotTest, MainWindowRendersAtItsComputedSize) {
  Form1& form = StartAndShow();
  ASSERT_TRUE(form.AutoComputedFormSize().has_value());
  EXPECT_EQ(form.size(), *form.AutoComputedFormSize());
  // At the size it computed for itself the window needs no scroll bars.
  QScrollArea* scroll = form.View().scrollArea;
  EXPECT_TRUE(WaitUntil([scroll] {
    return !scroll->horizontalScrollBar()->isVisible() && !scroll->verticalScrollBar()->isVisible();
  }));
  const QImage image = form.grab().toImage();
  EXPECT_EQ(image.size(), form.size() * form.devicePixelRatio());
  const QByteArray dir = qgetenv("SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    ASSERT_TRUE(image.save(QString::fromUtf8(dir) + "/main-window.png"));
  }
}

}  // namespace
