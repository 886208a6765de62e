#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>

#include "app/form1.h"
#include "config/app_config.h"
#include "controlunit/clock.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "gui_test_support.h"
#include "logging/window/debug_form.h"
#include "scripted_prompts.h"
#include "support/scratch_dir.h"

// A whole main window on the simulated control unit, a scaled clock and a scratch copy of the
// default configuration, with scripted operator prompts. The process-wide tables and flags
// are reset for every test.
class Form1Fixture : public ::testing::Test {
 protected:
  static constexpr double CLOCK_SPEEDUP = 50.0;

  Form1Fixture() = default;
  // A fixture whose clock runs `speedup` times faster than real time.
  explicit Form1Fixture(double speedup) : clock_(speedup) {}

  void SetUp() override {
    PulsePattern::ResetChannelTables();
    configText_ =
        ScratchDir::Read(std::filesystem::path(KORVENT_SOURCE_DIR) / "data/KORVENT.config.xml");
    ASSERT_FALSE(configText_.empty());
    config_ = std::make_unique<AppConfig>(dir_ / "KORVENT.kcfg");
    config_->WriteObfuscated(configText_);
    usb_ = std::make_unique<SimulatedD2xx>(clock_);
  }

  void TearDown() override {
    form_.reset();
    DebugForm::DestroyInstance();
  }

  // Replaces the configuration with the template where `from` is replaced by `to`.
  void EditConfig(const std::string& from, const std::string& to) {
    const auto at = configText_.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    configText_.replace(at, from.size(), to);
    config_->WriteObfuscated(configText_);
  }

  std::string ProgramDir() const { return dir_.Path().string() + "/"; }

  Form1Services Services() {
    return Form1Services{*config_, *usb_, clock_, prompts_, ProgramDir(), "", {}, {}};
  }

  // Constructs the window (the start-up sequence) without showing it.
  Form1& Start() {
    form_ = std::make_unique<Form1>(Services());
    return *form_;
  }

  // Constructs and shows the window, which runs its first-showing step.
  Form1& StartAndShow() {
    Start();
    form_->show();
    EXPECT_TRUE(WaitUntil([this] { return form_->isVisible(); }));
    return *form_;
  }

  ScratchDir dir_;
  std::string configText_;
  std::unique_ptr<AppConfig> config_;
  ScaledClock clock_{CLOCK_SPEEDUP};
  std::unique_ptr<SimulatedD2xx> usb_;
  ScriptedPrompts prompts_;
  std::unique_ptr<Form1> form_;
};
