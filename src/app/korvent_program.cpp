#include "app/korvent_program.h"

#include <QApplication>

int RunKorventProgram(int argc, char** argv) {
  try {
    QApplication app(argc, argv);
    return 0;
  } catch (...) {
    return 0;
  }
}
