#pragma once

#include <QFont>
#include <QMainWindow>
#include <QSize>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "controlunit/pod_events.h"
#include "logging/window/debug_form.h"
#include "logging/window_logger.h"
#include "pattern/pulse_pattern.h"
#include "threading/timed_thread.h"
#include "ui/main_window_view.h"
#include "workflow/application_state.h"

class AppConfig;
class ChannelPanel;
class Clock;
class D2xx;
class FTDIDevInfo;
class OperatorPrompts;
class Pod;
class PulseGenerator;
class QCloseEvent;
class QGroupBox;

// What the main window is built on. Passing the services in lets a test build the whole
// window on the simulated unit, a scaled clock and a scratch configuration.
struct Form1Services {
  AppConfig& config;
  D2xx& usb;
  Clock& clock;
  OperatorPrompts& prompts;
  // The program's folder, ending with a separator: manuals, "log.txt", "default.ksf".
  std::string programDir;
  // How the USB backend was chosen, for the message window ("" for none).
  std::string usbBackendDescription;
  // True when another copy of the program already runs for this user; empty: no check.
  std::function<bool()> anotherInstanceRunning;
};

// The main window, which is also the program's controller: it owns the application state, the
// current pulse pattern, the generator settings, the control-unit link, the poller, the
// cooling wait and the remote-control server. Its body is split into files by topic; each
// section below names its file.
class Form1 final : public QMainWindow, public IPodEvents {
  Q_OBJECT

 public:
  // ---- Constants ----
  static constexpr std::string_view SOFTWARE_VERSION_STR = "5.1.0006";
  static constexpr std::string_view XML_VERSION = "1.1";
  static constexpr std::uint32_t NUM_CHANNELS_UI = 8;
  static constexpr int STD_UNSACLED_BOX_WIDTH = 240;
  static constexpr int STD_UNSCALED_BOX_HEIGHT = 84;
  static constexpr int GEN_CONTROLS_MIN_HEIGHT = 65;
  static constexpr int PULSEPATTERN_PANEL_WIDTH = 135;
  static constexpr int PULSEPATTERN_PANEL_WIDTH_NO_MULTIPLIERS_DELTA = 24;
  static constexpr int PANEL_PULSE_HEIGHT = 22;
  static constexpr int PANEL_PULSEPATTERN_CONST_PANELS_HEIGHT = 88;
  static constexpr int PANEL_STATS_TITLE_LABEL_WIDTH = 58;
  static constexpr int PANEL_F_INFO_NUMBERS = 14;
  static constexpr std::string_view MANUAL_KORVENT_ORVEL = "Orvel_Manual.pdf";
  static constexpr std::string_view MANUAL_KORVENT_ZENTA = "Zenta_Manual.pdf";
  // How long closing waits for the poller and for the cooling wait thread.
  static constexpr int CLOSING_JOIN_TIMEOUT_MS = 5000;

  // ---- Process-wide flags and locks ----
  static std::atomic<bool> uiRunning_;
  static std::atomic<bool> coolingDown_;
  static std::atomic<bool> coolingDownThreadRunAllowed_;
  static std::atomic<bool> podPollerRunAllowed_;
  static std::atomic<bool> disposed_;
  // "MONITOR": the application state against the poller, the end of a generation and Run/Stop.
  static std::recursive_mutex monitor_;
  // "MONITORGENERATECLICK": generateClickEventsDisabled_. Taken after monitor_ where both are.
  static std::recursive_mutex monitorGenerateClick_;
  // Puts the process-wide flags back to their start values (a new window in the same process).
  static void ResetProcessState();

  // ==== Start-up and closing (form1_startup.cpp) ====

  // Runs the whole start-up sequence; the window is then ready to be shown.
  explicit Form1(Form1Services services);
  ~Form1() override;
  // True when the start-up found another copy running: the caller ends the program with 0
  // without showing the window.
  bool ExitRequested() const { return exitRequested_; }
  // Once, when the window is first shown: remote-mode box, menu check marks, controls, poller.
  void Form1_Shown();
  // The closing sequence (also run by closeEvent).
  void onClosing();

  // ---- Accessors for the program's shell and for tests ----
  ApplicationState State() const { return state_; }
  const MainWindowView& View() const { return view_; }
  PulsePattern& CurrentPattern() { return pulsePattern_; }
  bool HasPattern() const { return pulsePatternSet_; }
  PulseGenerator& Generator() { return *signalGenerator_; }
  Pod& Link() { return *pod_; }
  bool PodIdOk() const { return podIdOk; }
  bool FormsEventsDisabled() const { return formsEventsDisabled_; }
  const std::array<bool, 8>& OrvelLaserPresentByChannel() const {
    return orvelLaserPresentByChannel_;
  }
  ChannelPanel* GetChannelPanel(std::uint32_t channelIndex) const;
  const std::optional<std::string>& DefaultLogFile() const { return defaultLogFile_; }
  const std::optional<std::string>& UserLogFile() const { return userLogFile_; }

  // ==== Layout (form1_layout.cpp) ====

  // Scale factors of the display: width of "Generate Controls" / 240 and its height / 84.
  double quessDpiScaleX() const;
  double quessDpiScaleY() const;
  // x scaled by the horizontal factor plus margin, rounded up; x itself when the factor is 0.
  int dpiScaleWidth(int x, double margin) const;
  int dpiScaleHeight(int y, double margin) const;
  double XDpiScale() const { return xDpiScale_; }
  double YDpiScale() const { return yDpiScale_; }
  // Fits the window (unless the operator sized it) and the widths of the upper groups.
  void AdjustFormSize();
  // Fixes a group's width, keeping its minimum and maximum heights.
  static void DoAdjustBoxWidth(int width, QGroupBox* group);
  // Repaints a control only when it has a native window and is visible.
  static void refreshVisibleControl(QWidget* control);
  // The last size AdjustFormSize computed; empty before the first call.
  std::optional<QSize> AutoComputedFormSize() const { return autoComputedFormSize_; }

  // ---- Menu handlers of this file ----
  void menuItemFileExit_Click();
  void menuItemShowMessages_Click();
  void menuItemHelpHelp_Click();
  void menuItemHelpZenta_Click();
  void menuItemHelpAbout_Click();
  // Opens a document of the program's folder with the desktop's default application; on
  // failure shows "Could not open manual '...'" with the reason and returns false.
  bool showDocumentUsingSystemProcessStart(std::string_view name);
  // Setup ▸ Settings (refused outside change mode).
  void menuItemSetupSettings_Click();

  // ==== Pattern editor (form1_editor.cpp) ====

  // Makes the given pattern the current one and redisplays every channel.
  void SwitchPulsePattern(const PulsePattern& pattern);
  // Refreshes the frequency display of every channel.
  void UpdateAllChannelTimesAndFrequencies();
  // The largest visible-row count over the 8 channels.
  static std::uint32_t findMaximumNumOfPulseRowsVisible();
  // Sets every channel's visible-row count to n.
  static void unifyNumOfPulseRowsVisible(std::uint32_t n);

  // ==== Trigger/sync and speed panels (form1_trigsync.cpp) ====

  // Fills the speed, frequency, delay and count controls from the generator.
  void UpdateGenerationControls();
  // Sets options, Trig/Sync menu marks and the visible rows from the generator.
  void SyncAndUpdateTrigSyncSettingPanel();

  // ==== Laser power (form1_voltages.cpp) ====

  // Shows the applicable laser power boxes and fills them from the pattern.
  void initVoltageControls();
  // Places the laser power boxes under their channels, or removes the group.
  void doVoltageControlsLayout();

  // ==== Generation workflow (form1_generation.cpp) ====

  // Button texts, colours and enabling for the current state.
  void updateButtons();
  // The generation worker's end: back to set mode (on the worker thread).
  void podControl_Done(std::int32_t status);
  // Locks / unlocks the editing controls.
  void DisableControlsForGeneration();
  void EnableControlsAfterGeneration();

  // ==== Control-unit poller and USB-loss recovery (form1_poller.cpp) ====

  // Starts a new poller thread.
  void startNewUiPodPollerThread();
  // Stops the poller and waits for it.
  void shutdownPodPollerThreads();
  // IPodEvents: a lost USB link, reported from any thread.
  void podUsbConnectionLostEvent(const FTDIException& ex) override;
  // The thread running the poller, if any (for closing and tests).
  bool IsPollerAlive() const { return podPollerThread_.Alive(); }

  // ==== Remote mode (form1_remote.cpp) ====

  // Stops the remote server (closing).
  void StopRemoteServer();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // ---- Start-up steps (form1_startup.cpp) ----
  void RunStartup();
  bool CheckSingleInstance();
  void RepointDefaultPatternFile();
  void ReadPodNumber();
  void ConnectControlUnit();
  void ApplyChannelConfiguration();
  void AdoptControlUnitState();
  void handleOnlyNormalModeAvailableInUi(bool withLink, ApplicationState state);
  void ValidateCoolingTime();
  void checkAndUpdateOrvelLaserPresence();
  void ReportInitializationError(const std::exception* error);
  void ShowWarning(const std::string& title, const std::string& text);

  // ---- Editor internals (form1_editor.cpp) ----
  void createPulsePanel(std::uint32_t channelIndex);
  void MakePattern(PulsePattern pattern);

  void ConnectMenus();

  Form1Services services_;
  AppConfig& config_;
  OperatorPrompts& prompts_;
  MainWindowView view_;

  // ---- Controller state ----
  ApplicationState state_ = ApplicationStateChange;
  PulsePattern pulsePattern_;
  bool pulsePatternSet_ = false;
  DebugFormSink messageWindow_;
  WindowLogger podLogger_{&messageWindow_};
  WindowLogger generatorLogger_{&messageWindow_};
  std::unique_ptr<Pod> pod_;
  std::unique_ptr<PulseGenerator> signalGenerator_;
  std::uint32_t podNumber_ = 0;
  bool podIdOk = false;
  bool remoteModeEnabled_ = false;
  bool remoteMgnAllowed_ = false;
  std::uint32_t port_ = 31500;
  std::int32_t remoteState_ = 0;
  bool formsEventsDisabled_ = true;
  bool generateClickEventsDisabled_ = false;
  bool doNotRestartAfterCooling_ = false;
  std::atomic<std::int32_t> podUsbLostHandlerCallCounter_{0};
  TimedThread podPollerThread_;
  TimedThread coolerThread_;
  std::uint32_t podPollerThreadIdCntr_ = 0;
  std::uint32_t coolerThreadIdCntr_ = 0;
  std::optional<std::string> currentFile_;
  std::string currentDir_;
  std::optional<std::string> defaultLogFile_;
  std::optional<std::string> userLogFile_;
  std::optional<std::string> defaultPatternFile_;
  std::array<bool, 8> orvelLaserPresentByChannel_{};
  bool exitRequested_ = false;
  bool shown_ = false;

  // ---- Layout state ----
  double xDpiScale_ = 1.0;
  double yDpiScale_ = 1.0;
  int groupBoxAbsMinWidth_ = STD_UNSACLED_BOX_WIDTH;
  std::optional<QSize> autoComputedFormSize_;
  std::array<int, 9> tableLayoutTrigSyncRowStyles_{28, 28, 28, 26, 26, 26, 26, 26, 26};
  QFont coolingFont_;
  QFont statusNormalFont_;
  std::array<ChannelPanel*, 8> channelPanels_{};
};
