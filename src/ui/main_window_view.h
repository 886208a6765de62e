#pragma once

#include <array>

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QMainWindow;
class QMenu;
class QProgressBar;
class UnitStatePanel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSplitter;
class TimingDiagramView;
class QSpinBox;
class QVBoxLayout;
class QWidget;

// The controls of the main window: a menu bar, a vertical stack of five groups (generate
// controls, speed mode, trigger/sync settings, laser power, pulse patterns) and a status bar.
// Built once by BuildMainWindowView; the window owns every widget, this struct only points at
// them. Object names are the controls' names, so tests and the layout code can find them.
struct MainWindowView {
  // ---- Menus ----
  QMenu* menuFile = nullptr;
  QAction* menuItemFileNew = nullptr;
  QAction* menuItemFileOpen = nullptr;
  QAction* menuItemFileSave = nullptr;
  QAction* menuItemFileSaveAs = nullptr;
  QAction* menuItemFileExportTimingDiagram = nullptr;
  QAction* menuItemFileExit = nullptr;
  QMenu* menuSetup = nullptr;
  QAction* menuItemSetupSettings = nullptr;
  QAction* menuItemSetNumberOfRows = nullptr;
  QAction* menuItemAutoStartAfterCooling = nullptr;
  QAction* menuItemShowMessages = nullptr;
  QAction* menuItemShowMultipliers = nullptr;
  QAction* menuItemShowTimingDiagram = nullptr;
  QMenu* menuTrigSync = nullptr;
  QAction* menuItemIntSyncNoTrig = nullptr;
  QAction* menuItemIntSyncExtTrig = nullptr;
  QAction* menuItemExtSync = nullptr;
  QMenu* menuHelp = nullptr;
  QAction* menuItemHelpHelp = nullptr;
  QAction* menuItemHelpZenta = nullptr;
  QAction* menuItemHelpAbout = nullptr;

  // ---- Window body: the groups above, the timing diagram below, split by a movable bar ----
  QSplitter* splitterBody = nullptr;
  TimingDiagramView* timingDiagram = nullptr;
  QScrollArea* scrollArea = nullptr;
  QWidget* panelBackground = nullptr;
  QWidget* tableMainLayoutWidget = nullptr;
  QVBoxLayout* tableMainLayout = nullptr;

  // Row 0: Generate Controls.
  QGroupBox* groupBoxGenControls = nullptr;
  QPushButton* buttonSet = nullptr;
  QPushButton* buttonGenerate = nullptr;
  QCheckBox* checkBoxRemoteMode = nullptr;

  // Row 1: Speed Mode.
  QGroupBox* groupBoxSpeed = nullptr;
  QRadioButton* radioButtonSpeedNormal = nullptr;
  QRadioButton* radioButtonSpeedHigh = nullptr;

  // Row 2: Trig/Sync Settings, a table of 9 rows and 2 columns.
  QGroupBox* groupBoxTrigSync = nullptr;
  QWidget* tableLayoutTrigSyncWidget = nullptr;
  QGridLayout* tableLayoutTrigSync = nullptr;
  QLabel* labelSelectedTrigger = nullptr;
  QWidget* panelEdgeOptions = nullptr;
  QRadioButton* radioButtonEdgeRising = nullptr;
  QRadioButton* radioButtonEdgeFalling = nullptr;
  QWidget* panelRepeatOptions = nullptr;
  QRadioButton* radioButtonRepeatContinuous = nullptr;
  QRadioButton* radioButtonStopAfter = nullptr;
  QDoubleSpinBox* numericUpDownTriggerDelayUs = nullptr;
  QSpinBox* numericUpDownInternalFrequencyHz = nullptr;
  QSpinBox* numericUpDownHighSpeedFreqHz = nullptr;
  QSpinBox* numericUpDownStopAfter = nullptr;
  QSpinBox* numericUpDownTriggerExtStopAfter = nullptr;
  QDoubleSpinBox* numericUpDownHighSpeedRepeatForTime = nullptr;
  // The caption labels of rows 3 to 8 (column 0), by row.
  std::array<QLabel*, 9> trigSyncCaptions{};

  // Row 3: Laser Power (Orvel only); boxes placed by hand under their channels.
  QGroupBox* groupBoxVoltages = nullptr;
  std::array<QSpinBox*, 4> numericUpDownVoltage{};

  // Row 4: Pulse Patterns; channel panels are added to the group's row layout.
  QWidget* panelPulsePattern = nullptr;
  QGroupBox* groupBoxPulsePattern = nullptr;

  // ---- Status bar ----
  QLabel* toolStripStatusMessage = nullptr;
  QProgressBar* toolStripProgressLaserCooling = nullptr;
  UnitStatePanel* unitStatePanel = nullptr;
};

// Window title of the main window.
inline constexpr const char* MAIN_WINDOW_TITLE = "KORVENT Control 5.1";

// Builds every control of the main window into window and returns pointers to them.
MainWindowView BuildMainWindowView(QMainWindow& window);
