#pragma once

#include <QDialog>
#include <cstdint>

class OperatorPrompts;
class Pod;
class QLabel;
class QLineEdit;

// Stores a new id in the control unit. Shows the unit's current id (read once when the dialog
// is made) and takes the new one in a text box; Save sends it and reports the outcome in a
// message box, Cancel clears the box. Both close the dialog after their handler, whatever the
// handler found.
class PodIdDialog final : public QDialog {
  Q_OBJECT

 public:
  // The last id sent to a unit by any id dialog of this process (0 at start).
  static std::uint32_t podNumber_;

  // Reads the current id with GetPodIdMx (a failed read shows -1). An FTDIException of that read
  // leaves the constructor: the dialog is not shown and the caller handles it.
  PodIdDialog(Pod& pod, OperatorPrompts& prompts, QWidget* parent = nullptr);

  // Save's handler: sends the id of the box and reports the outcome; never throws.
  void buttonSave_Click();
  // Cancel's handler: clears the box.
  void buttonCancel_Click();

  // The controls (tests).
  QLineEdit* NewIdBox() const { return textBoxNewId_; }
  QLabel* CurrentIdLabel() const { return labelCurrentId_; }

 private:
  Pod& pod_;
  OperatorPrompts& prompts_;
  QLabel* labelCurrentId_;
  QLineEdit* textBoxNewId_;
};
