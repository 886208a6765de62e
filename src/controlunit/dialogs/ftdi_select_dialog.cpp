/*
 * Turns a device listing into a two-column list and hands back the position of the row the
 * operator settled on. The constructor fills the rows in listing order, and getSelected depends on
 * that order, since a row's position doubles as the index into the caller's vector. Ask ties the
 * two together: it builds the dialog, runs it through the prompts object and then reads the
 * selection.
 */
#include "controlunit/dialogs/ftdi_select_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/operator_prompts.h"
#include "ui/qt_text.h"

FtdiSelectDialog::FtdiSelectDialog(const std::optional<std::vector<FTDIDevInfo>>& devList,
                                   QWidget* parent)
    : QDialog(parent), list_(new QTreeWidget(this)) {
  setWindowTitle(QStringLiteral("Korvent Control: Select FTDI USB device to connect"));
  // Always on top, no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

  auto* label = new QLabel(QStringLiteral("Several FTDI USB devices have been found in this "
                                          "computer. \nPlease, select a device to connect from "
                                          "the list below."),
                           this);

  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Serial Number"), QStringLiteral("Description")});
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setAllColumnsShowFocus(true);
  // With stretching off, the last column keeps its set width, on which the minimum width computed
  // below relies.
  list_->header()->setStretchLastSection(false);
  list_->setColumnWidth(0, 103);
  list_->setColumnWidth(1, 204);
  if (devList) {
    for (const FTDIDevInfo& device : *devList) {
      // Creating the item with the tree as parent appends it and gives the tree ownership, so
      // sorting or skipping records here would break the row-to-index match.
      auto* row = new QTreeWidgetItem(list_);
      row->setText(0, ToQString(device.getSerialNumber().value_or("")));
      row->setText(1, ToQString(device.getDescription().value_or("")));
    }
  }
  if (list_->topLevelItemCount() > 0) {
    // Making the first row current also selects it in single-selection mode, so pressing Enter at
    // once yields index 0.
    list_->setCurrentItem(list_->topLevelItem(0));
  }

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(list_);
  layout->addWidget(ok, 0, Qt::AlignRight);
  list_->setFocus();
  // Fixed size: the list is just wide enough for its two columns.
  list_->setMinimumWidth(103 + 204 + 2 * list_->frameWidth() + 4);
  setFixedSize(sizeHint());
}

std::int32_t FtdiSelectDialog::getSelected() const {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (!selected.isEmpty()) {
    // Single selection: the first selected row is the only one.
    return list_->indexOfTopLevelItem(selected.front());
  }
  // This test must precede the fallback below, whose 0 is a valid index only when at least one row
  // exists.
  if (list_->topLevelItemCount() == 0) {
    return -1;
  }
  // The caller needs an index into its listing: a cleared selection falls back to the row
  // with the focus, which is the one the operator last touched.
  QTreeWidgetItem* current = list_->currentItem();
  // With three devices, Ctrl-clicking the selected second row clears the selection but leaves that
  // row current, so the result is 1.
  return current != nullptr ? list_->indexOfTopLevelItem(current) : 0;
}

std::int32_t FtdiSelectDialog::Ask(QWidget* parent,
                                   const std::optional<std::vector<FTDIDevInfo>>& devList,
                                   OperatorPrompts& prompts) {
  FtdiSelectDialog dialog(devList, parent);
  // The dialog's result code is dropped, so closing the window also yields a row index.
  prompts.ExecDialog(dialog, QDialog::Accepted,
                     QStringLiteral("Several FTDI USB devices have been found in this computer. "
                                    "Please, select a device to connect from the list below."));
  return dialog.getSelected();
}
