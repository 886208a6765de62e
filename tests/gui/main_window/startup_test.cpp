/*
 * Starts the main window against simulated USB devices and an edited configuration, then checks
 * the prompts shown, the state reached and the controls left enabled. The devices, configuration
 * edits and dialog answers must be in place before the window is constructed, because start-up
 * consumes them. Prompts are recorded in prompts_, so a test can count them by title and read
 * their texts afterwards. Tests that need unusual services construct Form1 themselves, the others
 * go through the fixture's start helpers.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "config/config_result.h"
#include "controlunit/dialogs/usb_re_connect_form.h"
#include "controlunit/pod.h"
#include "form1_fixture.h"
#include "generator/pulse_generator.h"
#include "ui/channel_panel.h"

namespace {

using StartupTest = Form1Fixture;

TEST_F(StartupTest, OpensOnTheSimulatedUnitWithoutAPrompt) {
  Form1& form = StartAndShow();
  // The streamed front() is evaluated only when the expectation fails, that is when the history
  // has an entry, so an empty history is never read.
  EXPECT_TRUE(prompts_.History().empty()) << prompts_.History().front().title.toStdString();
  EXPECT_TRUE(form.PodIdOk());
  EXPECT_EQ(form.State(), ApplicationStateChange);
  EXPECT_EQ(form.View().buttonSet->text(), QStringLiteral("Set"));
  EXPECT_EQ(form.View().buttonGenerate->text(), QStringLiteral("Start"));
  EXPECT_FALSE(form.View().buttonGenerate->isEnabled());
  // Panel indexes start at 0, so index 1 is the second channel.
  EXPECT_EQ(form.GetChannelPanel(1)->NameLabel()->text(), QStringLiteral("Laser 1 (Orvel)"));
  EXPECT_TRUE(form.View().checkBoxRemoteMode->isVisible())
      << "the template allows remote management";
  EXPECT_EQ(form.DefaultLogFile(), ProgramDir() + "log.txt");
}

TEST_F(StartupTest, ASecondCopyIsToldAndEndsBeforeItsWindowAppears) {
  Form1Services services = Services();
  // The check for a running copy is a replaceable function; answering true here imitates a second
  // copy without starting another process.
  services.anotherInstanceRunning = [] { return true; };
  form_ = std::make_unique<Form1>(services);
  EXPECT_TRUE(form_->ExitRequested());
  EXPECT_FALSE(form_->isVisible());
  ASSERT_EQ(prompts_.History().size(), 1u);
  EXPECT_EQ(prompts_.History()[0].kind, QStringLiteral("warning"));
  EXPECT_EQ(prompts_.History()[0].title, QStringLiteral("Error while checking system!"));
  EXPECT_EQ(prompts_.History()[0].text, QStringLiteral("Another instance already running!"));
}

TEST_F(StartupTest, WithoutADeviceTheOperatorCanGoOnWithoutTheUnit) {
  // An empty device list stands for a computer with no unit attached. It replaces the fixture's
  // simulated unit before the window is built.
  usb_ = std::make_unique<SimulatedD2xx>(clock_, std::vector<SimulatedD2xx::DeviceSpec>{});
  // Reconnect once (still nothing there), then go on without the unit.
  prompts_.ThenDialogResult(UsbReConnectForm::RESULT_RETRY);
  prompts_.ThenDialogResult(UsbReConnectForm::RESULT_IGNORE);
  Form1& form = StartAndShow();
  // One dialog for the first failed search and one after the retry; the second answer, ignore,
  // ends the loop.
  EXPECT_EQ(prompts_.Count(QStringLiteral("KORVENT Control USB error")), 2);
  EXPECT_EQ(prompts_.Count(QStringLiteral("Error while initializing KORVENT Control Unit.")), 0)
      << "no id warning once the USB dialog was shown";
  EXPECT_FALSE(form.PodIdOk());
  EXPECT_EQ(form.State(), ApplicationStateChange);
  ASSERT_TRUE(form.HasPattern());
  EXPECT_EQ(form.CurrentPattern().GetChannelCount(), 8u);
  EXPECT_TRUE(form.View().groupBoxTrigSync->isEnabled());
}

// The unit answers with id 9 while the configuration asks for 42. The warning names the number
// that was looked for, not the one that was found.
TEST_F(StartupTest, AUnitWithAnotherIdIsNamedInOneWarning) {
  usb_->WithUnit(0, [](SimulatedUnit& unit) { unit.SetPodId(9); });
  EditConfig("key=\"pod_number\" value=\"1\"", "key=\"pod_number\" value=\"42\"");
  Form1& form = StartAndShow();
  EXPECT_FALSE(form.PodIdOk());
  ASSERT_EQ(prompts_.Count(QStringLiteral("Error while initializing KORVENT Control Unit.")), 1);
  EXPECT_EQ(prompts_.History().front().text,
            QStringLiteral("Control Unit cannot be found with the id number: 42"));
}

// With no pod number configured and two units attached, start-up asks for the number and for
// the device through the dialogs' own Ask, and opens the unit the operator picked.
TEST_F(StartupTest, TheOperatorNamesThePodNumberAndPicksTheSecondOfTwoUnits) {
  usb_ = std::make_unique<SimulatedD2xx>(
      clock_, std::vector<SimulatedD2xx::DeviceSpec>{SimulatedD2xx::DefaultDevice(0, 1),
                                                     SimulatedD2xx::DefaultDevice(1, 2)});
  EditConfig("<add key=\"pod_number\" value=\"1\" />", "");
  // The answers are used in the order they are queued, so the pod number comes first and the
  // device list second. Each function works the real dialog's widgets and returns its result code,
  // as a closed dialog would.
  prompts_.ThenDialog([](QDialog& dialog) {
    QTest::keyClicks(dialog.findChild<QLineEdit*>(), "2");
    QTest::keyClick(dialog.findChild<QLineEdit*>(), Qt::Key_Enter);
    return dialog.result();
  });
  prompts_.ThenDialog([](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>();
    // Top-level items count from 0, so this is the device given id 2 above, matching the number
    // typed in the first dialog.
    list->setCurrentItem(list->topLevelItem(1));
    dialog.accept();
    return dialog.result();
  });
  Form1& form = StartAndShow();
  ASSERT_EQ(prompts_.History().size(), 2u);
  EXPECT_EQ(prompts_.History()[0].title, QStringLiteral("Pod Number Needed"));
  EXPECT_EQ(prompts_.History()[1].title,
            QStringLiteral("Korvent Control: Select FTDI USB device to connect"));
  EXPECT_TRUE(form.PodIdOk()) << "the second unit answers with id 2";
  // The entry was removed from the configuration before the start, so the 2 read here shows that
  // the typed number was written back.
  std::uint32_t stored = 0;
  EXPECT_EQ(config_->GetPodNumber(stored), APP_CFG_ERROR_NONE);
  EXPECT_EQ(stored, 2u);
}

// No answer is queued, so the dialog is cancelled. Start-up still goes on, with 0 as the number
// searched for, and the id warning then names that 0.
TEST_F(StartupTest, ACancelledPodNumberDialogLeavesNumberZero) {
  EditConfig("<add key=\"pod_number\" value=\"1\" />", "");
  Form1& form = StartAndShow();  // unattended: Cancel
  EXPECT_EQ(prompts_.Count(QStringLiteral("Pod Number Needed")), 1);
  EXPECT_FALSE(form.PodIdOk());
  ASSERT_EQ(prompts_.Count(QStringLiteral("Error while initializing KORVENT Control Unit.")), 1);
  EXPECT_EQ(prompts_.History().back().text,
            QStringLiteral("Control Unit cannot be found with the id number: 0"));
}

// A USB library whose device listing fails with something no handler foresees: a start-up
// step that fails after the configuration was read, before the generator is made.
struct UnforeseenFailure {};
// Passes each call on to the simulated library except the device listing, so the listing is the
// one step that behaves differently from the other tests.
class ThrowingListD2xx final : public D2xx {
 public:
  explicit ThrowingListD2xx(SimulatedD2xx& usb) : usb_(usb) {}
  // The thrown type does not derive from std::exception, so a handler for that class would not
  // match and no message text can be taken from it. This is why the prompt below reads "Unknown
  // error".
  FT_STATUS ListDevices(void*, void*, std::uint32_t) override { throw UnforeseenFailure{}; }
  FT_STATUS Open(int n, FT_HANDLE* h) override { return usb_.Open(n, h); }
  FT_STATUS OpenEx(void* a, std::uint32_t f, FT_HANDLE* h) override { return usb_.OpenEx(a, f, h); }
  FT_STATUS SetTimeouts(FT_HANDLE h, std::uint32_t r, std::uint32_t w) override {
    return usb_.SetTimeouts(h, r, w);
  }
  FT_STATUS SetBaudRate(FT_HANDLE h, std::uint32_t b) override { return usb_.SetBaudRate(h, b); }
  FT_STATUS SetDataCharacteristics(FT_HANDLE h, std::uint8_t w, std::uint8_t s,
                                   std::uint8_t p) override {
    return usb_.SetDataCharacteristics(h, w, s, p);
  }
  FT_STATUS Write(FT_HANDLE h, const void* b, std::uint32_t n, std::uint32_t* w) override {
    return usb_.Write(h, b, n, w);
  }
  FT_STATUS GetStatus(FT_HANDLE h, std::uint32_t* r, std::uint32_t* t, std::uint32_t* e) override {
    return usb_.GetStatus(h, r, t, e);
  }
  FT_STATUS Read(FT_HANDLE h, void* b, std::uint32_t n, std::uint32_t* g) override {
    return usb_.Read(h, b, n, g);
  }
  FT_STATUS Close(FT_HANDLE h) override { return usb_.Close(h); }

 private:
  SimulatedD2xx& usb_;
};

// The limit is changed from its usual 10000 ms to 2000 ms, so a value left at the usual setting
// would show. The generator holds it in seconds, 2.0, and the input box in milliseconds, 2000.
TEST_F(StartupTest, AfterAnInitializationErrorTheConfiguredHighSpeedLimitStillHolds) {
  EditConfig("key=\"max_high_speed_repeat_time_ms\" value=\"10000\"",
             "key=\"max_high_speed_repeat_time_ms\" value=\"2000\"");
  ThrowingListD2xx usb(*usb_);
  Form1Services services = Services();
  Form1Services throwing{
      services.config, usb, services.clock, services.prompts, services.programDir, "", {}, {}};
  form_ = std::make_unique<Form1>(throwing);
  // The exception does not leave the constructor: it becomes one prompt, and the window and its
  // generator can still be used.
  ASSERT_EQ(prompts_.Count(QStringLiteral("Initialization Error")), 1);
  EXPECT_EQ(prompts_.History().front().text, QStringLiteral("Unknown error"));
  EXPECT_DOUBLE_EQ(form_->Generator().GetMaxHighSpeedRepeatTimeSec(), 2.0);
  EXPECT_DOUBLE_EQ(form_->View().numericUpDownHighSpeedRepeatForTime->maximum(), 2000.0);
}

TEST_F(StartupTest, CoolingTimeMissingOrZeroIsReportedAndSixtySecondsAreUsed) {
  // A missing entry is reported as -1 and a zero entry as 0, so the operator can tell the two
  // apart; both end with 60 seconds.
  const struct {
    const char* entry;
    const char* shown;
  } cases[] = {{"", "-1"}, {"<add key=\"hs_cooling_time\" value=\"0\" />", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // The framework calls SetUp once per test, not once per case. Each case calls it again for a
    // fresh configuration, because the edit below looks for the value 60 that the previous case
    // replaced.
    SetUp();
    EditConfig("<add key=\"hs_cooling_time\" value=\"60\" />", c.entry);
    prompts_.Clear();
    Form1& form = Start();
    ASSERT_EQ(prompts_.Count(QStringLiteral("KORVENT Control")), 1);
    const auto& box = prompts_.History().front();
    EXPECT_EQ(box.kind, QStringLiteral("error"));
    EXPECT_EQ(box.text, QStringLiteral("Error: Invalid laser cooling time default value %1s in the "
                                       "configuration file! Using value 60s as default!")
                            .arg(QLatin1String(c.shown)));
    EXPECT_EQ(form.Generator().GetSettingCoolingTimeInSeconds(), 60u);
    TearDown();
  }
}

TEST_F(StartupTest, AStaleDefaultFileOfAnOldInstallationIsRepointed) {
  const std::string stale = "C:\\Program Files\\KORVENT Control 4.2\\default.ksf";
  const struct {
    bool besideProgram;
    std::string expected;
  } cases[] = {{true, ProgramDir() + "default.ksf"}, {false, stale}};
  // The path is changed only when a default.ksf exists beside the program; without one the stale
  // path is kept as it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.besideProgram);
    SetUp();
    config_->SetDefaultFilePath(stale);
    // The version is unchanged: the old folder's name alone is the reason to look.
    config_->WriteSoftwareVersion(SOFTWARE_VERSION_STR);
    if (c.besideProgram) {
      dir_.Write("default.ksf", "x");
    } else {
      // Removing a file that does not exist is not an error for std::filesystem::remove, so this
      // works whether or not the fixture made one.
      std::filesystem::remove(dir_ / "default.ksf");
    }
    Start();
    EXPECT_EQ(config_->GetDefaultFilePath(), c.expected);
    TearDown();
  }
}

TEST_F(StartupTest, AGeneratingUnitIsAdoptedWithItsPatternAndTheControlsLocked) {
  // Load and start a run at the unit before the program starts.
  PulseGenerator generator(nullptr, 10.0);
  PulsePattern pattern = PulsePattern::CreateDefault(8);
  pattern.SetPulseTime(0, 1, 5.0);
  pattern.SetPulseTime(0, 2, 995.0);
  SignalBuffer buffer = generator.BuildSignalBuffer(pattern);
  {
    // The inner block ends this connection before the window starts and opens the same simulated
    // device itself. The run goes on in the unit meanwhile, which is the situation to be adopted.
    Pod pod(nullptr, nullptr, *usb_, clock_);
    const FTDIDevInfo device(0, std::string("sim"), std::string("KVSIM001"));
    pod.InitializeMx(1, &device);
    ASSERT_EQ(pod.SetDataMx(buffer), 99);
    ASSERT_EQ(pod.EnterActiveMx(), 99);
    pod.UninitializeMx();
  }
  Form1& form = StartAndShow();
  EXPECT_EQ(form.State(), ApplicationStateRun);
  // 5.0 is the time loaded through the Pod above, so the window shows the pattern read back from
  // the unit.
  EXPECT_EQ(form.CurrentPattern().GetPulseTime(0, 1), 5.0);
  EXPECT_FALSE(form.View().groupBoxTrigSync->isEnabled());
  EXPECT_FALSE(form.View().panelPulsePattern->isEnabled());
  EXPECT_EQ(form.View().buttonGenerate->text(), QStringLiteral("Stop"));
  // Closing leaves the run going: the program only watched it.
  form_.reset();
  EXPECT_TRUE(IsGeneratingState(usb_->UnitState()));
}

TEST_F(StartupTest, ScaleFactorsComeFromTheGenerateControlsGroup) {
  Form1& form = Start();
  EXPECT_EQ(form.XDpiScale(), 1.0);
  // At scale 1.0 the result is the plain sum of 20 and 4.0.
  EXPECT_EQ(form.dpiScaleWidth(20, 4.0), 24);
  // As if the display had scaled the designed 240 x 84 group by one and a half.
  const_cast<QGroupBox*>(form.View().groupBoxGenControls)->setMaximumSize(400, 400);
  // The maximum size was raised first because Qt limits a resize to the widget's maximum. 360 /
  // 240 and 126 / 84 both give 1.5.
  const_cast<QGroupBox*>(form.View().groupBoxGenControls)->resize(360, 126);
  EXPECT_EQ(form.quessDpiScaleX(), 1.5);
  EXPECT_EQ(form.quessDpiScaleY(), 1.5);
}

TEST_F(StartupTest, AMissingManualNamesItsPathAndTheReason) {
  Form1& form = StartAndShow();
  EXPECT_FALSE(form.showDocumentUsingSystemProcessStart(Form1::MANUAL_KORVENT_ORVEL));
  // Stops the test if no prompt was shown, since back() on an empty history is undefined.
  ASSERT_FALSE(prompts_.History().empty());
  const auto& box = prompts_.History().back();
  EXPECT_TRUE(box.title.isEmpty());
  // Only the beginning is compared; the reason that follows is left open.
  EXPECT_TRUE(box.text.startsWith(QString::fromStdString(
      "Could not open manual '" + ProgramDir() + "Orvel_Manual.pdf'\r\n\r\nReason:\r\n\r\n")))
      << box.text.toStdString();
}

}  // namespace
