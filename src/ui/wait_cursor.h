#pragma once

#include <QApplication>
#include <QCursor>

// Shows the wait cursor for its lifetime (or until Restore), so every path out of an operation
// puts the default cursor back.
class WaitCursor {
 public:
  WaitCursor() { Set(); }
  ~WaitCursor() { Restore(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

  // Shows the wait cursor (again).
  void Set() {
    if (!active_) {
      QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
      active_ = true;
    }
  }
  // Puts the default cursor back.
  void Restore() {
    if (active_) {
      QApplication::restoreOverrideCursor();
      active_ = false;
    }
  }

 private:
  bool active_ = false;
};
