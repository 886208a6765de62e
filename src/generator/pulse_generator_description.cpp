// The settings description written into the user log when a run starts.
#include <string>

#include "generator/pulse_generator.h"
#include "pattern/number_format.h"

// Speed part first, then trigger part, so a normal-speed run with an endless internal trigger
// reads "Speed: Normal, Trigger: Internal Infinite". Both branches of the speed part end in a
// comma and a space because the trigger text is appended directly.
std::string PulseGenerator::GetStateInformationString(const NumberFormat& format) const {
  std::string text;
  if (speedMode_ == SpeedModeHigh) {
    text = "Speed: High (repeat-for: " + format.FormatDecimal(repeatForHighSpeedSeconds_) +
           ", freq: " + format.FormatDecimal(freqHighSpeed_) +
           ", trigger-delay: " + format.FormatDecimal(triggerDelayUs_) + "), ";
  } else {
    text = "Speed: Normal, ";
  }
  // An internal run returns from inside this branch, so its text names no edge and no external
  // stop count even when those settings hold values.
  if (triggerMode_ == TriggerModeInternal) {
    text += "Trigger: Internal ";
    if (intTriggerMode_ == IntTriggerModeInfinite) {
      text += "Infinite";
    } else {
      text += "Repeat, Trigger Frequency: " + format.FormatDecimal(intRepeatFreq_) + " Hz, " +
              "Stop After: " + std::to_string(intRepeatStopAfter_);
    }
    return text;
  }
  text += extTriggerType_ == ExtTriggerTypeFallingEdge ? "Trigger: External Falling Edge "
                                                       : "Trigger: External Rising Edge ";
  // A mode outside the three cases adds nothing after the edge text.
  switch (extTriggerMode_) {
    case ExtTriggerModeInfinite:
      text += "Infinite";
      break;
    case ExtTriggerModeRepeat:
      text += "Repeat, Stop After: " + std::to_string(extContStopAfter_);
      break;
    case ExtTriggerModeInternalSettings:
      text += "Trigger: External Internal Settings, ";
      break;
  }
  return text;
}
