// The laser power boxes: which are shown, where, and the percent/voltage conversion.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editor_test_support.h"
#include "logging/window/debug_form.h"

namespace {

using VoltagesTest = EditorFixture;

TEST(VoltageConversion, PercentAndVoltageInTheConfiguredRange) {
  struct Case {
    double voltage;
    double minimum;
    double maximum;
    std::int32_t percent;
  } toPercent[] = {
      {50, 20, 80, 51},  // 30 / 60 × 99 + 1 = 50.5, halves up
      {20, 20, 80, 1},   {80, 20, 80, 100},
      {10, 20, 80, 1},  // outside the range: 1 or 100
      {95, 20, 80, 100}, {0, 20, 80, 1},
      {40, 40, 40, 100},  // range 0: the one configured voltage is full power
      {41, 40, 40, 100}, {39, 40, 40, 1},
  };
  for (const Case& c : toPercent) {
    EXPECT_EQ(Form1::VoltageToPercent(c.voltage, c.minimum, c.maximum), c.percent)
        << c.voltage << " in " << c.minimum << ".." << c.maximum;
  }
  struct Back {
    double percent;
    std::int32_t voltage;
  } toVoltage[] = {{100, 80}, {1, 20}, {0, 19}, {51, 50}, {50, 50}};
  for (const Back& b : toVoltage) {
    EXPECT_EQ(Form1::PercentToVoltage(b.percent, 20, 80), b.voltage) << b.percent;
  }
  // Never below 1, never above 100.
  EXPECT_EQ(Form1::PercentToVoltage(0, 1, 100), 1);
  EXPECT_EQ(Form1::PercentToVoltage(100, 1, 100), 100);
  EXPECT_EQ(Form1::PercentToVoltage(77, 40, 40), 40);
}

TEST_F(VoltagesTest, BoxTwoConvertsInItsConfiguredRange) {
  // Channel 4 (index 3) made an Orvel laser; its power range 20 .. 80.
  EditConfig("<add key=\"chn4_hs_dc\" value=\"0.02\" />",
             "<add key=\"chn4_hs_dc\" value=\"0.001\" />");
  EditConfig("<add key=\"voltage2_min\" value=\"10\" />",
             "<add key=\"voltage2_min\" value=\"20\" />");
  EditConfig("<add key=\"voltage2_max\" value=\"100\" />",
             "<add key=\"voltage2_max\" value=\"80\" />");
  Form1& form = ShowActive();
  QSpinBox* box = form.View().numericUpDownVoltage[1];
  ASSERT_TRUE(box->isVisible());
  EXPECT_TRUE(box->isEnabled());

  PulsePattern::SetVoltage(1, 50);
  form.SwitchPulsePattern(form.CurrentPattern());
  EXPECT_EQ(box->value(), 51);

  const struct {
    const char* typed;
    Confirm confirm;
    std::int32_t voltage;
  } entries[] = {{"100", Confirm::Tab, 80}, {"1", Confirm::Enter, 20}, {"0", Confirm::Tab, 19}};
  for (const auto& e : entries) {
    TypeInto(box, QString::fromLatin1(e.typed), e.confirm);
    EXPECT_EQ(PulsePattern::GetVoltage(1), e.voltage) << e.typed;
  }
  // An arrow step stores at once.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Up);
  EXPECT_EQ(PulsePattern::GetVoltage(1), 20);

  // Each box sits centred under its laser's column, also after the columns change width.
  const auto expectCentred = [&form] {
    for (std::uint32_t k : {0u, 1u}) {
      QSpinBox* power = form.View().numericUpDownVoltage[k];
      ChannelPanel* column = form.GetChannelPanel(2 * k + 1);
      const int boxCentre = power->mapTo(&form, power->rect().center()).x();
      const int columnCentre = column->mapTo(&form, column->rect().center()).x();
      EXPECT_NEAR(boxCentre, columnCentre, 1) << "box " << k + 1;
    }
  };
  expectCentred();
  form.View().menuItemShowMultipliers->trigger();
  ASSERT_TRUE(form.MultipliersShown());
  QApplication::processEvents();
  expectCentred();
}

// A voltage from a file or the unit that its box cannot show is held when the box is filled:
// to 1 .. 100, and to the configured maximum while the slot's voltage control is on. Before, 95
// beyond a maximum of 80 went out as 95 and -1 as 255 (full power) while the box showed 100 %
// or 1 %. Box 0's own value (min - range / 99, 19 here) stays.
TEST_F(VoltagesTest, VoltagesAreHeldToWhatTheBoxesShow) {
  EditConfig("<add key=\"voltage2_min\" value=\"10\" />",
             "<add key=\"voltage2_min\" value=\"20\" />");
  EditConfig("<add key=\"voltage2_max\" value=\"100\" />",
             "<add key=\"voltage2_max\" value=\"80\" />");
  Form1& form = ShowActive();
  const struct {
    std::uint32_t slot;  // slot 1 under voltage control (20 .. 80), slot 2 not
    std::int32_t voltage;
    std::int32_t held;
  } cases[] = {{1, 95, 80},   {1, -1, 1}, {1, 19, 19},   {1, 80, 80},
               {2, 150, 100}, {2, 0, 1},  {2, 100, 100}, {2, 5, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "slot " << c.slot << " voltage " << c.voltage);
    const int lines = static_cast<int>(DebugForm::GetInstance()->Text().count("Laser power"));
    PulsePattern::SetVoltage(c.slot, c.voltage);
    form.SwitchPulsePattern(form.CurrentPattern());
    EXPECT_EQ(PulsePattern::GetVoltage(c.slot), c.held);
    EXPECT_EQ(DebugForm::GetInstance()->Text().count("Laser power"),
              lines + (c.voltage != c.held ? 1 : 0));
  }
}

TEST_F(VoltagesTest, BoxesOfDisabledOrOtherLasersStayHidden) {
  // Box 1 is enabled in the configuration but its channel is off; box 2's laser is not Orvel.
  EditConfig("<add key=\"chn2_enabled\" value=\"true\" />",
             "<add key=\"chn2_enabled\" value=\"false\" />");
  EditConfig("<add key=\"voltage3_enabled\" value=\"false\" />",
             "<add key=\"voltage3_enabled\" value=\"true\" />");
  EditConfig("<add key=\"chn6_enabled\" value=\"false\" />",
             "<add key=\"chn6_enabled\" value=\"true\" />");
  Form1& form = ShowActive();
  const auto& boxes = form.View().numericUpDownVoltage;
  EXPECT_FALSE(boxes[0]->isVisible());
  EXPECT_FALSE(boxes[1]->isVisible());
  EXPECT_TRUE(boxes[2]->isVisible());
  EXPECT_FALSE(boxes[3]->isVisible());
  EXPECT_TRUE(form.View().groupBoxVoltages->isVisible());
}

TEST_F(VoltagesTest, WithoutAnyBoxTheGroupVanishesAndThePatternMovesUp) {
  EditConfig("<add key=\"voltage1_enabled\" value=\"true\" />",
             "<add key=\"voltage1_enabled\" value=\"false\" />");
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  EXPECT_FALSE(v.groupBoxVoltages->isVisible());
  EXPECT_EQ(v.tableMainLayout->indexOf(v.groupBoxVoltages), -1);
  ASSERT_TRUE(WaitUntil(
      [&] { return v.panelPulsePattern->y() <= v.groupBoxTrigSync->geometry().bottom() + 10; }));
}

}  // namespace
