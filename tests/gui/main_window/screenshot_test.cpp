#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <array>
#include <string>

#include "form1_fixture.h"
#include "ui/channel_panel.h"
#include "ui/pulse_row_boxes.h"
#include "ui/timing_diagram_view.h"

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

// The smallest screen of the test platform (gui_test_main adds a 1280 x 720 one).
QScreen* SmallestScreen() {
  QScreen* smallest = nullptr;
  for (QScreen* screen : QGuiApplication::screens()) {
    if (smallest == nullptr ||
        screen->availableGeometry().height() < smallest->availableGeometry().height()) {
      smallest = screen;
    }
  }
  return smallest;
}

// The full configuration, 8 channels of 10 rows with the timing diagram, is taller than a
// laptop's screen: the window stays inside it, and every control can be scrolled to.
TEST_F(ScreenshotTest, TheFullConfigurationFitsASmallScreenWithEveryControlReachable) {
  for (int c = 1; c <= 8; ++c) {
    const std::string key = "key=\"chn" + std::to_string(c);
    EditConfig(key + "_show_pulses\" value=\"2\"", key + "_show_pulses\" value=\"10\"");
    if (c >= 5) {
      EditConfig(key + "_enabled\" value=\"false\"", key + "_enabled\" value=\"true\"");
    }
  }
  config_->SetShowTimingDiagram(true);
  QScreen* laptop = SmallestScreen();
  ASSERT_NE(laptop, nullptr);
  const QRect available = laptop->availableGeometry();
  Form1& form = Start();
  form.setScreen(laptop);
  form.move(available.topLeft() + QPoint(60, 200));
  form.show();
  ASSERT_TRUE(WaitUntil([&form] { return form.isVisible(); }));

  EXPECT_EQ(form.screen(), laptop);
  EXPECT_TRUE(available.contains(form.frameGeometry()))
      << form.frameGeometry().width() << "x" << form.frameGeometry().height() << " on "
      << available.width() << "x" << available.height();
  EXPECT_TRUE(form.rect().contains(form.statusBar()->geometry()));
  const auto& view = form.View();
  // Every lane of the diagram and its time axis show whole.
  EXPECT_GE(view.timingDiagram->height(), view.timingDiagram->sizeHint().height());
  QScrollArea* scroll = view.scrollArea;
  const std::array<QWidget*, 4> controls{view.buttonSet, view.buttonGenerate,
                                         form.GetChannelPanel(0)->TimeControl(0),
                                         form.GetChannelPanel(7)->TimeControl(9)};
  for (QWidget* control : controls) {
    // Scrolled to, the whole control shows in the viewport.
    const QRect inPanel(control->mapTo(scroll->widget(), QPoint(0, 0)), control->size());
    scroll->ensureVisible(inPanel.center().x(), inPanel.center().y(), inPanel.width() / 2 + 1,
                          inPanel.height() / 2 + 1);
    const QRect inViewport(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport))
        << control->objectName().toStdString() << " at " << inViewport.x() << "," << inViewport.y()
        << " in " << scroll->viewport()->width() << "x" << scroll->viewport()->height();
  }
  // The picture shows the pattern rows (scrolled to the last one) above the whole diagram.
  const QByteArray dir = qgetenv("SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    ASSERT_TRUE(form.grab().toImage().save(QString::fromUtf8(dir) + "/main-window-full.png"));
  }
}

}  // namespace
