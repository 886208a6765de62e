// Sending a prepared run to the control unit.
#include <stdexcept>

#include "controlunit/pod.h"
#include "generator/pulse_generator.h"
#include "logging/logger.h"

std::int32_t PulseGenerator::PrepareGeneration(const PulsePattern& pattern) {
  if (logger_ != nullptr) {
    logger_->Append("PulseGenerator", "PrepareGeneration");
  }
  // Tested before the buffer is built, so a generator without a unit is reported ahead of anything
  // BuildSignalBuffer might object to.
  if (pod_ == nullptr) {
    throw std::logic_error("no control unit to send the run to");
  }
  const SignalBuffer buffer = BuildSignalBuffer(pattern);
  if (logger_ != nullptr) {
    logger_->Append("PulseGenerator", "Write Data-packet");
    logger_->Append("Packet-of-Interest BEGIN\n");
  }
  // The unit's answer goes back to the caller as it came; this method does not judge it.
  const std::int32_t acknowledgement = pod_->SetDataMx(buffer);
  if (logger_ != nullptr) {
    logger_->Append("Packet-of-Interest END\n");
  }
  return acknowledgement;
}
