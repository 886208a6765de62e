#pragma once
// Placeholder until the device dialogs land.
#include <QDialog>
#include <optional>
#include <vector>
#include "controlunit/ftdi_dev_info.h"
class FtdiSelectDialog : public QDialog {
 public:
  explicit FtdiSelectDialog(const std::optional<std::vector<FTDIDevInfo>>& devList, QWidget* parent = nullptr)
      : QDialog(parent) { (void)devList; setWindowTitle("Korvent Control: Select FTDI USB device to connect"); }
  int getSelected() const { return 0; }
};
