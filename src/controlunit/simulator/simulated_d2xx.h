#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controlunit/clock.h"
#include "controlunit/d2xx.h"
#include "controlunit/frame_decoder.h"
#include "controlunit/simulator/simulated_unit.h"

// The simulated control unit as a D2xx backend: one or more FTDI devices, each with a
// SimulatedUnit behind a 38400-baud serial line. What Pod writes is decoded byte by byte with
// the protocol's frame decoder; replies are framed with the real encoder and arrive byte by
// byte at the line's speed. The device listing, opening and line settings behave like the
// vendor library's. Fault hooks let tests and demos unplug a device, drop, corrupt, split or
// replace replies, and hide a device's serial number. Thread-safe.
class SimulatedD2xx final : public D2xx {
 public:
  struct DeviceSpec {
    std::string serialNumber;
    std::string description;
    std::uint32_t podId = 1;
  };

  // Serial number and description of simulated device i (0-based).
  static DeviceSpec DefaultDevice(std::size_t index, std::uint32_t podId);

  // One default device with pod id 1.
  explicit SimulatedD2xx(Clock& clock);
  SimulatedD2xx(Clock& clock, std::vector<DeviceSpec> devices);

  // Time one byte takes on the line at 38400 baud, 8N1 (10 bits).
  static Clock::Duration ByteTime();

  // ---- Fault hooks (device index counts every device, plugged or not) ----

  // Unplugs device i: it leaves the listing, open handles fail with FT_IO_ERROR.
  void Unplug(std::size_t device = 0);
  // Plugs device i back; handles opened before stay dead and must be closed.
  void Replug(std::size_t device = 0);
  // The next `count` requests get no reply.
  void DropNextReplies(int count, std::size_t device = 0);
  // The next `count` replies carry a wrong CRC.
  void CorruptNextReplies(int count, std::size_t device = 0);
  // The next reply arrives in two parts: the first `firstPartLength` bytes, then the rest
  // `gap` later.
  void SplitNextReply(Clock::Duration gap, std::size_t firstPartLength, std::size_t device = 0);
  // The next request is answered with exactly these bytes instead of the unit's reply.
  void ReplaceNextReply(std::vector<std::uint8_t> bytes, std::size_t device = 0);
  // The next `count` writes take one byte less than given (the bridge refused the rest).
  void ShortenNextWrites(int count, std::size_t device = 0);
  // Whether the library can read the device's serial number / description when listing.
  void SetSerialNumberReadable(bool readable, std::size_t device = 0);
  void SetDescriptionReadable(bool readable, std::size_t device = 0);
  // True while a drop, corrupt, split, replace or short-write fault armed above has not been
  // used up by the link's traffic yet.
  bool FaultsPending(std::size_t device = 0) const;
  // Adds a device; returns its index.
  std::size_t AddDevice(DeviceSpec spec);

  // Runs f on device i's unit under the simulator's lock (settings, inspection).
  template <typename F>
  auto WithUnit(std::size_t device, F&& f) {
    std::lock_guard lock(mutex_);
    return f(devices_.at(device).unit);
  }
  // The unit's state code now.
  std::uint8_t UnitState(std::size_t device = 0);
  // Lifecycle calls made so far (list, open, configure, close), one text line each, e.g.
  // "FT_SetBaudRate 38400".
  std::vector<std::string> CallHistory() const;
  void ClearCallHistory();
  // The clock the line and the units run on.
  Clock& GetClock() const { return clock_; }

  // ---- D2xx ----

  FT_STATUS ListDevices(void* arg1, void* arg2, std::uint32_t flags) override;
  FT_STATUS Open(int deviceNumber, FT_HANDLE* handle) override;
  FT_STATUS OpenEx(void* arg1, std::uint32_t flags, FT_HANDLE* handle) override;
  FT_STATUS SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeout,
                        std::uint32_t writeTimeout) override;
  FT_STATUS SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate) override;
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                   std::uint8_t parity) override;
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                  std::uint32_t* bytesWritten) override;
  FT_STATUS GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                      std::uint32_t* eventStatus) override;
  FT_STATUS Read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                 std::uint32_t* bytesReturned) override;
  FT_STATUS Close(FT_HANDLE handle) override;

 private:
  struct TimedByte {
    Clock::TimePoint arrives;
    std::uint8_t value;
  };

  struct Faults {
    int dropReplies = 0;
    int corruptReplies = 0;
    int shortWrites = 0;
    std::optional<std::pair<Clock::Duration, std::size_t>> split;
    std::optional<std::vector<std::uint8_t>> replacement;
    bool serialReadable = true;
    bool descriptionReadable = true;
  };

  struct Device {
    DeviceSpec spec;
    SimulatedUnit unit;
    bool plugged = true;
    Faults faults;
  };

  // One open handle.
  struct Session {
    std::size_t device = 0;
    bool dead = false;  // the device was unplugged while open
    std::uint32_t baudRate = 9600;
    std::uint8_t wordLength = 8;
    std::uint8_t stopBits = 0;
    std::uint8_t parity = 0;
    std::uint32_t readTimeoutMs = 0;
    FrameDecoder decoder;
    std::deque<TimedByte> received;  // reply bytes on their way to / in the receive queue
    Clock::TimePoint lineFreeAt{};   // when the unit's last queued reply byte has arrived
  };

  std::optional<std::size_t> PluggedDeviceByPosition(std::size_t position) const;
  FT_STATUS OpenDevice(std::size_t device, FT_HANDLE* handle);
  // The live session of a handle, or the status to fail with.
  FT_STATUS FindSession(FT_HANDLE handle, Session*& session);
  bool LineMatchesUnit(const Session& session) const;
  void HandleRequest(Session& session, const FrameDecoder::DecodedFrame& frame,
                     Clock::TimePoint arrives);
  void QueueReply(Session& session, std::vector<std::uint8_t> bytes, Clock::TimePoint from);
  std::uint32_t ArrivedCount(const Session& session, Clock::TimePoint now) const;
  void Record(std::string call);

  Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::map<std::uintptr_t, Session> sessions_;
  std::uintptr_t nextHandle_ = 1;
  std::vector<std::string> calls_;
};
