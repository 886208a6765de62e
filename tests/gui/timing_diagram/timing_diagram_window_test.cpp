/*
 * Drives the main window as an operator would, through its time boxes, frequency box and menu, and
 * checks that the embedded diagram keeps up. Edits are confirmed with Tab and then read back from
 * the diagram's model. Exports are read back from disk, and the stored switch is checked by
 * starting the form a second time.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>

#include "editor/editor_test_support.h"
#include "generator/pulse_generator.h"
#include "ui/timing_diagram_view.h"

namespace {

class TimingDiagramWindowTest : public EditorFixture {
 protected:
  // Goes through form_ on each call, so it needs an open form.
  const TimingDiagramModel& Diagram() { return form_->View().timingDiagram->Model(); }
};

TEST_F(TimingDiagramWindowTest, FollowsEveryEditAndShowsTheRefusedRows) {
  Form1& form = ShowActive();
  ASSERT_TRUE(form.View().timingDiagram->isVisible());
  EXPECT_EQ(Diagram().SequenceUs(), 0.0);

  // Row 1 of channel 0 gets 2.5 and row 0 gets 1, so the sequence is 3.5 µs, a sum that binary
  // floating point holds exactly.
  TypeInto(Time(0, 1), QStringLiteral("2.5"), Confirm::Tab);
  TypeInto(Time(0, 0), QStringLiteral("1"), Confirm::Tab);
  const TimingLane* camera = Diagram().LaneOfChannel(0);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->name, "Camera 1");
  EXPECT_EQ(camera->sequenceUs, 3.5);
  EXPECT_EQ(Diagram().SequenceUs(), form.CurrentPattern().GetChannelTimeInMicroSeconds(0));

  form.highlightPulseControls(1, QColor(255, 165, 0));
  const TimingLane* laser = Diagram().LaneOfChannel(1);
  ASSERT_NE(laser, nullptr);
  // All ten rows are marked, although no duration was typed for this channel.
  EXPECT_EQ(laser->highlightedRows, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  form.restorePulseControlBackgrounds(1);
  EXPECT_TRUE(Diagram().LaneOfChannel(1)->highlightedRows.empty());
}

// The header follows the repeat frequency box (it said "Repeat period 5 ms (200 Hz)" while the
// panel was set to 10 Hz), and an export after edits made while the diagram was hidden shows
// those edits, not the pattern the diagram showed last.
TEST_F(TimingDiagramWindowTest, HeaderFollowsThePanelAndExportIsNeverStale) {
  Form1& form = ShowActive();
  const MainWindowView& v = form.View();
  TypeInto(Time(0, 1), QStringLiteral("2.5"), Confirm::Tab);
  TypeInto(v.numericUpDownInternalFrequencyHz, QStringLiteral("10"), Confirm::Tab);
  ASSERT_EQ(form.Generator().GetInternalRepeatFrequency(), 10.0);
  EXPECT_EQ(Diagram().GetRunPace(), TimingDiagramModel::RunPace::INTERNAL);
  EXPECT_EQ(Diagram().RunFrequency(), 10u);

  v.menuItemShowTimingDiagram->trigger();
  ASSERT_FALSE(v.timingDiagram->isVisible());
  // Both edits are made while the diagram is hidden, so the export has to use the form's present
  // state: 40 Hz gives 25 ms.
  TypeInto(v.numericUpDownInternalFrequencyHz, QStringLiteral("40"), Confirm::Tab);
  TypeInto(Time(0, 1), QStringLiteral("7.25"), Confirm::Tab);
  const QString path = QString::fromStdString((dir_ / "hidden.svg").string());
  ASSERT_TRUE(form.ExportTimingDiagram(path));
  const std::string svg = ScratchDir::Read(path.toStdString());
  EXPECT_NE(svg.find("Repeat period 25 ms (40 Hz)"), std::string::npos);
  EXPECT_NE(svg.find("sequence 7.25"), std::string::npos);
}

TEST_F(TimingDiagramWindowTest, HidingItIsRememberedForTheNextStart) {
  Form1& form = ShowActive();
  form.View().menuItemShowTimingDiagram->trigger();
  EXPECT_FALSE(form.View().timingDiagram->isVisible());
  EXPECT_FALSE(config_->GetShowTimingDiagram());
  // The first form and the message window's single instance are both destroyed before the second
  // start. The reference form is dangling from here on, so only again may be used.
  form_.reset();
  DebugForm::DestroyInstance();
  Form1& again = StartAndShow();
  EXPECT_FALSE(again.View().timingDiagram->isVisible());
  EXPECT_FALSE(again.View().menuItemShowTimingDiagram->isChecked());
}

TEST_F(TimingDiagramWindowTest, ExportsFromTheFileMenuAsSvgOrPng) {
  Form1& form = ShowActive();
  for (const char* name : {"diagram.svg", "diagram.png"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir_ / name).string();
    // The handler is queued before the menu item is triggered, because the dialog is answered
    // inside that call.
    prompts_.ThenDialog([&path](QDialog& dialog) {
      auto& files = static_cast<QFileDialog&>(dialog);
      files.selectFile(QString::fromStdString(path));
      // QFileDialog declares accept as protected, so it is invoked by name through the
      // meta-object.
      QMetaObject::invokeMethod(&files, "accept");
      return files.result();
    });
    form.View().menuItemFileExportTimingDiagram->trigger();
    const std::string bytes = ScratchDir::Read(path);
    ASSERT_FALSE(bytes.empty());
    if (std::string(name).ends_with(".svg")) {
      EXPECT_NE(bytes.find("<svg"), std::string::npos);
    } else {
      // A PNG file starts with one non-text byte and then these three letters.
      EXPECT_EQ(bytes.substr(1, 3), "PNG");
    }
  }
}

}  // namespace
