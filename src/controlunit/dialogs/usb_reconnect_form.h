#pragma once
// Placeholder until the device dialogs land.
#include <QDialog>
class UsbReConnectForm : public QDialog {
 public:
  static constexpr int RESULT_RETRY = 4;
  static constexpr int RESULT_IGNORE = 5;
  explicit UsbReConnectForm(QWidget* parent = nullptr) : QDialog(parent) { setWindowTitle("KORVENT Control USB error"); }
};
