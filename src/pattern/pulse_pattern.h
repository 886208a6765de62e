#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/channel_limits.h"
#include "pattern/constants.h"
#include "pattern/decimal.h"
#include "pattern/pulse.h"
#include "pattern/signal_buffer.h"

class NumberFormat;
namespace pugi {
class xml_node;
}

// The operator's description of the signal: for each output channel an ordered list of pulses.
//
// The per-channel limits, enable flags, shown-row counts and laser voltages are class-wide:
// one table for the whole program, shared by every pattern instance and filled from the
// configuration at start-up. A limit of −1 means "not configured"; each check says how it
// treats it.
class PulsePattern {
 public:
  using Channel = std::vector<Pulse>;

  // A pattern with no channels.
  PulsePattern() = default;

  // ---- Construction and defaults ----

  // A pattern of nChannels default channels (camera for even, laser for odd indexes);
  // a count outside 1..8 is taken as 8.
  static PulsePattern CreateDefault(std::int32_t nChannels);
  // A channel of 10 pulses with states 0,1,0,1,…, time 0, multiplier 1 and the kind's limits.
  static Channel CreateChannelDefault(ChannelType type);

  // ---- Channel access ----

  std::uint32_t GetChannelCount() const { return static_cast<std::uint32_t>(channels_.size()); }
  // The channel's pulse list. An index at or past the end appends one empty channel and
  // returns it: readers grow a pattern channel by channel this way.
  Channel& GetChannel(std::uint32_t channelIndex);
  // The pulse, or nullptr when pulseIndex is at or past the end of the channel.
  Pulse* GetPulse(std::uint32_t channelIndex, std::uint32_t pulseIndex);
  const Pulse* GetPulse(std::uint32_t channelIndex, std::uint32_t pulseIndex) const;
  std::uint32_t GetPulseCount(std::uint32_t channelIndex) const;

  // ---- Editing ----

  void AddPulse(std::uint32_t channelIndex, const Pulse& pulse);
  void SetPulseState(std::uint32_t channelIndex, std::uint32_t pulseIndex, std::int32_t value);
  std::int32_t GetPulseState(std::uint32_t channelIndex, std::uint32_t pulseIndex) const;
  // Stores time rounded to 2 decimals (halves to even) and clamped so that the effective
  // duration stays within the pulse's limits; returns the time stored.
  double SetPulseTime(std::uint32_t channelIndex, std::uint32_t pulseIndex, const Decimal& time);
  double SetPulseTime(std::uint32_t channelIndex, std::uint32_t pulseIndex, double time);
  // Validates the pulse, then returns its time.
  double GetPulseTime(std::uint32_t channelIndex, std::uint32_t pulseIndex);
  // Stores the multiplier, validates the pulse and returns the multiplier kept (at least 1).
  std::int32_t SetPulseMultiplier(std::uint32_t channelIndex, std::uint32_t pulseIndex,
                                  std::int32_t value);
  // Validates the pulse, then returns its multiplier.
  std::int32_t GetPulseMultiplier(std::uint32_t channelIndex, std::uint32_t pulseIndex);
  double GetPulseIncrement(std::uint32_t channelIndex, std::uint32_t pulseIndex) const;
  std::int32_t GetPulseDecimals(std::uint32_t channelIndex, std::uint32_t pulseIndex) const;
  double GetPulseMin(std::uint32_t channelIndex, std::uint32_t pulseIndex) const;
  // The pulse's maximum, first lowered to what the editor can hold and, for the low state of a
  // laser channel, to 1000 µs; the lowered value stays in the pulse.
  double GetPulseMax(std::uint32_t channelIndex, std::uint32_t pulseIndex);

  // ---- Validation ----

  // Raises the multiplier to 1 and clamps the time so the effective duration is within limits.
  static void ValidatePulse(Pulse& pulse);
  // Validates the shown rows of enabled channels; zeroes every other row (time 0, multiplier 1).
  void Validate();

  // ---- Class-wide channel tables ----

  // The channel's limits, one record per channel.
  static const ChannelLimits& GetChannelLimits(std::uint32_t channelIndex);
  // Stores the record; a cooling duty cycle below 0 is stored as 0.
  static void SetChannelLimits(std::uint32_t channelIndex, const ChannelLimits& limits);
  // One limit of the record each.
  static void SetMaxDcTime(std::uint32_t channelIndex, double value);
  static void SetMaxHSDcTime(std::uint32_t channelIndex, double value);
  static void SetAbsoluteDcTime(std::uint32_t channelIndex, double value);
  static void SetTcTime(std::uint32_t channelIndex, double value);
  static void SetTmTime(std::uint32_t channelIndex, double value);
  static void SetTotalTmTime(std::uint32_t channelIndex, double value);
  static double GetTotalTmTime(std::uint32_t channelIndex);
  // Negative values are stored as 0.
  static void SetCoolingTimeEqDc(std::uint32_t channelIndex, double value);
  static double GetCoolingTimeEqDc(std::uint32_t channelIndex);
  static void SetChannelEnabled(std::uint32_t channelIndex, bool enabled);
  static bool GetChannelEnabled(std::uint32_t channelIndex);
  // Kept within 0 .. the channel's slot count.
  static void SetChannelShowPulses(std::uint32_t channelIndex, std::int32_t n);
  static std::uint32_t GetChannelShowPulses(std::uint32_t channelIndex);
  static ChannelType GetChannelType(std::uint32_t channelIndex);
  static void SetVoltage(std::uint32_t voltageIndex, std::int32_t value);
  static std::int32_t GetVoltage(std::uint32_t voltageIndex);
  // Entry i of the voltages becomes values[i] rounded to an integer, halves to even.
  static void SetLaserVoltages(std::span<const double> values);
  // How many camera/laser pairs have at least one enabled channel.
  static std::uint32_t GetNumberOfEnabledCameraLaserChannelPairs();
  // Puts every class-wide table back to its value at program start.
  static void ResetChannelTables();

  // ---- Timing and safety checks (durations in µs, frequencies in Hz) ----

  // T(c): the sum of all effective durations; 0 for an empty channel.
  double GetChannelTimeInMicroSeconds(std::uint32_t c) const;
  // U(c): the sum of the effective durations of the high pulses.
  double GetChannelUpTimeInMicroSeconds(std::uint32_t c) const;
  // High time inside the window that starts at pulse startIndex and is range long; the window
  // does not continue into the next repetition.
  double GetChannelUpTimeInMicroSeconds(std::uint32_t c, std::uint32_t startIndex,
                                        double range) const;
  // Off-time to append so the speed mode's duty-cycle limit holds; 0 without a positive limit.
  double DoDcCheck(std::uint32_t c, SpeedMode speedMode) const;
  // Off-time the absolute duty-cycle limit demands. The limit is not tested for being positive:
  // −1 (not configured) gives the negative −U − T, 0 gives +∞.
  double DoAbsoluteDcCheck(std::uint32_t c) const;
  // T(c) + DoDcCheck: the shortest period at which the channel may repeat.
  double GetChannelDCTimeInMicroSeconds(std::uint32_t c, SpeedMode speedMode) const;
  // The greatest repeat frequency the duty-cycle limit allows.
  double GetChannelDCFrequency(std::uint32_t c, SpeedMode speedMode) const;
  // The greatest repeat frequency the absolute duty-cycle limit allows.
  double GetChannelAbsoluteDCFrequency(std::uint32_t c) const;
  // Index of the channel with the greatest T; ties keep the lower index.
  std::uint32_t GetLimitingChannel() const;
  // Index of the channel with the greatest T + DoDcCheck; ties keep the lower index.
  std::uint32_t GetLimitingDCChannel(SpeedMode speedMode) const;
  // Tm/Tc check with windows that wrap into the next sequence. True when it passes; on failure
  // the out-values name the high pulse, the excess over Tm and whether its window wrapped.
  bool TmCheck(std::uint32_t c, std::int32_t& errorPulseIndex, double& excess, bool& wrapped) const;
  // Tm/Tc check with windows cut at the end of the sequence.
  bool TmCheckSingleSequence(std::uint32_t c, std::int32_t& errorPulseIndex, double& excess) const;
  // True when `repeats` sequences stay within the channel's total active-time limit.
  bool DoTotalTmCheck(std::uint32_t c, std::uint32_t repeats) const;
  // True when the first high slot (by position) is empty while a later one is not.
  bool IsFirstOneStatePulseZero(std::uint32_t c) const;
  // True when a pulse of zero duration lies between two of non-zero duration.
  bool IsZeroTimePulsesBetweenNonZero(std::uint32_t c) const;
  // True when some pulse's effective duration equals t exactly.
  bool IsAnyPulseTimeGivenTime(std::uint32_t c, double t) const;

  // ---- Signal buffer ----

  // The channel-data block of the signal buffer for this pattern.
  ChannelDataBlock ConstructBuffer() const;
  // Reads a channel-data block of at least 320 bytes into this 8-channel pattern: each
  // existing pulse gets the slot's duration and multiplier 1. Returns true.
  bool ImportBuffer(std::span<const std::uint8_t> buffer);

  // ---- Settings-file text and user log (numbers in the given format) ----

  // Appends the pulse table (a CDATA section) and the Voltages element with the class-wide
  // voltages to a PulsePattern element. Throws std::invalid_argument for a time that is not a
  // finite number.
  void Externalize(pugi::xml_node parentNode, const NumberFormat& format) const;
  // A validated pattern from a PulsePattern element whose first child is the CDATA pulse table;
  // also reads the Voltages table into the class-wide voltages (a failure there is ignored).
  // Nothing when the pulse table is rejected; failure then says why.
  static std::optional<PulsePattern> Internalize(pugi::xml_node node, const NumberFormat& format,
                                                 std::string* failure = nullptr);
  // A pattern from pulse-table text: a first line that is skipped, then one line per channel.
  // Lines of disabled channels become default channels. Nothing when a line is rejected, a
  // number does not convert or there are more than 8 channel lines.
  static std::optional<PulsePattern> Internalize(std::string_view text, const NumberFormat& format,
                                                 std::string* failure = nullptr);
  // Reads voltage-table text (a skipped first line, then tab-separated integers) into the
  // class-wide voltages; false at the first value that does not convert or a fifth value, with
  // the values read before it kept.
  static bool InternalizeVoltages(std::string_view text, const NumberFormat& format);
  // A pattern from an old pattern text file: a first line ending with OLD_PATTERN_FILE_MARKER,
  // then one pulse line per channel, every channel read. Not validated. Nothing when the file
  // cannot be read, has no marker, holds a rejected pulse or more than 8 channel lines.
  static std::optional<PulsePattern> InternalizeOld(const std::filesystem::path& path,
                                                    const NumberFormat& format,
                                                    std::string* failure = nullptr);
  // The same from the file's text.
  static std::optional<PulsePattern> InternalizeOldText(std::string_view text,
                                                        const NumberFormat& format,
                                                        std::string* failure = nullptr);
  // Parses "state time multiplier" (single blanks) and appends the pulse with its channel
  // kind's limits. False when the text is not exactly three blank-separated fields; throws
  // std::invalid_argument when a field is not a number.
  bool AddPulse(std::uint32_t channelIndex, std::string_view text, const NumberFormat& format);
  // Appends the user log entry for a started run to the file (UTF-8); never raises. Returns
  // why the entry could not be written (the operating system's words), or nothing when it was.
  std::optional<std::string> AppendLog(const std::filesystem::path& path,
                                       const std::optional<std::string_view>& additionalInfo,
                                       const NumberFormat& format) const;
  // The user log entry for the given local time; date and time in the format's locale.
  std::string FormatLogEntry(const std::optional<std::string_view>& additionalInfo,
                             const NumberFormat& format, const std::tm& localTime) const;

  // First-line marker of an old pattern text file.
  static constexpr std::string_view OLD_PATTERN_FILE_MARKER = "2888176542";

 private:
  template <typename Value>
  using ChannelTable = std::array<Value, NUM_CHANNELS>;

  static ChannelTable<ChannelLimits> channelLimits_;
  static ChannelTable<bool> channelsEnabled_;
  static ChannelTable<std::uint32_t> showPulses_;
  static std::array<std::int32_t, NUM_LASERS> voltages_;

  static std::uint32_t SlotCount(std::uint32_t channelIndex);
  double DcLimit(std::uint32_t c, SpeedMode speedMode) const;

  std::vector<Channel> channels_;
};
