#pragma once
// Placeholder until the about box lands.
#include <QDialog>
class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent = nullptr) : QDialog(parent) {
    setWindowTitle("About KORVENT");
  }
};
