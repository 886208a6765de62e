#pragma once

#include <cstdint>
#include <functional>

#include "controlunit/ftdi_exception.h"

// Receiver of the link's "USB connection lost" reports. Called on whatever thread met the
// failure (often the generation worker); implementations hand the work to their own thread.
class IPodEvents {
 public:
  virtual ~IPodEvents() = default;

  // A failure that means the USB link to the control unit is lost.
  virtual void podUsbConnectionLostEvent(const FTDIException& ex) = 0;
};

// Called once when a generation worker ends, on the worker thread, with its result: 99 after
// every run that was started, the unit's refusal code when it refused to start, 254 when the
// start failed.
using PodClient = std::function<void(std::int32_t status)>;

// Carries a lost-link report to another thread.
using PodUsbConnectionLostEvent = std::function<void(const FTDIException& ex)>;
