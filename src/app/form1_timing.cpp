// Form1: the timing diagram below the editor, its Setup switch and its export.

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QSplitter>

#include "app/form1.h"

#include <stdexcept>

#include "config/app_config.h"
#include "config/dialogs/settings_form.h"
#include "generator/pulse_generator.h"
#include "pattern/number_format.h"
#include "pattern/settings_file.h"
#include "ui/channel_panel.h"
#include "ui/operator_prompts.h"
#include "ui/qt_text.h"
#include "ui/timing_diagram_view.h"

namespace {

// Keeps the timing diagram in step with the editor, highlights rows in it, shows or hides it and
// exports it as PNG or SVG. UpdateTimingDiagram is the common entry after a change: it first lets
// NoteEditorChange tell the session about a real edit and then redraws the diagram if it is shown.
// The highlight is shared state, made of one channel and its rows, which the mirror and clear
// methods keep together.
constexpr std::string_view TIMING_DIAGRAM_FILTER =
    "PNG images (*.png)|*.png|SVG drawings (*.svg)|*.svg";

}  // namespace

std::vector<std::string> Form1::ChannelNames() {
  std::vector<std::string> names;
  for (std::uint32_t c = 0; c < NUM_CHANNELS_UI; ++c) {
    names.push_back(ToStdString(GetChannelLabel(c)->text()));
  }
  return names;
}

void Form1::UpdateTimingDiagram() {
  // Comes before the visibility test, so the session hears of edits even while the diagram is
  // hidden.
  NoteEditorChange();
  TimingDiagramView* diagram = view_.timingDiagram;
  if (diagram == nullptr || !signalGenerator_ || !diagram->isVisibleTo(this)) {
    return;
  }
  diagram->ShowPattern(pulsePattern_, *signalGenerator_, ChannelNames());
}

void Form1::NoteEditorChange() {
  if (!signalGenerator_ || !session_) {
    return;
  }
  // The settings file's text names the editor's whole set-up; only a real change counts.
  const NumberFormat format = NumberFormat::Current();
  std::string text;
  try {
    text = SettingsFile::ToText(
        pulsePattern_,
        [this, &format](pugi::xml_node node) { signalGenerator_->WriteSettings(node, format); },
        format);
  } catch (const std::invalid_argument&) {
    // editorText_ keeps the last complete text, so the next valid value is compared with that one.
    return;  // a value being typed that is no number yet
  }
  if (text == editorText_) {
    return;
  }
  // An empty editorText_ means nothing was recorded yet: the first text is only the baseline.
  // After that, changing a delay from 5 to 6 is reported once, and entering 6 again is not.
  const bool first = editorText_.empty();
  editorText_ = std::move(text);
  if (!first) {
    session_->NoteOperatorEdit();
  }
}

void Form1::MirrorHighlightOnDiagram(std::uint32_t channelIndex,
                                     const std::vector<std::uint32_t>& rows) {
  if (view_.timingDiagram == nullptr) {
    return;
  }
  // Rows add up within one channel, without duplicates: {1, 2} followed by {2, 3} highlights 1, 2
  // and 3. A call for another channel starts from an empty list.
  if (diagramHighlightChannel_ != channelIndex) {
    diagramHighlightRows_.clear();
  }
  diagramHighlightChannel_ = channelIndex;
  for (std::uint32_t row : rows) {
    if (std::find(diagramHighlightRows_.begin(), diagramHighlightRows_.end(), row) ==
        diagramHighlightRows_.end()) {
      diagramHighlightRows_.push_back(row);
    }
  }
  view_.timingDiagram->SetHighlight(channelIndex, diagramHighlightRows_);
}

void Form1::ClearDiagramHighlight(std::uint32_t channelIndex) {
  if (view_.timingDiagram == nullptr || diagramHighlightChannel_ != channelIndex) {
    return;
  }
  diagramHighlightRows_.clear();
  // One past the last channel index, so it stands for no channel; a clear request from a channel
  // that does not own the highlight is ignored above.
  diagramHighlightChannel_ = NUM_CHANNELS_UI;
  view_.timingDiagram->ClearHighlight();
}

void Form1::ApplyTimingDiagramVisibility(bool show) {
  view_.menuItemShowTimingDiagram->setChecked(show);
  view_.timingDiagram->setVisible(show);
  if (show) {
    UpdateTimingDiagram();
  }
}

void Form1::menuItemShowTimingDiagram_Click() {
  // The action has already toggled its check mark.
  const bool show = view_.menuItemShowTimingDiagram->isChecked();
  config_.SetShowTimingDiagram(show);
  ApplyTimingDiagramVisibility(show);
  AdjustFormSize();
}

void Form1::menuItemFileExportTimingDiagram_Click() {
  QFileDialog dialog(this, QStringLiteral("Export Timing Diagram"), ToQString(currentDir_));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(SettingsForm::ToQtNameFilters(TIMING_DIAGRAM_FILTER));
  dialog.setDefaultSuffix(QStringLiteral("png"));
  if (prompts_.ExecDialog(dialog, QDialog::Rejected, QStringLiteral("Export Timing Diagram")) !=
          QDialog::Accepted ||
      dialog.selectedFiles().isEmpty()) {
    return;
  }
  ExportTimingDiagram(dialog.selectedFiles().front());
}

bool Form1::ExportTimingDiagram(const QString& path) {
  // The file shows the pattern and settings of this moment: a hidden diagram is not kept up to
  // date, and an edit may not have reached a shown one yet.
  view_.timingDiagram->ShowPattern(pulsePattern_, *signalGenerator_, ChannelNames());
  // The suffix alone chooses the format, in either case: "plot.SVG" is drawn as SVG, and any other
  // ending goes to the PNG export.
  const bool svg = path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
  const bool written =
      svg ? view_.timingDiagram->ExportSvg(path) : view_.timingDiagram->ExportPng(path);
  if (!written) {
    prompts_.ShowBox(this, OperatorPrompts::BoxKind::Warning, QStringLiteral("Export failed"),
                     QStringLiteral("Could not write the timing diagram to '%1'.").arg(path));
  }
  return written;
}
