// Form1: the laser power controls.

#include "app/form1.h"

void Form1::initVoltageControls() {}

void Form1::doVoltageControlsLayout() {}
