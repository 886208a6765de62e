// Form1: the control-unit poller and the recovery from a lost USB link.

#include "app/form1.h"

void Form1::startNewUiPodPollerThread() {}

void Form1::shutdownPodPollerThreads() {}

void Form1::podUsbConnectionLostEvent(const FTDIException& /*ex*/) {}
