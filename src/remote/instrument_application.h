#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "remote/instrument_events.h"
#include "remote/instrument_protocol.h"
#include "workflow/run_state.h"

// What a client of the instrument port is told of the run at one moment.
struct InstrumentSnapshot {
  RunState state = RunState::Unknown;
  std::uint32_t coolingSecondsLeft = 0;
  std::uint64_t settingsRevision = 0;
  // The unit's id; 0 without a unit.
  std::int64_t unitId = 0;
};

// What the instrument port needs of the application (the generation session implements it).
// The readers answer at once on the port's network thread; Load, Start and Stop run on the
// request thread, one client request at a time, and may wait for the control unit.
class IInstrumentApplication {
 public:
  virtual ~IInstrumentApplication() = default;

  virtual InstrumentSnapshot Snapshot() const = 0;
  // The current set-up written as a settings file.
  virtual std::string SettingsFileText() const = 0;
  // SHA-256 (64 lower-case hex digits) of the signal buffer the unit was last given.
  virtual std::optional<std::string> SettingsHash() const = 0;
  // The configured limits of channel (1-based) as "name=value" pairs; none for no such channel.
  virtual std::optional<std::string> ChannelLimitsText(int channel) const = 0;

  // A settings file on this computer (UTF-8 path): read, set up and read back. None: done.
  virtual std::optional<InstrumentError> InstrumentLoad(const std::string& path) = 0;
  virtual std::optional<InstrumentError> InstrumentStart() = 0;
  virtual std::optional<InstrumentError> InstrumentStop() = 0;

  virtual InstrumentEventLog& Events() = 0;
  // Writes one message-window line; any thread.
  virtual void AppendText(std::string_view text) = 0;
};
