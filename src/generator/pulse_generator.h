#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pattern/channel_constraint_exception.h"
#include "pattern/constants.h"
#include "pattern/pulse_pattern.h"
#include "pattern/signal_buffer.h"

class ILogger;
class NumberFormat;
class Pod;
namespace pugi {
class xml_node;
}

// How the pattern is played: speed mode, synchronisation and trigger, repeat frequency and
// counts, high-speed burst, trigger delay and laser cooling time.
class PulseGenerator {
 public:
  // Direction of an operator's step of a repeat frequency.
  enum Going : std::int32_t { NONE = 0, UP = 1, DOWN = 2 };

  // pod: the control-unit link prepared runs are sent through; nullptr for a generator that
  // only builds and checks (no control unit). maxHighSpeedRepeatInSec bounds the burst length.
  PulseGenerator(Pod* pod, double maxHighSpeedRepeatInSec, ILogger* logger);
  PulseGenerator(Pod* pod, double maxHighSpeedRepeatInSec);

  // Bounds of the stop-after counts and of the trigger delay: what the window's boxes can show.
  // Values read from files and from the unit are held to them.
  static constexpr std::uint32_t MIN_STOP_AFTER = 1;
  static constexpr std::uint32_t MAX_STOP_AFTER = 1000000;
  static constexpr double MAX_TRIGGER_DELAY_US = 1000000.0;

  // How a run prepared now repeats its sequence.
  struct RunRepeat {
    // An external trigger sets the pace (external synchronisation); frequency is then only
    // what the signal buffer carries.
    bool externallyPaced = false;
    // The repeat frequency written into the signal buffer (Hz).
    std::uint32_t frequency = 0;
    // The count written into the signal buffer (0: until stopped).
    std::uint32_t count = 0;
  };

  // Every setting back to its default, including the configured and the computed cooling time.
  void RestoreDefaultSettings();

  // ---- Getters ----

  SpeedMode GetSpeedMode() const { return speedMode_; }
  TriggerMode GetTriggerMode() const { return triggerMode_; }
  IntTriggerMode GetIntTriggerMode() const { return intTriggerMode_; }
  ExtTriggerMode GetExtTriggerMode() const { return extTriggerMode_; }
  ExtTriggerType GetExtTriggerType() const { return extTriggerType_; }
  double GetInternalRepeatFrequency() const { return intRepeatFreq_; }
  std::uint32_t GetInternalRepeatStopAfter() const { return intRepeatStopAfter_; }
  std::uint32_t GetExtContStopAfter() const { return extContStopAfter_; }
  double GetFrequencyHighSpeed() const { return freqHighSpeed_; }
  bool GetFrequencyHighSpeedEnabled() const { return frequencyHighSpeedEnabled_; }
  double GetRepeatForHighSpeedSeconds() const { return repeatForHighSpeedSeconds_; }
  double GetTriggerDelayUs() const { return triggerDelayUs_; }
  double GetMaxHighSpeedRepeatTimeSec() const { return maxHighSpeedRepeatTimeSec_; }
  std::uint32_t GetSettingCoolingTimeInSeconds() const { return coolingTime_; }
  double GetOptimalCoolingTime() const { return optimalCoolingTime_; }
  const std::array<bool, NUM_CHANNELS>& GetRunOnceFlags() const { return runOnceFlags_; }
  Pod* GetPod() const { return pod_; }
  ILogger* GetLogger() const { return logger_; }

  // ---- Setters (out-of-range values are clamped, never refused) ----

  void SetSpeedMode(SpeedMode mode) { speedMode_ = mode; }
  // High speed first switches both repeat modes to infinite, then stores the mode.
  void SetSpeedModeAndUpdateTriggerModes(SpeedMode mode);
  void SetTriggerMode(TriggerMode mode) { triggerMode_ = mode; }
  void SetIntTriggerMode(IntTriggerMode mode) { intTriggerMode_ = mode; }
  void SetExtTriggerMode(ExtTriggerMode mode) { extTriggerMode_ = mode; }
  // Also makes the trigger mode internal for ExtTriggerTypeNone and external otherwise.
  void SetExtTriggerType(ExtTriggerType type);
  // Clamped to 1 .. 1 000 000 Hz.
  void SetInternalRepeatFreq(double value);
  void SetInternalRepeatStopAfter(std::uint32_t n) { intRepeatStopAfter_ = n; }
  void SetExtContStopAfter(std::uint32_t n) { extContStopAfter_ = n; }
  // Clamped to 1 .. 1 000 000 Hz; returns the value stored.
  double SetFrequencyHighSpeed(double frequency);
  void SetFrequencyHighSpeedEnabled(bool enabled) { frequencyHighSpeedEnabled_ = enabled; }
  // Clamped to 0.00001 .. the greatest burst length.
  void SetRepeatForHighSpeedSeconds(double seconds);
  // Not clamped.
  void SetTriggerDelayUs(double value) { triggerDelayUs_ = value; }
  void SetRunOnceFlag(std::uint32_t channelIndex, bool value) {
    runOnceFlags_[channelIndex] = value;
  }

  // Quantises a repeat frequency (Hz) to the unit's 10 ns period ticks; UP and DOWN move the
  // period by at least one tick from oldValue. Not clamped. Throws std::invalid_argument for a
  // value below 1 Hz or one whose period is shorter than a tick.
  static std::int32_t ValidateRepeatFreq(std::int32_t newValue, std::int32_t oldValue, Going going);

  // ---- Laser cooling time (s) ----

  // 0 becomes 60 s, values above 255 s become 255 s.
  void SetSettingCoolingTimeInSeconds(std::uint32_t seconds);
  // True in high speed with an internal trigger or an external trigger running the internal
  // settings: the only cases where burst length and frequency are known.
  bool CanOptimizeCoolingTime() const;
  // Cooling time one laser channel needs after the burst; ok tells whether it could be
  // computed (otherwise the safe cooling time is returned).
  double ComputeOptimalCoolingTime(std::uint32_t channel, const PulsePattern* pattern,
                                   bool& ok) const;
  // Cooling time the whole pattern needs: the greatest over the enabled laser channels, or the
  // safe cooling time when one of them cannot be computed.
  double FindOptimalCoolingTimeInSeconds(const PulsePattern* pattern) const;
  // What the program waits after a high-speed run: the computed time rounded up, or the safe
  // cooling time when none was computed.
  std::uint32_t GetCurrentCoolingTimeInSeconds() const;
  // The configured cooling time, or 60 s when none is configured.
  double GetSafeCoolingTimeInSeconds() const;
  // The cooling-time byte of the signal buffer for this pattern; in high speed it also records
  // the decided time in the computed cooling time.
  std::uint8_t PrepareCoolingTimeByte(const PulsePattern& pattern);

  // ---- Preparation of a run ----

  // Checks the pattern rules of the enabled channels (zero-duration slots, the 20 ns pulse on
  // the first laser); throws ChannelConstraintException for the first violation.
  void CheckChannelConstraints(const PulsePattern& pattern) const;
  // Checks the pattern against every safety limit and builds the signal buffer the unit is to
  // run from. Throws ChannelConstraintException or BufferConstraintException for the first
  // violation and then changes nothing; on success, in high speed, records the cooling time.
  SignalBuffer BuildSignalBuffer(const PulsePattern& pattern);
  // Checks the pattern, builds the signal buffer and sends it to the control unit; returns the
  // unit's acknowledgement (99 accepted). Violations throw as BuildSignalBuffer does and send
  // nothing; link errors (FTDIException) pass through. Throws std::logic_error for a generator
  // made without a control unit.
  std::int32_t PrepareGeneration(const PulsePattern& pattern);
  // The repeat frequency and count a run prepared now would use, chosen by the same steps as
  // BuildSignalBuffer (quantisation, duty-cycle frequency, the 50 ns rule); changes nothing.
  // Throws as BuildSignalBuffer does when the pattern or the settings are refused.
  RunRepeat ChooseRunRepeat(const PulsePattern& pattern) const;
  // The one-line description of the settings written into the user log when a run starts;
  // numbers in the given format.
  std::string GetStateInformationString(const NumberFormat& format) const;

  // ---- Read-back ----

  // The 8-channel pattern a signal buffer read back from the unit describes; overwrites these
  // settings and the class-wide voltages from it (the counts and the trigger delay held to the
  // bounds above, as a file's are). An empty or short buffer gives the default
  // pattern and changes nothing.
  PulsePattern ImportPulsePattern(std::span<const std::uint8_t> buffer);

  // ---- Settings files (numbers in the given format) ----

  // Appends the Speed and Trigger elements with the current settings to a
  // SignalGeneratorControl element. Throws std::invalid_argument for a value that is not a
  // finite number.
  void WriteSettings(pugi::xml_node parentNode, const NumberFormat& format) const;
  // Reads the Speed and Trigger elements (looked up anywhere in node's document) over the
  // default settings, the burst length held to the greatest burst, the trigger delay to
  // 0 .. 1 000 000 µs and the stop-after counts to 1 .. 1 000 000. False when node is null or a
  // value does not convert: every setting is then back at its default and failure says what failed.
  bool ReadSettings(pugi::xml_node node, const NumberFormat& format,
                    std::string* failure = nullptr);

 private:
  struct RunModeAndCount {
    USBTrigger_Mode mode;
    std::uint32_t count;
  };

  bool IsHighSpeed() const { return speedMode_ == SpeedModeHigh; }
  bool IsInternalTrigger() const { return triggerMode_ == TriggerModeInternal; }
  // Internal repeat mode "until stopped"; never in high speed.
  bool IsInfinite() const { return intTriggerMode_ == IntTriggerModeInfinite && !IsHighSpeed(); }
  // An external trigger that starts a run following the internal repeat settings.
  bool IsExternalWithInternalSettings() const {
    return extTriggerType_ != ExtTriggerTypeNone &&
           extTriggerMode_ == ExtTriggerModeInternalSettings;
  }
  bool FollowsInternalSettings() const {
    return IsInternalTrigger() || extTriggerMode_ == ExtTriggerModeInternalSettings;
  }

  void CheckActiveTimeWindows(const PulsePattern& pattern) const;
  std::optional<ChannelConstraintException> CheckDutyCycle(const PulsePattern& pattern) const;
  RunModeAndCount ChooseRunModeAndCount() const;
  std::uint32_t ChooseHighSpeedFrequency(const PulsePattern& pattern, USBTrigger_Mode mode) const;
  void CheckHighSpeedBurst(const PulsePattern& pattern, std::uint32_t frequency,
                           std::uint32_t count) const;
  std::uint32_t ApplyFiftyNanosecondRule(const PulsePattern& pattern, std::uint32_t frequency,
                                         USBTrigger_Mode mode) const;

  Pod* pod_;
  SpeedMode speedMode_ = SpeedModeNormal;
  TriggerMode triggerMode_ = TriggerModeInternal;
  IntTriggerMode intTriggerMode_ = IntTriggerModeInfinite;
  ExtTriggerMode extTriggerMode_ = ExtTriggerModeRepeat;
  ExtTriggerType extTriggerType_ = ExtTriggerTypeNone;
  double intRepeatFreq_ = 1.0;
  std::uint32_t intRepeatStopAfter_ = 1;
  std::uint32_t extContStopAfter_ = 1;
  double repeatForHighSpeedSeconds_ = 1.0;
  bool frequencyHighSpeedEnabled_ = false;
  double freqHighSpeed_ = 1.0;
  double triggerDelayUs_ = 0.0;
  std::array<bool, NUM_CHANNELS> runOnceFlags_{};
  std::uint32_t coolingTime_ = 0;
  double optimalCoolingTime_ = -1.0;
  double maxHighSpeedRepeatTimeSec_;
  ILogger* logger_;
};
