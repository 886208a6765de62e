// Form1: window layout, display scaling, menus of the window itself, help and about.

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/form1.h"
#include "config/app_config.h"
#include "ui/about_dialog.h"
#include "ui/channel_panel.h"
#include "ui/document_opener.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"
#include "ui/timing_diagram_view.h"

namespace {

// Recomputes the layouts of a widget tree, the innermost first, so that every size hint above
// them reflects rows and controls shown or hidden just now.
void ActivateLayoutsBottomUp(QWidget* widget) {
  for (QObject* child : widget->children()) {
    if (auto* childWidget = qobject_cast<QWidget*>(child);
        childWidget && !childWidget->isWindow()) {
      ActivateLayoutsBottomUp(childWidget);
    }
  }
  if (QLayout* layout = widget->layout()) {
    layout->invalidate();
    layout->activate();
  }
}

}  // namespace

double Form1::quessDpiScaleX() const {
  return static_cast<double>(view_.groupBoxGenControls->width()) / STD_UNSACLED_BOX_WIDTH;
}

double Form1::quessDpiScaleY() const {
  return static_cast<double>(view_.groupBoxGenControls->height()) / STD_UNSCALED_BOX_HEIGHT;
}

int Form1::dpiScaleWidth(int x, double margin) const {
  if (xDpiScale_ == 0.0) {
    return x;
  }
  return static_cast<int>(std::ceil(x * xDpiScale_ + margin));
}

int Form1::dpiScaleHeight(int y, double margin) const {
  if (yDpiScale_ == 0.0) {
    return y;
  }
  return static_cast<int>(std::ceil(y * yDpiScale_ + margin));
}

void Form1::AdjustFormSize() {
  setUpdatesEnabled(false);
  // Lay the groups out now, not at the next event, so the sizes read below are current.
  ActivateLayoutsBottomUp(view_.panelBackground);
  view_.panelBackground->adjustSize();
  const int groups = view_.tableMainLayoutWidget->height();
  const bool diagramShown = view_.timingDiagram->isVisibleTo(this);
  // The diagram below the groups: as high as its lanes need.
  const int diagram = diagramShown ? view_.timingDiagram->sizeHint().height() : 0;
  const int body = groups + (diagramShown ? diagram + view_.splitterBody->handleWidth() : 0);
  const QSize wanted(view_.tableMainLayoutWidget->width() + dpiScaleWidth(20, 4.0),
                     body + dpiScaleHeight(90, 4.0));
  if (!autoComputedFormSize_ || size() == *autoComputedFormSize_) {
    // Never larger than the screen: the groups then scroll.
    const QSize fitted = wanted.boundedTo(AvailableWindowSize());
    resize(fitted);
    KeepOnScreen();
    if (diagramShown) {
      // The diagram keeps the height its lanes need; what the screen lacks, the groups give up.
      const int shortBy = wanted.height() - fitted.height();
      view_.splitterBody->setSizes({std::max(groups - shortBy, 1), diagram});
    }
    // The size it settled at, so that the next adjustment still counts as automatic.
    autoComputedFormSize_ = size();
  } else {
    autoComputedFormSize_ = wanted;
  }

  const int patternRight = view_.groupBoxPulsePattern->sizeHint().width();
  // The message reaches to the pattern's right edge, and gives way on a narrow screen.
  view_.toolStripStatusMessage->setMaximumWidth(
      std::max(patternRight - view_.toolStripProgressLaserCooling->width(), 10));

  int width = groupBoxAbsMinWidth_;
  if (PulsePattern::GetNumberOfEnabledCameraLaserChannelPairs() == 1) {
    width = view_.groupBoxPulsePattern->sizeHint().width();
  }
  DoAdjustBoxWidth(width, view_.groupBoxGenControls);
  if (view_.groupBoxSpeed->isVisibleTo(this)) {
    DoAdjustBoxWidth(width, view_.groupBoxSpeed);
  }
  DoAdjustBoxWidth(width, view_.groupBoxTrigSync);
  setUpdatesEnabled(true);
}

QSize Form1::AvailableWindowSize() const {
  const QScreen* where = screen();
  if (where == nullptr) {
    return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  }
  // The frame (title bar, borders) is known once the window is on the screen.
  const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
  return where->availableGeometry().size() - frame;
}

void Form1::KeepOnScreen() {
  const QScreen* where = screen();
  if (where == nullptr) {
    return;
  }
  const QRect available = where->availableGeometry();
  const QRect frame = frameGeometry();
  const QPoint topLeft(
      std::clamp(frame.left(), available.left(),
                 std::max(available.left(), available.right() + 1 - frame.width())),
      std::clamp(frame.top(), available.top(),
                 std::max(available.top(), available.bottom() + 1 - frame.height())));
  if (topLeft != frame.topLeft()) {
    move(topLeft);
  }
}

void Form1::DoAdjustBoxWidth(int width, QGroupBox* group) {
  group->setMinimumSize(width, group->minimumHeight());
  group->setMaximumSize(width, group->maximumHeight());
}

void Form1::refreshVisibleControl(QWidget* control) {
  if (control != nullptr && control->isVisible() && control->internalWinId() != 0) {
    control->update();
  }
}

ChannelPanel* Form1::GetChannelPanel(std::uint32_t channelIndex) const {
  return channelIndex < channelPanels_.size() ? channelPanels_[channelIndex] : nullptr;
}

void Form1::ConnectMenus() {
  connect(view_.menuItemFileExit, &QAction::triggered, this, &Form1::menuItemFileExit_Click);
  connect(view_.menuItemShowMessages, &QAction::triggered, this,
          [this] { RunGuarded([this] { menuItemShowMessages_Click(); }); });
  connect(DebugForm::GetInstance(), &DebugForm::closedByOperator, this,
          &Form1::DebugFormClosedByOperator, Qt::UniqueConnection);
  connect(view_.menuItemHelpHelp, &QAction::triggered, this, &Form1::menuItemHelpHelp_Click);
  connect(view_.menuItemHelpZenta, &QAction::triggered, this, &Form1::menuItemHelpZenta_Click);
  connect(view_.menuItemHelpAbout, &QAction::triggered, this, &Form1::menuItemHelpAbout_Click);
  connect(view_.menuItemSetupSettings, &QAction::triggered, this,
          [this] { RunGuarded([this] { menuItemSetupSettings_Click(); }); });
  connect(view_.menuItemShowTimingDiagram, &QAction::triggered, this,
          [this] { RunGuarded([this] { menuItemShowTimingDiagram_Click(); }); });
  connect(view_.menuItemFileExportTimingDiagram, &QAction::triggered, this,
          &Form1::menuItemFileExportTimingDiagram_Click);
  ConnectWorkflow();  // Set, Run/Stop, the remote-mode box, auto-start, File menu
}

void Form1::menuItemShowMessages_Click() {
  // The action has already toggled its check mark.
  const bool show = view_.menuItemShowMessages->isChecked();
  config_.SetShowMessages(show);
  DebugForm::SetVisibility(show);
}

void Form1::DebugFormClosedByOperator() {
  if (!view_.menuItemShowMessages->isChecked()) {
    return;
  }
  view_.menuItemShowMessages->setChecked(false);
  RunGuarded([this] { menuItemShowMessages_Click(); });
}

void Form1::RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    DebugForm::AppendText(std::string("Configuration file error: ") + error.what());
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning,
                     QStringLiteral("Configuration file error"),
                     QStringLiteral("The configuration file could not be read or written, so "
                                    "the change is not stored:\r\n%1\r\n\r\nThe program "
                                    "keeps running.")
                         .arg(ToQString(error.what())));
  }
}

void Form1::menuItemHelpHelp_Click() {
  showDocumentUsingSystemProcessStart(MANUAL_KORVENT_ORVEL);
}

void Form1::menuItemHelpZenta_Click() {
  showDocumentUsingSystemProcessStart(MANUAL_KORVENT_ZENTA);
}

bool Form1::showDocumentUsingSystemProcessStart(std::string_view name) {
  return ::showDocumentUsingSystemProcessStart(std::string(name), services_.programDir, prompts_,
                                               this);
}

void Form1::menuItemHelpAbout_Click() {
  AboutDialog::ShowAbout(this, prompts_);
}
