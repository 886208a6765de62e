#pragma once

#include <QColor>
#include <QFont>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "config/user_switches.h"
#include "logging/window/debug_form.h"
#include "logging/window_logger.h"
#include "pattern/pulse_pattern.h"
#include "pattern/signal_buffer.h"
#include "ui/main_window_view.h"
#include "workflow/application_state.h"
#include "workflow/generation_session.h"
#include "workflow/session_events.h"
#include "workflow/workflow_buttons.h"
#include "workflow/workflow_state.h"

class AppConfig;
class ChannelPanel;
class Clock;
class D2xx;
class FTDIDevInfo;
class OperatorPrompts;
class Pod;
class PulseGenerator;
class ClampingSpinBox;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QGridLayout;
class QGroupBox;
class QLabel;
class QSpinBox;
class TimeBox;
class QColor;
class ChannelConstraintException;
class BufferConstraintException;
struct Installation;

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
  // The user's own file for File ▸ Open Recent and the dialogs' folder (UserSwitches format);
  // empty: nothing is kept.
  std::filesystem::path userFiles;
};

// The main window. It follows the generation session, which owns the run (link, state, cooling
// wait, poller, remote server): the session's events are the only writers of the workflow buttons
// and the status text, and the operator's Set/Start/Stop go to the session as requests, never
// waiting for the unit on the UI thread. The window keeps the editor's pattern and generator
// settings and hands a copy to the session with each Set. Its body is split into files by topic;
// each section below names its file.
class Form1 final : public QMainWindow, public ISessionEvents, public ISessionQuestions {
  Q_OBJECT

 public:
  // ---- Constants ----
  static constexpr std::uint32_t NUM_CHANNELS_UI = 8;
  static constexpr int STD_UNSACLED_BOX_WIDTH = 240;
  static constexpr int STD_UNSCALED_BOX_HEIGHT = 84;
  static constexpr int GEN_CONTROLS_MIN_HEIGHT = 65;
  static constexpr int PULSEPATTERN_PANEL_WIDTH = 135;
  static constexpr int PULSEPATTERN_PANEL_WIDTH_NO_MULTIPLIERS_DELTA = 24;
  static constexpr int PANEL_STATS_TITLE_LABEL_WIDTH = 58;
  static constexpr int PANEL_F_INFO_NUMBERS = 14;
  static constexpr std::string_view MANUAL_KORVENT_ORVEL = "Orvel_Manual.pdf";
  static constexpr std::string_view MANUAL_KORVENT_ZENTA = "Zenta_Manual.pdf";
  // How long closing waits for the poller and for the cooling wait thread.
  static constexpr int CLOSING_JOIN_TIMEOUT_MS = 5000;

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
  // Asked when the window closes (File ▸ Exit, the close box) while the unit generates, outside
  // remote mode: Yes stops as the Stop button does, No closes and leaves the unit generating,
  // Cancel keeps the window open. Unattended runs answer No.
  static constexpr std::string_view CLOSING_QUESTION =
      "The control unit is still generating. Stop it before closing?";
  // The message-window line of a closing that leaves the unit generating.
  static constexpr std::string_view CLOSING_UNIT_GOES_ON =
      "Closing: the control unit goes on generating; the next start adopts its run.";
  // Closes the window for SIGTERM/SIGINT: no question; a generating unit goes on, with a
  // message-window line saying so.
  void CloseForTerminationSignal();

  // ---- Accessors for the program's shell and for tests ----
  // The session's state now (any thread).
  ApplicationState State() const { return session_->State(); }
  // The snapshot the window last showed.
  const SessionStatus& ShownStatus() const { return shownStatus_; }
  GenerationSession& Session() { return *session_; }
  const MainWindowView& View() const { return view_; }
  // The editor's pattern and generator settings (UI thread).
  PulsePattern& CurrentPattern() { return pulsePattern_; }
  bool HasPattern() const { return pulsePatternSet_; }
  PulseGenerator& Generator() { return *signalGenerator_; }
  Pod& Link() { return session_->Link(); }
  bool PodIdOk() const { return session_->Status().unitIdMatches; }
  bool FormsEventsDisabled() const { return formsEventsDisabled_; }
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
  // Fits the window (unless the operator sized it) and the widths of the upper groups.
  void AdjustFormSize();
  // The largest window the screen it is on can show whole (its frame taken off).
  QSize AvailableWindowSize() const;
  // Moves the window back inside its screen's available area when it reaches out of it.
  void KeepOnScreen();
  // Fixes a group's width, keeping its minimum and maximum heights.
  static void DoAdjustBoxWidth(int width, QGroupBox* group);
  // Repaints a control only when it has a native window and is visible.
  static void refreshVisibleControl(QWidget* control);
  // The last size AdjustFormSize computed; empty before the first call.
  std::optional<QSize> AutoComputedFormSize() const { return autoComputedFormSize_; }

  // ---- Menu handlers of this file ----
  void menuItemFileExit_Click();
  void menuItemShowMessages_Click();
  // The message window's close box: unticks "Show Messages" and stores the switch.
  void DebugFormClosedByOperator();
  // Runs a menu handler that reads or writes the configuration. A configuration file that
  // vanished or turned unreadable while the program runs makes it throw: the operator gets a
  // warning box, the message window a line, and the program keeps running (the unit may be
  // generating).
  void RunGuarded(const std::function<void()>& handler);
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
  // Creates (first display) or refreshes the rows of one channel in its pulse area; sets
  // requiredHeight to the height the visible rows need, or -1 when no row is visible. In remote
  // mode nothing is created or hidden: only the pattern's hidden rows are zeroed and the boxes
  // refilled.
  void UpdatePulsePanel(std::uint32_t channelIndex, QWidget* pulseArea, int& requiredHeight);
  // A channel and row of the pattern shown in the editor.
  struct PatternCell {
    std::uint32_t channel = 0;
    std::uint32_t row = 0;
  };
  // The cell an edit box of a channel panel stands for: rowOf finds the box's row in its
  // panel. None while the editor refreshes, or for a box outside the pattern's rows.
  std::optional<PatternCell> EditedCell(const QWidget* box,
                                        int (ChannelPanel::*rowOf)(const QWidget*) const) const;
  // Writes an edited duration box into the pattern and shows the value stored.
  void TimeValueChanged(TimeBox* box);
  // Writes an edited multiplier box into the pattern, then its row's duration again (its limits
  // depend on the multiplier).
  void MultiplierValueChanged(ClampingSpinBox* box);
  // Refreshes the frequency display of every channel, the red mark of the limiting channel and
  // the high-speed frequency box.
  void UpdateAllChannelTimesAndFrequencies();
  // Refreshes one channel's frequency label.
  void UpdateChannelTimeAndFrequency(std::uint32_t channelIndex);
  // The text of a channel's frequency label for a period in µs: "Inf" when not positive.
  static QString FrequencyText(double periodUs);
  // The largest visible-row count over the 8 channels.
  static std::uint32_t findMaximumNumOfPulseRowsVisible();
  // Sets every channel's visible-row count to n.
  static void unifyNumOfPulseRowsVisible(std::uint32_t n);
  // Setup ▸ Show row duration multipliers: shows or hides the multiplier column.
  void menuItemShowMultipliers_Click();
  // Setup ▸ Pulse pattern: the visible-rows dialog.
  void menuItemSetNumberOfRows_Click();
  // True while the multiplier column is shown.
  bool MultipliersShown() const;
  // The channel owning the pulse area, or -1.
  int GetChannelIndex(const QWidget* pulseArea) const;
  // The pulse area of a channel (nullptr for an index of 8 or more).
  QWidget* GetChannelPulsePatternPanel(std::uint32_t channelIndex) const;
  // The frequency label of a channel (nullptr for an index of 8 or more).
  QLabel* GetFreqLabel(std::uint32_t channelIndex) const;
  // The name label of a channel; for an index of 8 or more a spare label shown nowhere.
  QLabel* GetChannelLabel(std::uint32_t channelIndex);
  // Row highlighting for a failed check; each returns channelIndex and does nothing for a
  // channel without rows. Without a colour argument the check-failure colour (orange) is used.
  int highlightPulseControls(std::uint32_t channelIndex, const QColor& colour);
  int restorePulseControlBackgrounds(std::uint32_t channelIndex);
  int highlightPulseControl(std::uint32_t channelIndex, std::uint32_t row);
  int highlightMiddleZeroPulseControls(std::uint32_t channelIndex);
  int highlightPulseControlsWithValue(std::uint32_t channelIndex, double value);
  // The colour of highlighted duration boxes.
  static QColor PulseHighlightColour();
  // Confirms an entry still being typed in the focused box of the editor or the panels, so a
  // command reached by a shortcut (Save, Set) sees it.
  void commitFocusedEdit();

  // ==== Trigger/sync and speed panels (form1_trigsync.cpp) ====

  // Rows of the trigger/sync table.
  static constexpr int TRIG_TBL_ROW_DESC = 0;
  static constexpr int TRIG_TBL_ROW_EDGE_SELECT = 1;
  static constexpr int TRIG_TBL_ROW_REPEAT_SELECT = 2;
  static constexpr int TRIG_TBL_ROW_TRIGGER_DELAY = 3;
  static constexpr int TRIG_TBL_ROW_FREQ_INTERNAL_SET = 4;
  static constexpr int TRIG_TBL_ROW_FREQ_HIGH_SPEED = 5;
  static constexpr int TRIG_TBL_ROW_STOP_AFTER = 6;
  static constexpr int TRIG_TBL_ROW_STOP_AFTER_EXT = 7;
  static constexpr int TRIG_TBL_ROW_HIGH_SPEED_REPEAT_FOR = 8;
  // How a Trig/Sync item handler was reached: a menu click or the repeat options' click (with
  // sender: changes the generator) or the program filling the panel (without sender).
  enum class MenuClick { WithoutSender, WithSender };

  // The Trig/Sync menu items: check marks, generator (with sender only), panel rows, size.
  void menuItemIntSyncNoTrig_Click(MenuClick click);
  void menuItemIntSyncExtTrig_Click(MenuClick click);
  void menuItemExtSync_Click(MenuClick click);
  // The six panel layouts: description and visible rows of each combination.
  void uiShowNormalModeInternalSyncPanel();
  void uiShowNormalModeInternalSyncExtTriggerPanel();
  void uiShowNormalModeExternalSyncPanel();
  void uiShowHighSpeedInternalSyncPanel();
  void uiShowHighSpeedInternalSyncExtTriggerPanel();
  void uiShowHighSpeedExternalSyncPanel();
  // Shows the listed rows of the table with their designed heights and hides the others (and
  // forcedHiddenRow, -1 for none); rows already as wanted are left alone.
  static void uiLayoutTableShowHideRows(const std::vector<int>& visibleRows,
                                        const std::array<int, 9>& heights, QGridLayout* table,
                                        int forcedHiddenRow);
  // Shows or hides the controls (at most 2) whose cell lies in the row.
  static void uiLayoutTableShowHideRowControls(QGridLayout* table, int row, bool visible);
  // True when values holds value.
  static bool intArrayContains(const std::vector<int>& values, int value);
  // Option and value handlers of the panels.
  void radioButtonSpeedHigh_CheckedChanged();
  void radioButtonEdgeRising_CheckedChanged();
  void radioButtonRepeatContinuous_CheckedChanged();
  void UpDownTriggerDelay_changed();
  void upDownInternalStopAfter_changed();
  void upDownExternalStopAfter_changed();
  void numericUpDownHighSpeedRepeatTime_ValueChanged();
  void numericUpDownInternalFrequency_ValueChanged();
  void numericUpDownHighspeedFreq_ValueChanged();
  // Fills the speed, frequency, delay and count controls from the generator.
  void UpdateGenerationControls();
  // Sets options, Trig/Sync menu marks and the visible rows from the generator.
  void SyncAndUpdateTrigSyncSettingPanel();
  // Fills the high-speed frequency box from the generator.
  void UpdateHighSpeedFreq();

  // ==== Laser power (form1_voltages.cpp) ====

  // Connects the pattern editor, the speed and trigger/sync panels and the laser power boxes
  // to their handlers and sets their keyboard behaviour; once, after the window is built.
  void ConnectEditorAndPanels();

  // Shows the applicable laser power boxes and fills them from the pattern.
  void initVoltageControls();
  // Places the laser power boxes under their channels, or removes the group.
  void doVoltageControlsLayout();
  // fromPod: box slot from the pattern's voltage; otherwise the pattern's voltage from the box.
  void UpdateVoltage(std::uint32_t slot, bool fromPod);
  // The conversions of config/laser_power.h, under the names the window's tests use.
  static std::int32_t VoltageToPercent(double voltage, double minimum, double maximum);
  static std::int32_t PercentToVoltage(double percent, double minimum, double maximum);
  // A laser power box changed (boxNumber 1 .. 4).
  void numericUpDownVoltage_ValueChanged(std::uint32_t boxNumber);

  // ==== Timing diagram (form1_timing.cpp) ====

  // Redraws the diagram from the current pattern and settings (when it is shown).
  void UpdateTimingDiagram();
  // Tells the session when the editor's set-up changed (the clients' settings revision).
  void NoteEditorChange();
  // The channel names as the window labels them, for the diagram's lanes.
  std::vector<std::string> ChannelNames();
  // Setup ▸ Show Timing Diagram: shows or hides it and remembers the choice.
  void menuItemShowTimingDiagram_Click();
  // File ▸ Export Timing Diagram: a save dialog, then ExportTimingDiagram.
  void menuItemFileExportTimingDiagram_Click();
  // Writes the diagram as SVG (a .svg name) or PNG; false, after a warning box, on failure.
  bool ExportTimingDiagram(const QString& path);

  // ==== Generation workflow (form1_generation.cpp) ====

  // Set (change mode to set mode) or Change (set mode to change mode), as the button shows it.
  void buttonSet_Click();
  // Run (set mode to run mode) or Stop (run mode to set mode); a second click while one is
  // handled is ignored.
  void buttonGenerate_Click();
  // Button texts, colours and enabling, status text and control locking for the snapshot shown.
  void updateButtons();
  // Setup ▸ Auto-start after cooling: toggles the automatic restart and stores it.
  void menuItemAutoStartAfterCooling_Click();
  // Re-applies the installation's cooling time after a reset of the generator's settings.
  void ReapplyConfiguredCoolingTime();
  // True while a cooling wait runs.
  bool IsCoolingThreadAlive() const { return session_->IsCoolingThreadAlive(); }
  // Waits (running the event loop) until the session has carried out every request queued so
  // far and the window has shown what came of them; false at the bound.
  bool WaitForSession(std::chrono::milliseconds bound = std::chrono::seconds(30));

  // ISessionEvents (on the UI thread, but MessageLine).
  void StateChanged(const SessionStatus& status, const std::string& reason) override;
  void CoolingTick(std::uint32_t secondsLeft, int percent) override;
  void SetUpAdopted(const SessionSetUp& setUp, bool fromClient) override;
  void Refused(const SessionRefusal& refusal) override;
  void Warning(const std::string& title, const std::string& text) override;
  void Notice(const std::string& text) override;
  void RunStarted(const std::string& stateInformation) override;
  void LinkLost() override;
  void RemoteModeFailed(const std::string& reason) override;
  void MessageLine(std::string_view line, MessageKind kind) override;
  // ISessionQuestions (on the UI thread).
  bool RestartAfterCooling() override;
  ReconnectChoice AskReconnect() override;

  // ==== Control-unit poller and USB-loss recovery (the session's; form1_poller.cpp) ====

  bool IsPollerAlive() const { return session_->IsPollerAlive(); }
  // True while the link is lost and not found again.
  bool UsbLossHandlingClaimed() const { return session_->Status().linkLost; }
  // A lost link, as the link reports it (tests).
  void podUsbConnectionLostEvent(const FTDIException& ex) {
    session_->podUsbConnectionLostEvent(ex);
  }
  // Shows a set-up read from the unit or loaded for a client (UI thread).
  void SyncUiWithPulsePatternImpl(const PulsePattern& pattern);

  // ==== Remote mode (form1_remote.cpp) ====

  // The "Remote Mode" box was ticked or cleared.
  void checkBoxRemoteMode_CheckedChanged();
  // KORVENT_REMOTE_MODE=on: remote mode on once the window is shown, as the operator would.
  void SwitchRemoteModeFromEnvironment();
  // The port the server listens on; 0 when it is off.
  std::uint16_t RemotePort() const { return session_->RemotePort(); }
  bool IsRemoteModeEnabled() const { return session_->IsRemoteModeEnabled(); }
  // A client's requests, as the server makes them (they wait for the session, not the window).
  int RemoteStartWithDelegate(bool start, std::stop_token stop) {
    return session_->RemoteStartWithDelegate(start, std::move(stop));
  }
  int RemoteChangeStateWithDelegate(AppStateCont requested, std::stop_token stop) {
    return session_->RemoteChangeStateWithDelegate(requested, std::move(stop));
  }
  int RemoteLoadFileWithDelegate(const std::string& path, std::stop_token stop) {
    return session_->RemoteLoadFileWithDelegate(path, std::move(stop));
  }

  // ==== Files (form1_files.cpp) ====

  // File ▸ New, Open, Save, Save As (each refused outside change mode).
  void menuItemFileNew_Click();
  void menuItemFileOpen_Click();
  void menuItemFileSave_Click();
  void menuItemFileSaveAs_Click();
  // Writes a settings file; false (with the operator told) when it cannot be written.
  bool SaveFile(const std::string& path);
  // Reads a settings or old pattern file and makes it current; a configuration result code.
  int LoadFile(const std::string& path);
  // The remote form of LoadFile: the session loads the file and the window shows it.
  int RemoteLoadFile(const std::string& path);
  // The settings file last opened or saved; none after New and after a pattern came from
  // elsewhere.
  const std::optional<std::string>& CurrentFile() const { return currentFile_; }
  // The folder the file dialogs open in.
  const std::string& CurrentDir() const { return currentDir_; }
  // A settings file named on the command line or dropped on the window: loaded as File ▸ Open
  // loads the file the operator chose, with the same refusals and messages.
  void OpenSettingsFile(const std::string& path);
  // File ▸ Open Recent: the files last opened or saved by this user, newest first.
  std::vector<std::string> RecentFiles() const;
  // Writes the run's user log entry to path; when that fails, to the per-user default
  // (UserLogFallbackFile()), saying so in the message window. A run that cannot be logged at
  // all is reported every time: a message-window line and, outside remote mode, the status bar.
  void WriteUserLogEntry(const std::string& path, const std::string& info,
                         const NumberFormat& format);
  // log.txt in the user's state folder (XDG_STATE_HOME, %LOCALAPPDATA%).
  static std::filesystem::path UserLogFallbackFile();
  // At start-up: when the default user log beside the program cannot be written, the default
  // becomes UserLogFallbackFile() and the message window says so.
  void PlaceDefaultUserLog();
  // Remembers an opened or saved file for Open Recent and its folder for the dialogs.
  void RememberFile(const std::string& path);
  // Rebuilds the Open Recent submenu from the user's list.
  void FillRecentFilesMenu();

  // Connects the buttons, the remote-mode box and the menu items of the topics above.
  void ConnectWorkflow();

 protected:
  // ---- Window events (closing and first showing: form1_startup.cpp; drops: form1_files.cpp) ----
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // A .ksf file dropped on the window is opened as File ▸ Open opens it.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // ---- Start-up steps (form1_startup.cpp) ----
  void RunStartup();
  bool CheckSingleInstance();
  void RepointDefaultPatternFile();
  void ReadPodNumber();
  void ConnectControlUnit();
  // The channel records, names and panels of the installation read at start-up.
  void ApplyChannelConfiguration(const Installation& installation);
  void AdoptControlUnitState();
  void handleOnlyNormalModeAvailableInUi(bool withLink, ApplicationState state);
  void ValidateCoolingTime();
  void checkAndUpdateOrvelLaserPresence();
  void ReportInitializationError(const std::exception* error);
  void ShowWarning(const std::string& title, const std::string& text);
  // The closing question; false when the operator cancelled the closing.
  bool AskToStopBeforeClosing();
  // Set by a termination signal: the closing asks nothing.
  bool closingWithoutQuestion_ = false;

  // ---- Timing diagram internals (form1_timing.cpp) ----
  void MirrorHighlightOnDiagram(std::uint32_t channelIndex, const std::vector<std::uint32_t>& rows);
  void ClearDiagramHighlight(std::uint32_t channelIndex);
  void ApplyTimingDiagramVisibility(bool show);
  std::uint32_t diagramHighlightChannel_ = NUM_CHANNELS_UI;
  std::vector<std::uint32_t> diagramHighlightRows_;

  // ---- Editor internals (form1_editor.cpp) ----
  void createPulsePanel(std::uint32_t channelIndex);
  void MakePattern(PulsePattern pattern);

  // ---- Menus of the window itself (form1_layout.cpp) ----
  void ConnectMenus();

  Form1Services services_;
  AppConfig& config_;
  OperatorPrompts& prompts_;
  MainWindowView view_;

  // ---- The session and the editor's model ----
  DebugFormSink messageWindow_;
  // The link's frames and polls are trace lines, off in the window unless asked for.
  WindowLogger podLogger_{&messageWindow_, MessageKind::Trace};
  WindowLogger generatorLogger_{&messageWindow_};
  // Declared before the session: the session's threads may post until it is shut down.
  std::unique_ptr<GenerationSession> session_;
  // The snapshot the buttons, the status text and the control locking were last drawn for.
  SessionStatus shownStatus_;
  // The editor's pattern and generator settings; a copy goes to the session with each Set.
  PulsePattern pulsePattern_;
  bool pulsePatternSet_ = false;
  std::unique_ptr<PulseGenerator> signalGenerator_;
  std::uint32_t podNumber_ = 0;
  bool remoteMgnAllowed_ = false;
  std::uint32_t port_ = 31500;
  bool formsEventsDisabled_ = true;
  // The operator answered Yes to the closing question: the window closes once the stop is
  // confirmed.
  bool closeAfterStop_ = false;
  // The window is closing or closed: no event of the session is shown any more.
  bool closing_ = false;
  // Locks or unlocks the editing controls for the snapshot shown.
  void LockControls(bool locked);
  // Gives the session the configured laser power ranges (start-up, after Setup ▸ Settings).
  void PushLaserPowerRanges();
  // Makes the options for the session from the configuration.
  GenerationSession::Options SessionOptions(double maxHighSpeedSeconds);
  std::optional<std::string> currentFile_;
  std::string currentDir_;
  // The editor's set-up as a settings file when the session was last told of a change.
  std::string editorText_;
  // How the link names the device it opened, for the unit-state section.
  std::string unitPort_;
  std::string unitPortDescription_;
  // The user's own recent files and dialog folder (Form1Services::userFiles).
  std::unique_ptr<UserSwitches> userFiles_;
  QMenu* menuFileOpenRecent_ = nullptr;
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

  // ---- Editor, panels and laser power state ----
  // The editor's tests switch remote mode directly to reach the remote form of the editor.
  friend struct Form1EditorTestAccess;
  // The channel whose frequency label is red.
  std::uint32_t limitingChannel_ = 0;
  // True while the editor fills its rows: a box hidden or refilled then stores nothing.
  bool editorRefreshing_ = false;
  // The text each frequency box showed when the program or its handler last wrote it: the
  // previous value of the operator's next change.
  QString internalFreqShownText_;
  QString highSpeedFreqShownText_;
  // ConnectEditorAndPanels has run.
  bool panelsConnected_ = false;
  // Returned for channel indexes without a panel.
  QLabel* spareChannelLabel_ = nullptr;
  // The shared body of the two frequency handlers.
  void FrequencyBoxChanged(QSpinBox* box, QString& shownText, bool highSpeed);
  // Shows the panel of the current speed mode for a Trig/Sync item (0, 1, 2 in menu order).
  void ShowTrigSyncPanel(int item);
  // Shows a panel: its description and rows; hiddenWhenContinuous (-1 for none) is hidden
  // too while "Continuous" is chosen.
  void ShowPanelRows(const QString& description, const std::vector<int>& rows,
                     int hiddenWhenContinuous);
  // Chains the tab order of the pattern's boxes: channels left to right, rows top to bottom.
  void UpdateEditorTabOrder();
  // Folds a row's multiplier into its time (time × multiplier, multiplier 1).
  void FoldMultiplier(std::uint32_t channelIndex, std::uint32_t row);

  // ---- Files state ----
  // Makes a pattern the window's pattern from elsewhere than File ▸ Open: the file name is
  // forgotten so that Save never writes it over the file last opened.
  void AdoptForeignPattern(PulsePattern pattern);
  // Shared ending of the two load forms (form1_files.cpp).
  void ShowLoadedPattern(PulsePattern pattern, bool remote);
  // The file dialogs (form1_files.cpp); the chosen name, none when cancelled.
  std::optional<std::string> AskFileName(bool save);
};
