// Turning a signal buffer read back from the control unit into a pattern and settings.
#include <algorithm>

#include "generator/pulse_generator.h"

namespace {

// Converts first, then limits: 0 becomes 1 and 2000000 becomes 1000000. The lower bound matters
// beyond display, because ImportPulsePattern divides by the result.
double ClampedFrequency(std::uint32_t frequency) {
  return std::clamp(static_cast<double>(frequency), 1.0, 1000000.0);
}

// A count as the stop-after boxes can show it.
std::uint32_t HeldCount(std::uint32_t count) {
  return std::clamp(count, PulseGenerator::MIN_STOP_AFTER, PulseGenerator::MAX_STOP_AFTER);
}

}  // namespace

PulsePattern PulseGenerator::ImportPulsePattern(std::span<const std::uint8_t> buffer) {
  PulsePattern pattern = PulsePattern::CreateDefault(NUM_CHANNELS);
  // A short buffer gives the default pattern and leaves the generator's settings as they were,
  // because this test comes before the first of them is changed.
  if (buffer.size() < USB_DATA_BUFFER_LEN) {
    return pattern;
  }
  const std::uint8_t flags = buffer[signal_buffer::FLAGS_OFFSET];
  SetSpeedModeAndUpdateTriggerModes(
      (flags & signal_buffer::FLAG_HIGH_SPEED) != 0 ? SpeedModeHigh : SpeedModeNormal);
  // Must be set before the run mode is handled, since the external case with internal settings
  // depends on it.
  frequencyHighSpeedEnabled_ = (flags & signal_buffer::FLAG_FIXED_HIGH_SPEED_FREQUENCY) != 0;

  for (std::uint32_t v = 0; v < NUM_LASERS; ++v) {
    // A static call: the voltages are shared by all patterns and are not part of the one returned.
    PulsePattern::SetVoltage(v, buffer[signal_buffer::VOLTAGES_OFFSET + v]);
  }
  extTriggerType_ = buffer[signal_buffer::TRIGGER_EDGE_OFFSET] == 0 ? ExtTriggerTypeFallingEdge
                                                                    : ExtTriggerTypeRisingEdge;
  // The buffer has one frequency and one count for every run mode; the switch below decides which
  // settings they belong to.
  const std::uint32_t f = signal_buffer::ReadU32(buffer, signal_buffer::REPEAT_FREQUENCY_OFFSET);
  const std::uint32_t count = signal_buffer::ReadU32(buffer, signal_buffer::COUNT_OFFSET);
  const double clamped = ClampedFrequency(f);

  switch (buffer[signal_buffer::RUN_MODE_OFFSET]) {
    case USBTrigger_ModeIntRepeat:
      triggerMode_ = TriggerModeInternal;
      intTriggerMode_ = IntTriggerModeRepeat;
      // Replaces the edge read above, which has no meaning for an internal run.
      SetExtTriggerType(ExtTriggerTypeNone);
      intRepeatFreq_ = clamped;
      freqHighSpeed_ = clamped;
      intRepeatStopAfter_ = HeldCount(count);
      // The count belonged to the internal trigger, so the external one gets the neutral value 1.
      extContStopAfter_ = 1;
      break;
    case USBTrigger_ModeIntInfinite:
      triggerMode_ = TriggerModeInternal;
      intTriggerMode_ = IntTriggerModeInfinite;
      SetExtTriggerType(ExtTriggerTypeNone);
      intRepeatFreq_ = clamped;
      freqHighSpeed_ = clamped;
      intRepeatStopAfter_ = 1;
      extContStopAfter_ = 1;
      break;
    case USBTrigger_ModeExtRepeat:
      triggerMode_ = TriggerModeExternal;
      extTriggerMode_ = ExtTriggerModeRepeat;
      // The buffer's frequency is not used in this mode. With 1.0 as the divisor below, a count of
      // 50 is passed on as 50 seconds.
      intRepeatFreq_ = 1.0;
      freqHighSpeed_ = 1.0;
      intRepeatStopAfter_ = 1;
      extContStopAfter_ = HeldCount(count);
      break;
    case USBTrigger_ModeExtInfinite:
      triggerMode_ = TriggerModeExternal;
      extTriggerMode_ = ExtTriggerModeInfinite;
      intRepeatFreq_ = 1.0;
      freqHighSpeed_ = clamped;
      intRepeatStopAfter_ = 1;
      extContStopAfter_ = 1;
      break;
    case USBTrigger_ModeExtIntSettings:
      triggerMode_ = TriggerModeExternal;
      extTriggerMode_ = ExtTriggerModeInternalSettings;
      // A count of 0 stands for running until stopped, so it selects the infinite mode instead of
      // being raised to the smallest count.
      if (count == 0) {
        intRepeatStopAfter_ = 1;
        intTriggerMode_ = IntTriggerModeInfinite;
      } else {
        intRepeatStopAfter_ = HeldCount(count);
        intTriggerMode_ = IntTriggerModeRepeat;
      }
      // With the fixed high-speed frequency flag set, the value read counts for high speed alone
      // and the internal frequency falls back to 1.
      intRepeatFreq_ = frequencyHighSpeedEnabled_ ? 1.0 : clamped;
      freqHighSpeed_ = clamped;
      break;
    default:
      break;  // an unknown run mode leaves the trigger settings as they are
  }

  // Pulses divided by pulses per second: a count of 5000 at 1000 Hz gives 5 seconds. This must
  // follow the switch, which sets the divisor, and it uses the count as read, not the held one.
  SetRepeatForHighSpeedSeconds(count / freqHighSpeed_);
  // Held to the delay box's range as a file's delay is: the box could not show more, and the
  // next Set would send what it does not show.
  triggerDelayUs_ =
      std::min(signal_buffer::ReadU32(buffer, signal_buffer::TRIGGER_DELAY_OFFSET) / 1000.0,
               MAX_TRIGGER_DELAY_US);
  pattern.ImportBuffer(buffer.subspan(signal_buffer::CHANNEL_DATA_OFFSET, USB_CHANNEL_DATA_LEN));
  return pattern;
}
