/*
 * Creates the main window's menus, setting groups, timing diagram pane and status bar, and returns
 * pointers to them in one struct. Each region has a builder that takes the struct by reference,
 * creates its widgets, gives them object names and starting values, and stores the pointers. The
 * stacking widget has to exist before the group builders run, because it is their parent; the
 * groups are then added to its layout from top to bottom. Qt's parent links own the widgets, so
 * the pointers hold only while the window lives. No signals are connected here.
 */
#include "ui/main_window_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/clamping_spin_box.h"
#include "ui/program_icon.h"
#include "ui/timing_diagram_view.h"
#include "ui/unit_state_panel.h"

namespace {

// The menu owns the new action. The name is copied into a QString, so the pointer need not outlive
// the call. Without a shortcut argument the key sequence is empty and none is set.
QAction* AddItem(QMenu* menu, const char* name, const QString& text,
                 const QKeySequence& shortcut = QKeySequence()) {
  auto* action = menu->addAction(text);
  action->setObjectName(QLatin1String(name));
  if (!shortcut.isEmpty()) {
    action->setShortcut(shortcut);
  }
  return action;
}

// Returns the same pointer with its own type, so a widget can be created, named and stored in one
// expression. Ownership does not change.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

void BuildMenus(QMainWindow& window, MainWindowView& v) {
  QMenuBar* bar = window.menuBar();
  bar->setObjectName("mainMenu1");

  v.menuFile = Named(bar->addMenu(QStringLiteral("&File")), "menuFile");
  v.menuItemFileNew = AddItem(v.menuFile, "menuItemFileNew", QStringLiteral("&New"));
  v.menuItemFileOpen = AddItem(v.menuFile, "menuItemFileOpen", QStringLiteral("&Open"));
  v.menuFile->addSeparator();
  v.menuItemFileSave = AddItem(v.menuFile, "menuItemFileSave", QStringLiteral("&Save"),
                               QKeySequence(Qt::CTRL | Qt::Key_S));
  v.menuItemFileSaveAs = AddItem(v.menuFile, "menuItemFileSaveAs", QStringLiteral("Save &As"));
  v.menuItemFileExportTimingDiagram = AddItem(v.menuFile, "menuItemFileExportTimingDiagram",
                                              QStringLiteral("Export &Timing Diagram..."));
  v.menuFile->addSeparator();
  v.menuItemFileExit = AddItem(v.menuFile, "menuItemFileExit", QStringLiteral("E&xit"),
                               QKeySequence(Qt::ALT | Qt::Key_F4));

  v.menuSetup = Named(bar->addMenu(QStringLiteral("&Setup")), "menuSetup");
  v.menuItemSetupSettings =
      AddItem(v.menuSetup, "menuItemSetupSettings", QStringLiteral("Settings"));
  v.menuItemSetNumberOfRows =
      AddItem(v.menuSetup, "menuItemSetNumberOfRows", QStringLiteral("Pulse pattern"));
  v.menuItemAutoStartAfterCooling =
      AddItem(v.menuSetup, "menuItemAutoStartAfterCooling",
              QStringLiteral("Auto-start after cooling"), QKeySequence(Qt::CTRL | Qt::Key_A));
  v.menuItemAutoStartAfterCooling->setCheckable(true);
  v.menuItemAutoStartAfterCooling->setVisible(false);
  // A disabled action ignores its shortcut, so Ctrl+A does nothing until the item is enabled;
  // making it visible is not enough.
  v.menuItemAutoStartAfterCooling->setEnabled(false);
  v.menuSetup->addSeparator();
  v.menuItemShowMessages =
      AddItem(v.menuSetup, "menuItemShowMessages", QStringLiteral("Show &Messages"),
              QKeySequence(Qt::CTRL | Qt::Key_M));
  v.menuItemShowMessages->setCheckable(true);
  // Code that connects to toggled later gets no signal for this starting state and has to read
  // isChecked() itself.
  v.menuItemShowMessages->setChecked(true);
  v.menuItemShowMultipliers =
      AddItem(v.menuSetup, "menuItemShowMultipliers",
              QStringLiteral("Show row duration multi&pliers"), QKeySequence(Qt::CTRL | Qt::Key_P));
  v.menuItemShowMultipliers->setCheckable(true);
  v.menuItemShowMultipliers->setVisible(false);
  v.menuItemShowMultipliers->setEnabled(false);
  v.menuItemShowTimingDiagram =
      AddItem(v.menuSetup, "menuItemShowTimingDiagram", QStringLiteral("Show &Timing Diagram"),
              QKeySequence(Qt::CTRL | Qt::Key_T));
  v.menuItemShowTimingDiagram->setCheckable(true);
  v.menuItemShowTimingDiagram->setChecked(true);

  v.menuTrigSync = Named(bar->addMenu(QStringLiteral("Trig/Sync")), "menuTrigSync");
  v.menuItemIntSyncNoTrig =
      AddItem(v.menuTrigSync, "menuItemIntSyncNoTrig",
              QStringLiteral("Internal synchronization, no external trigger (KORVENT = master)"),
              QKeySequence(Qt::CTRL | Qt::Key_1));
  v.menuItemIntSyncExtTrig =
      AddItem(v.menuTrigSync, "menuItemIntSyncExtTrig",
              QStringLiteral("Internal synchronization, external trigger (KORVENT = master)"),
              QKeySequence(Qt::CTRL | Qt::Key_2));
  v.menuItemExtSync = AddItem(v.menuTrigSync, "menuItemExtSync",
                              QStringLiteral("External synchronization (KORVENT = slave)"),
                              QKeySequence(Qt::CTRL | Qt::Key_3));
  // These items share no QActionGroup and none starts checked. Checking one leaves the others as
  // they were, so code that wants a single marked mode has to clear the other marks itself.
  for (QAction* item : {v.menuItemIntSyncNoTrig, v.menuItemIntSyncExtTrig, v.menuItemExtSync}) {
    item->setCheckable(true);
  }

  v.menuHelp = Named(bar->addMenu(QStringLiteral("&Help")), "menuHelp");
  v.menuItemHelpHelp = AddItem(v.menuHelp, "menuItemHelpHelp",
                               QStringLiteral("KORVENT Orvel Manual"), QKeySequence(Qt::Key_F1));
  v.menuItemHelpZenta = AddItem(v.menuHelp, "menuItemHelpZenta",
                                QStringLiteral("KORVENT Zenta Manual"), QKeySequence(Qt::Key_F2));
  v.menuHelp->addSeparator();
  v.menuItemHelpAbout = AddItem(v.menuHelp, "menuItemHelpAbout", QStringLiteral("&About"));
}

// The font is a copy of the button's own with only the size changed, so the family still follows
// the style. The size is fixed, so a longer caption is cut and does not widen the button.
QPushButton* BigButton(const char* name, const QString& text, QWidget* parent) {
  auto* button = Named(new QPushButton(text, parent), name);
  button->setFixedSize(100, 34);
  QFont font = button->font();
  font.setPointSizeF(13.75);
  button->setFont(font);
  return button;
}

void BuildGenerateControls(MainWindowView& v, QWidget* parent) {
  v.groupBoxGenControls =
      Named(new QGroupBox(QStringLiteral("Generate Controls"), parent), "groupBoxGenControls");
  // Equal minimum and maximum widths pin the group at 240 pixels, while its height may go from 84
  // to 200. Two 100 pixel buttons and the 6 pixel side margins take 212 of the width, leaving 28
  // for spacing and frame.
  v.groupBoxGenControls->setMinimumSize(240, 84);
  v.groupBoxGenControls->setMaximumSize(240, 200);
  v.groupBoxGenControls->resize(240, 84);
  auto* layout = new QVBoxLayout(v.groupBoxGenControls);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(2);
  auto* buttons = new QHBoxLayout();
  v.buttonSet = BigButton("buttonSet", QStringLiteral("Set"), v.groupBoxGenControls);
  v.buttonGenerate = BigButton("buttonGenerate", QStringLiteral("Run"), v.groupBoxGenControls);
  buttons->addWidget(v.buttonSet);
  buttons->addWidget(v.buttonGenerate);
  buttons->addStretch();
  layout->addLayout(buttons);
  v.checkBoxRemoteMode = Named(new QCheckBox(QStringLiteral("Remote Mode"), v.groupBoxGenControls),
                               "checkBoxRemoteMode");
  // A hidden widget takes no room in the layout, so no gap shows below the buttons. To be usable
  // the box has to be both shown and enabled.
  v.checkBoxRemoteMode->setVisible(false);
  v.checkBoxRemoteMode->setEnabled(false);
  layout->addWidget(v.checkBoxRemoteMode);
  layout->addStretch();
}

// Qt makes radio buttons with the same parent exclude each other, so the group box itself keeps
// one speed selected and no QButtonGroup is needed. Without the initial check on Normal, neither
// would be on.
void BuildSpeedMode(MainWindowView& v, QWidget* parent) {
  v.groupBoxSpeed = Named(new QGroupBox(QStringLiteral("Speed Mode"), parent), "groupBoxSpeed");
  v.groupBoxSpeed->setFixedSize(240, 65);
  auto* layout = new QHBoxLayout(v.groupBoxSpeed);
  v.radioButtonSpeedNormal =
      Named(new QRadioButton(QStringLiteral("Normal"), v.groupBoxSpeed), "radioButtonSpeedNormal");
  v.radioButtonSpeedHigh =
      Named(new QRadioButton(QStringLiteral("High"), v.groupBoxSpeed), "radioButtonSpeedHigh");
  v.radioButtonSpeedNormal->setChecked(true);
  layout->addWidget(v.radioButtonSpeedNormal);
  layout->addWidget(v.radioButtonSpeedHigh);
}

// A box at least as wide as its largest value needs to be shown whole.
QSpinBox* WholeNumberBox(const char* name, int min, int max, int value, QWidget* parent) {
  auto* box = new ClampingSpinBox(parent);
  Named<QSpinBox>(box, name);
  // The range comes before the value, because a spin box starts with 0 to 99 and would cut a value
  // such as 1000 to 99.
  box->setRange(min, max);
  box->setValue(value);
  box->setAlignment(Qt::AlignRight);
  box->setMinimumWidth(box->WidthForMaximum());
  return box;
}

// The precision is set before the range because Qt rounds the bounds to the decimals in force:
// with one decimal, a minimum of 0.01 would become 0. The range precedes the value so that the
// default maximum of 99.99 does not clamp it. The width is measured last, when range and precision
// are final.
QDoubleSpinBox* DecimalBox(const char* name, double min, double max, double value,
                           QWidget* parent) {
  auto* box = new ClampingDoubleSpinBox(parent);
  Named<QDoubleSpinBox>(box, name);
  box->setDecimals(2);
  box->setSingleStep(0.01);
  box->setRange(min, max);
  box->setValue(value);
  box->setAlignment(Qt::AlignRight);
  box->setMinimumWidth(box->WidthForMaximum());
  return box;
}

// Puts two radio buttons in a panel of their own. Exclusion works among buttons with the same
// parent, so the panel keeps this pair independent of other pairs; with one shared parent,
// choosing an edge would clear the repeat choice. The buttons come back through the pointer
// references and the panel as the result. Neither button is checked yet, so the caller picks the
// default.
QWidget* OptionPair(QWidget* parent, const char* panelName, QRadioButton*& first,
                    const char* firstName, const QString& firstText, QRadioButton*& second,
                    const char* secondName, const QString& secondText) {
  auto* panel = Named(new QWidget(parent), panelName);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  first = Named(new QRadioButton(firstText, panel), firstName);
  second = Named(new QRadioButton(secondText, panel), secondName);
  layout->addWidget(first);
  layout->addWidget(second);
  return panel;
}

void BuildTrigSync(MainWindowView& v, QWidget* parent) {
  v.groupBoxTrigSync =
      Named(new QGroupBox(QStringLiteral("Trig/Sync Settings"), parent), "groupBoxTrigSync");
  v.groupBoxTrigSync->setMinimumWidth(240);
  v.groupBoxTrigSync->setMaximumSize(240, 640);
  auto* outer = new QVBoxLayout(v.groupBoxTrigSync);
  outer->setContentsMargins(4, 4, 4, 4);
  v.tableLayoutTrigSyncWidget = Named(new QWidget(v.groupBoxTrigSync), "tableLayoutTrigSync");
  v.tableLayoutTrigSyncWidget->setFixedWidth(230);
  outer->addWidget(v.tableLayoutTrigSyncWidget);
  auto* table = new QGridLayout(v.tableLayoutTrigSyncWidget);
  v.tableLayoutTrigSync = table;
  table->setContentsMargins(0, 0, 0, 0);
  table->setVerticalSpacing(0);
  // The stretches add up to 10000, so they read as 53.65% and 46.35%: about 123 and 107 of the 230
  // pixels, before spacing. A box with a larger minimum width can still widen its column.
  table->setColumnStretch(0, 5365);
  table->setColumnStretch(1, 4635);
  QWidget* host = v.tableLayoutTrigSyncWidget;

  v.labelSelectedTrigger =
      Named(new QLabel(QStringLiteral("TRIGGER option"), host), "labelSelectedTrigger");
  QFont bold = v.labelSelectedTrigger->font();
  bold.setBold(true);
  v.labelSelectedTrigger->setFont(bold);
  table->addWidget(v.labelSelectedTrigger, 0, 0, 1, 2);
  v.panelEdgeOptions =
      OptionPair(host, "panelEdgeOptions", v.radioButtonEdgeRising, "radioButtonEdgeRising",
                 QStringLiteral("Rising edge"), v.radioButtonEdgeFalling, "radioButtonEdgeFalling",
                 QStringLiteral("Falling edge"));
  v.radioButtonEdgeRising->setChecked(true);
  table->addWidget(v.panelEdgeOptions, 1, 0, 1, 2);
  v.panelRepeatOptions =
      OptionPair(host, "panelRepeatOptions", v.radioButtonRepeatContinuous,
                 "radioButtonRepeatContinuous", QStringLiteral("Continuous"),
                 v.radioButtonStopAfter, "radioButtonStopAfter", QStringLiteral("Stop after"));
  v.radioButtonStopAfter->setChecked(true);
  table->addWidget(v.panelRepeatOptions, 2, 0, 1, 2);

  v.numericUpDownTriggerDelayUs =
      DecimalBox("numericUpDownTriggerDelayUs", 0.0, 1000000.0, 0.0, host);
  v.numericUpDownInternalFrequencyHz =
      WholeNumberBox("numericUpDownInternalFrequencyHz", 1, 1000000, 1, host);
  v.numericUpDownHighSpeedFreqHz =
      WholeNumberBox("numericUpDownHighSpeedFreqHz", 1, 1000000, 1000, host);
  v.numericUpDownStopAfter = WholeNumberBox("numericUpDownStopAfter", 1, 1000000, 1, host);
  v.numericUpDownTriggerExtStopAfter =
      WholeNumberBox("numericUpDownTriggerExtStopAfter", 1, 1000000, 1, host);
  v.numericUpDownHighSpeedRepeatForTime =
      DecimalBox("numericUpDownHighSpeedRepeatForTime", 0.01, 10000.0, 1.0, host);
  // The row number is used as the grid row, as the index into trigSyncCaptions and in the label's
  // object name, so row 5 gives labelTrigSyncRow5. Rows 4 and 5 share a caption, as do 6 and 7, so
  // the text does not identify a row. The limits quoted in the tips are separate from the box
  // ranges above and have to be changed with them. A null tip means no tool tip.
  const struct {
    int row;
    const char* caption;
    QWidget* box;
    const char* tip;
  } valueRows[] = {
      {3, "Trigger delay (us)", v.numericUpDownTriggerDelayUs,
       "Delay after the trigger edge, in \u00b5s: 0 to 1,000,000"},
      {4, "Frequency (Hz)", v.numericUpDownInternalFrequencyHz,
       "Repeat frequency, in Hz: 1 to 1,000,000"},
      {5, "Frequency (Hz)", v.numericUpDownHighSpeedFreqHz,
       "Repeat frequency of the burst, in Hz: 1 to 1,000,000"},
      {6, "Stop after (reps)", v.numericUpDownStopAfter,
       "Number of sequences to run: 1 to 1,000,000"},
      {7, "Stop after (reps)", v.numericUpDownTriggerExtStopAfter,
       "Number of triggers to run: 1 to 1,000,000"},
      {8, "Repeat for (ms)", v.numericUpDownHighSpeedRepeatForTime, nullptr},
  };
  for (const auto& row : valueRows) {
    if (row.tip != nullptr) {
      row.box->setToolTip(QString::fromUtf8(row.tip));
    }
    auto* caption = new QLabel(QLatin1String(row.caption), host);
    // Screen readers name the box after its caption.
    caption->setBuddy(row.box);
    if (row.tip != nullptr) {
      row.box->setAccessibleDescription(QString::fromUtf8(row.tip));
    }
    caption->setObjectName(QStringLiteral("labelTrigSyncRow%1").arg(row.row));
    // Entries 0 to 2 stay null, so code that walks the whole array has to skip them.
    v.trigSyncCaptions[static_cast<std::size_t>(row.row)] = caption;
    table->addWidget(caption, row.row, 0);
    table->addWidget(row.box, row.row, 1);
  }
  // With no vertical spacing the minimums add up to 3 x 28 + 6 x 26 = 240 pixels. A grid row keeps
  // its minimum height even when its widgets are hidden, so closing the gap also takes a minimum
  // of 0.
  const int designedHeights[] = {28, 28, 28, 26, 26, 26, 26, 26, 26};
  for (int row = 0; row < 9; ++row) {
    table->setRowMinimumHeight(row, designedHeights[row]);
  }
}

// The group has no layout, so Qt cannot derive a size from the boxes and the minimum is set by
// hand. The left edges are 10 + 56 * k: 10, 66, 122 and 178. At 44 pixels wide the last box ends
// at 222, inside the 240; a box wider than 56 would reach into the next one.
void BuildVoltages(MainWindowView& v, QWidget* parent) {
  v.groupBoxVoltages =
      Named(new QGroupBox(QStringLiteral("Laser Power (Orvel only)"), parent), "groupBoxVoltages");
  v.groupBoxVoltages->setMinimumSize(240, 52);
  for (int k = 0; k < 4; ++k) {
    auto* box = new ClampingSpinBox(v.groupBoxVoltages);
    box->setObjectName(QStringLiteral("numericUpDownVoltage%1").arg(k + 1));
    box->setRange(0, 100);
    box->setSingleStep(1);
    // The suffix has to be set before the width is measured below, so that the percent sign is
    // counted.
    box->setSuffix(QStringLiteral("%"));
    box->setAccessibleName(QStringLiteral("Laser %1 power in %").arg(k + 1));
    box->setAlignment(Qt::AlignRight);
    // The designed 44 pixels, or what "100%" needs.
    box->setGeometry(10 + 56 * k, 22, std::max(44, box->WidthForMaximum()), 20);
    v.numericUpDownVoltage[static_cast<std::size_t>(k)] = box;
  }
}

void BuildPulsePatterns(MainWindowView& v, QWidget* parent) {
  v.panelPulsePattern = Named(new QWidget(parent), "panelPulsePattern");
  v.panelPulsePattern->setMinimumSize(240, 10);
  auto* panelLayout = new QVBoxLayout(v.panelPulsePattern);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  v.groupBoxPulsePattern = Named(
      new QGroupBox(QStringLiteral("Pulse Patterns"), v.panelPulsePattern), "groupBoxPulsePattern");
  v.groupBoxPulsePattern->setMinimumSize(240, 10);
  auto* channels = new QHBoxLayout(v.groupBoxPulsePattern);
  channels->setContentsMargins(6, 6, 6, 6);
  channels->setSpacing(2);
  // The row starts with just a stretch that takes the free width. Channel panels have to be
  // inserted before it to stand at the left; appended ones would be pushed to the right. The view
  // does not store this layout, but groupBoxPulsePattern->layout() returns it.
  channels->addStretch();
  panelLayout->addWidget(v.groupBoxPulsePattern);
}

void BuildStatusBar(QMainWindow& window, MainWindowView& v) {
  QStatusBar* bar = window.statusBar();
  bar->setObjectName("statusStrip");
  bar->setSizeGripEnabled(false);
  v.toolStripStatusMessage =
      Named(new QLabel(QStringLiteral("Ready"), bar), "toolStripStatusMessage");
  QFont font(QStringLiteral("Segoe UI"));
  font.setPointSizeF(9.0);
  v.toolStripStatusMessage->setFont(font);
  v.toolStripStatusMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Wide up to the limit the window sets, narrower on a small screen: a long text is cut.
  v.toolStripStatusMessage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(v.toolStripStatusMessage, 1);
  v.toolStripProgressLaserCooling = Named(new QProgressBar(bar), "toolStripProgressLaserCooling");
  v.toolStripProgressLaserCooling->setFixedSize(40, 16);
  v.toolStripProgressLaserCooling->setRange(0, 100);
  v.toolStripProgressLaserCooling->setTextVisible(false);
  // Hidden by an explicit call before it is added, because QStatusBar shows an added widget unless
  // it was explicitly hidden.
  v.toolStripProgressLaserCooling->setVisible(false);
  bar->addPermanentWidget(v.toolStripProgressLaserCooling);
  v.unitStatePanel = new UnitStatePanel(bar);
  v.unitStatePanel->setFont(font);
  bar->addPermanentWidget(v.unitStatePanel);
}

}  // namespace

// Call this once per window: menuBar() and statusBar() return the existing bars, so a second call
// would add the menus and status widgets again.
MainWindowView BuildMainWindowView(QMainWindow& window) {
  MainWindowView v;
  window.setObjectName("Form1");
  window.setWindowTitle(QLatin1String(MAIN_WINDOW_TITLE));
  const QIcon icon = ProgramIcon();
  window.setWindowIcon(icon);
  // Dialogs and the message window take the application's icon.
  if (QApplication::windowIcon().isNull()) {
    QApplication::setWindowIcon(icon);
  }
  // A group's 240 pixels and the 3 pixel margins on both sides make up the 246; a vertical scroll
  // bar needs room beyond that.
  window.setMinimumSize(246, 128);
  BuildMenus(window, v);

  v.scrollArea = Named(new QScrollArea(&window), "scrollArea");
  v.scrollArea->setAccessibleName(QStringLiteral("Generation settings and pulse patterns"));
  v.scrollArea->setFrameShape(QFrame::NoFrame);
  v.panelBackground = Named(new QWidget(), "panelBackground");
  auto* background = new QVBoxLayout(v.panelBackground);
  background->setContentsMargins(0, 0, 0, 0);
  // SetMinAndMaxSize makes the layout set its widget's size limits from its contents. The scroll
  // area does not resize the panel, so this is what enlarges it when a group grows; the view then
  // scrolls and the groups are not squeezed.
  background->setSizeConstraint(QLayout::SetMinAndMaxSize);
  v.tableMainLayoutWidget = Named(new QWidget(v.panelBackground), "tableMainLayout");
  v.tableMainLayout = new QVBoxLayout(v.tableMainLayoutWidget);
  v.tableMainLayout->setContentsMargins(3, 3, 3, 3);
  v.tableMainLayout->setSpacing(3);
  v.tableMainLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
  background->addWidget(v.tableMainLayoutWidget, 0, Qt::AlignLeft | Qt::AlignTop);

  BuildGenerateControls(v, v.tableMainLayoutWidget);
  BuildSpeedMode(v, v.tableMainLayoutWidget);
  BuildTrigSync(v, v.tableMainLayoutWidget);
  BuildVoltages(v, v.tableMainLayoutWidget);
  BuildPulsePatterns(v, v.tableMainLayoutWidget);
  // The list order is the order on screen. The casts give the braced list a single element type,
  // which the loop needs. Top-left alignment keeps a group from being stretched across the column.
  for (QWidget* row :
       {static_cast<QWidget*>(v.groupBoxGenControls), static_cast<QWidget*>(v.groupBoxSpeed),
        static_cast<QWidget*>(v.groupBoxTrigSync), static_cast<QWidget*>(v.groupBoxVoltages),
        v.panelPulsePattern}) {
    v.tableMainLayout->addWidget(row, 0, Qt::AlignLeft | Qt::AlignTop);
  }

  // The scroll area takes ownership of the panel, which was created without a parent. The panel's
  // layout has to be set before this call, or Qt may not show the contents.
  v.scrollArea->setWidget(v.panelBackground);
  v.scrollArea->setWidgetResizable(false);
  v.splitterBody = Named(new QSplitter(Qt::Vertical, &window), "splitterBody");
  v.splitterBody->setChildrenCollapsible(false);
  v.splitterBody->addWidget(v.scrollArea);
  v.timingDiagram = Named(new TimingDiagramView(v.splitterBody), "timingDiagram");
  // The diagram is already a child of the splitter; addWidget puts it last, so the scroll area
  // stays at index 0, where the stretch factor below applies.
  v.splitterBody->addWidget(v.timingDiagram);
  v.splitterBody->setStretchFactor(0, 1);
  window.setCentralWidget(v.splitterBody);
  BuildStatusBar(window, v);
  return v;
}
