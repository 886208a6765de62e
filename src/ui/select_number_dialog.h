#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;

// A small modal dialog that asks for one whole number in a range: a text, a number box and
// "OK" (also Enter) and "Cancel" (also Escape). Fixed size, always on top, no minimise or
// maximise, centred on its parent.
class SelectNumberDialog final : public QDialog {
  Q_OBJECT

 public:
  // Fixed size of the dialog.
  static constexpr int DIALOG_WIDTH = 300;
  static constexpr int DIALOG_HEIGHT = 182;

  // title and text as shown; the box takes minimum .. maximum and starts at initial (brought
  // into the range).
  SelectNumberDialog(const QString& title, const QString& text, int minimum, int maximum,
                     int initial, QWidget* parent);

  // The number in the box.
  int Value() const;
  QSpinBox* NumberBox() const { return numberBox_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 private:
  QLabel* textLabel_;
  QSpinBox* numberBox_;
  QPushButton* okButton_;
  QPushButton* cancelButton_;
};
