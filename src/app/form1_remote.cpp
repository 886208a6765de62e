// Form1: remote mode.

#include "app/form1.h"

void Form1::StopRemoteServer() {}
