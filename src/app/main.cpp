#include "app/korvent_program.h"

// The desktop program: everything lives in korvent_gui, so the tests run the same code.
int main(int argc, char** argv) {
  return RunKorventProgram(argc, argv);
}
