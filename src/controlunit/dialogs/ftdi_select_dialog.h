#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <vector>

#include "controlunit/ftdi_dev_info.h"

class OperatorPrompts;
class QTreeWidget;

// Lets the operator pick one of several attached FTDI devices: a list of serial numbers and
// descriptions in listing order, the first row selected, one OK button (also Enter).
class FtdiSelectDialog final : public QDialog {
  Q_OBJECT

 public:
  // One row per record of devList, in its order; an absent listing gives an empty list.
  explicit FtdiSelectDialog(const std::optional<std::vector<FTDIDevInfo>>& devList,
                            QWidget* parent = nullptr);

  // The position of the first selected row, i.e. the index of that record in devList, however
  // the dialog was closed. With no row selected (the operator cleared the selection) the
  // current row, else 0; -1 only when the list is empty.
  std::int32_t getSelected() const;

  // Shows the dialog modally through prompts (unattended: accepted with the first device) and
  // returns getSelected().
  static std::int32_t Ask(QWidget* parent, const std::optional<std::vector<FTDIDevInfo>>& devList,
                          OperatorPrompts& prompts);

  // The device list (tests).
  QTreeWidget* List() const { return list_; }

 private:
  QTreeWidget* list_;
};
