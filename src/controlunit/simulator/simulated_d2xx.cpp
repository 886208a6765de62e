/*
 * Plays the D2xx library in memory, with simulated control units behind simulated USB devices.
 * Opening a device creates a session; Write feeds its bytes to the session's frame decoder, passes
 * finished frames to the unit and queues the reply with an arrival time for each byte. GetStatus
 * and Read then hand out only what has arrived by the injected clock. Faults are kept per device
 * and used up as writes and replies pass. One mutex guards devices, sessions and call history; the
 * private helpers expect their caller to hold it.
 */
#include "controlunit/simulator/simulated_d2xx.h"

#include <algorithm>
#include <cstring>

#include "controlunit/frame.h"
#include "controlunit/pod_codes.h"

namespace {

// The status the library gives when it cannot read a device's EEPROM texts.
constexpr FT_STATUS FT_EEPROM_READ_FAILED = 11;

// Handles are plain numbers carried in a pointer type; they are looked up and never dereferenced.
std::uintptr_t HandleValue(FT_HANDLE handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

// The number in the text is one higher than the index: index 0 gives KVSIM001. The description is
// the same for each index, so only the serial number tells such devices apart.
SimulatedD2xx::DeviceSpec SimulatedD2xx::DefaultDevice(std::size_t index, std::uint32_t podId) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "KVSIM%03zu", index + 1);
  return DeviceSpec{serial, "KORVENT Control Unit (simulated)", podId};
}

SimulatedD2xx::SimulatedD2xx(Clock& clock) : SimulatedD2xx(clock, {DefaultDevice(0, 1)}) {}

SimulatedD2xx::SimulatedD2xx(Clock& clock, std::vector<DeviceSpec> devices) : clock_(clock) {
  for (DeviceSpec& spec : devices) {
    AddDevice(std::move(spec));
  }
}

Clock::Duration SimulatedD2xx::ByteTime() {
  // One start bit, eight data bits, one stop bit.
  constexpr std::int64_t BITS_PER_BYTE = 10;
  // Multiplies before dividing, so that an integer duration loses less than one tick to rounding.
  return Clock::Duration(std::chrono::seconds(1)) * BITS_PER_BYTE / POD_BAUD_RATE;
}

// Returns the index that the fault hooks take. It stays the same while devices are unplugged,
// unlike the positions used by ListDevices and Open.
std::size_t SimulatedD2xx::AddDevice(DeviceSpec spec) {
  std::lock_guard lock(mutex_);
  // Read out first, because the braces below are evaluated left to right and spec is moved from
  // before the unit is built.
  const std::uint32_t podId = spec.podId;
  devices_.push_back(Device{std::move(spec), SimulatedUnit(podId), true, Faults{}});
  return devices_.size() - 1;
}

// ---- Fault hooks ----

void SimulatedD2xx::Unplug(std::size_t device) {
  // An unknown device index throws std::out_of_range from at(), here and in the other hooks. Open
  // sessions stay in the map as dead ones, so calls on their handles give FT_IO_ERROR until Close;
  // bytes not yet read are lost. The unit itself is left untouched.
  std::lock_guard lock(mutex_);
  devices_.at(device).plugged = false;
  for (auto& [handle, session] : sessions_) {
    if (session.device == device) {
      session.dead = true;
      session.received.clear();
    }
  }
}

// Does not revive dead sessions: the old handle must be closed before the device can be opened
// again.
void SimulatedD2xx::Replug(std::size_t device) {
  std::lock_guard lock(mutex_);
  devices_.at(device).plugged = true;
}

// Sets the count and does not add to an earlier one; 0 cancels the fault. Only requests the unit
// answers use it up.
void SimulatedD2xx::DropNextReplies(int count, std::size_t device) {
  std::lock_guard lock(mutex_);
  devices_.at(device).faults.dropReplies = count;
}

void SimulatedD2xx::CorruptNextReplies(int count, std::size_t device) {
  std::lock_guard lock(mutex_);
  devices_.at(device).faults.corruptReplies = count;
}

void SimulatedD2xx::SplitNextReply(Clock::Duration gap, std::size_t firstPartLength,
                                   std::size_t device) {
  std::lock_guard lock(mutex_);
  devices_.at(device).faults.split = std::make_pair(gap, firstPartLength);
}

// The bytes go out as they are, without framing, for the next request even if the unit would not
// answer it. An empty vector is still a replacement and silences that one reply.
void SimulatedD2xx::ReplaceNextReply(std::vector<std::uint8_t> bytes, std::size_t device) {
  std::lock_guard lock(mutex_);
  devices_.at(device).faults.replacement = std::move(bytes);
}

// Each affected write takes one byte less than asked and reports the smaller count. Writes of no
// bytes do not use up the fault.
void SimulatedD2xx::ShortenNextWrites(int count, std::size_t device) {
  std::lock_guard lock(mutex_);
  devices_.at(device).faults.shortWrites = count;
}

// Covers the faults that are used up by traffic. The readable switches stay until they are set
// again, so they do not count.
bool SimulatedD2xx::FaultsPending(std::size_t device) const {
  std::lock_guard lock(mutex_);
  const Faults& faults = devices_.at(device).faults;
  return faults.dropReplies > 0 || faults.corruptReplies > 0 || faults.shortWrites > 0 ||
         faults.split.has_value() || faults.replacement.has_value();
}

// Affects the listing only: OpenEx still finds the device by a serial number that cannot be
// listed.
void SimulatedD2xx::SetSerialNumberReadable(bool readable, std::size_t device) {
  std::lock_guard lock(mutex_);
  devices_.at(device).faults.serialReadable = readable;
}

void SimulatedD2xx::SetDescriptionReadable(bool readable, std::size_t device) {
  std::lock_guard lock(mutex_);
  devices_.at(device).faults.descriptionReadable = readable;
}

std::uint8_t SimulatedD2xx::UnitState(std::size_t device) {
  std::lock_guard lock(mutex_);
  return devices_.at(device).unit.State(clock_.Now());
}

std::vector<std::string> SimulatedD2xx::CallHistory() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void SimulatedD2xx::ClearCallHistory() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// Keeps the latest 1000 calls and drops the oldest. Write, GetStatus and Read are not recorded, so
// polling does not push the setup calls out.
void SimulatedD2xx::Record(std::string call) {
  constexpr std::size_t MAX_CALLS = 1000;
  if (calls_.size() == MAX_CALLS) {
    calls_.erase(calls_.begin());
  }
  calls_.push_back(std::move(call));
}

// ---- Listing and opening ----

std::optional<std::size_t> SimulatedD2xx::PluggedDeviceByPosition(std::size_t position) const {
  // Positions count plugged devices only. The && lets position go down just for those: with device
  // 0 unplugged and 1 and 2 plugged, position 1 drops to 0 at device 1 and matches device 2.
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].plugged && position-- == 0) {
      return i;
    }
  }
  return std::nullopt;
}

// The meaning of arg1 depends on the flag: for a count it points to the result, for a text it is
// the position itself stored in the pointer.
FT_STATUS SimulatedD2xx::ListDevices(void* arg1, void* arg2, std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  if (flags == FT_LIST_NUMBER_ONLY) {
    Record("FT_ListDevices count");
    if (arg1 == nullptr) {
      return FT_INVALID_PARAMETER;
    }
    *static_cast<std::uint32_t*>(arg1) = static_cast<std::uint32_t>(
        std::count_if(devices_.begin(), devices_.end(), [](const Device& d) { return d.plugged; }));
    return FT_OK;
  }
  const bool serial = flags == FT_LIST_SERIAL_NUMBER_BY_INDEX;
  const bool description = flags == FT_LIST_DESCRIPTION_BY_INDEX;
  const auto index = reinterpret_cast<std::uintptr_t>(arg1);
  Record("FT_ListDevices " + std::to_string(index) + (serial ? " serial" : " description"));
  if ((!serial && !description) || arg2 == nullptr) {
    return FT_INVALID_PARAMETER;
  }
  const std::optional<std::size_t> device = PluggedDeviceByPosition(index);
  if (!device) {
    return FT_DEVICE_NOT_FOUND;
  }
  const Device& d = devices_[*device];
  if (serial ? !d.faults.serialReadable : !d.faults.descriptionReadable) {
    return FT_EEPROM_READ_FAILED;
  }
  const std::string& text = serial ? d.spec.serialNumber : d.spec.description;
  // The library's texts are at most 64 bytes with the terminator.
  const std::size_t length = std::min<std::size_t>(text.size(), 63);
  std::memcpy(arg2, text.data(), length);
  // The caller's buffer must have room for the terminator as well, 64 bytes for the longest text.
  static_cast<char*>(arg2)[length] = '\0';
  return FT_OK;
}

FT_STATUS SimulatedD2xx::Open(int deviceNumber, FT_HANDLE* handle) {
  std::lock_guard lock(mutex_);
  Record("FT_Open " + std::to_string(deviceNumber));
  if (handle == nullptr || deviceNumber < 0) {
    return FT_INVALID_PARAMETER;
  }
  const std::optional<std::size_t> device =
      PluggedDeviceByPosition(static_cast<std::size_t>(deviceNumber));
  if (!device) {
    return FT_DEVICE_NOT_FOUND;
  }
  return OpenDevice(*device, handle);
}

// The first plugged device with the name is the one tried. If it is already open the call fails,
// and a second device with the same description is not considered.
FT_STATUS SimulatedD2xx::OpenEx(void* arg1, std::uint32_t flags, FT_HANDLE* handle) {
  std::lock_guard lock(mutex_);
  const std::string key = arg1 != nullptr ? static_cast<const char*>(arg1) : "";
  Record("FT_OpenEx " + key + " " + std::to_string(flags));
  if (handle == nullptr || (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION)) {
    return FT_INVALID_PARAMETER;
  }
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const DeviceSpec& spec = devices_[i].spec;
    const std::string& name =
        flags == FT_OPEN_BY_SERIAL_NUMBER ? spec.serialNumber : spec.description;
    if (devices_[i].plugged && name == key) {
      return OpenDevice(i, handle);
    }
  }
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS SimulatedD2xx::OpenDevice(std::size_t device, FT_HANDLE* handle) {
  // Dead sessions count too, so a replugged device stays refused until its old handle is closed.
  for (const auto& [value, session] : sessions_) {
    if (session.device == device) {
      return FT_DEVICE_NOT_OPENED;  // a device opens once
    }
  }
  // Numbers are not reused, so a handle kept after Close is reported as invalid instead of
  // reaching a later session.
  const std::uintptr_t value = nextHandle_++;
  Session session;
  session.device = device;
  sessions_.emplace(value, std::move(session));
  *handle = reinterpret_cast<FT_HANDLE>(value);
  return FT_OK;
}

// Sets session only on FT_OK. The pointer leads into sessions_ and holds only while the caller
// keeps the lock, as Close may erase the entry afterwards.
FT_STATUS SimulatedD2xx::FindSession(FT_HANDLE handle, Session*& session) {
  const auto it = sessions_.find(HandleValue(handle));
  if (it == sessions_.end()) {
    return FT_INVALID_HANDLE;
  }
  if (it->second.dead) {
    return FT_IO_ERROR;
  }
  session = &it->second;
  return FT_OK;
}

// Looks the handle up directly, not through FindSession, so that a dead session can be closed too.
// The session is gone even when FT_IO_ERROR is returned for an unplugged device.
FT_STATUS SimulatedD2xx::Close(FT_HANDLE handle) {
  std::lock_guard lock(mutex_);
  Record("FT_Close");
  const auto it = sessions_.find(HandleValue(handle));
  if (it == sessions_.end()) {
    return FT_INVALID_HANDLE;
  }
  const bool plugged = devices_[it->second.device].plugged;
  sessions_.erase(it);
  return plugged ? FT_OK : FT_IO_ERROR;
}

// ---- Line settings ----

FT_STATUS SimulatedD2xx::SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeout,
                                     std::uint32_t writeTimeout) {
  std::lock_guard lock(mutex_);
  Record("FT_SetTimeouts " + std::to_string(readTimeout) + " " + std::to_string(writeTimeout));
  Session* session = nullptr;
  if (const FT_STATUS status = FindSession(handle, session); status != FT_OK) {
    return status;
  }
  // The write time-out is only recorded, since Write never waits. A read time-out of 0 means no
  // deadline.
  session->readTimeoutMs = readTimeout;
  return FT_OK;
}

FT_STATUS SimulatedD2xx::SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate) {
  std::lock_guard lock(mutex_);
  Record("FT_SetBaudRate " + std::to_string(baudRate));
  Session* session = nullptr;
  if (const FT_STATUS status = FindSession(handle, session); status != FT_OK) {
    return status;
  }
  // Both limits are allowed. A refused rate leaves the previous one in force.
  if (baudRate < 300 || baudRate > 3000000) {
    return FT_INVALID_BAUD_RATE;
  }
  session->baudRate = baudRate;
  return FT_OK;
}

FT_STATUS SimulatedD2xx::SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                                std::uint8_t stopBits, std::uint8_t parity) {
  std::lock_guard lock(mutex_);
  Record("FT_SetDataCharacteristics " + std::to_string(wordLength) + " " +
         std::to_string(stopBits) + " " + std::to_string(parity));
  Session* session = nullptr;
  if (const FT_STATUS status = FindSession(handle, session); status != FT_OK) {
    return status;
  }
  // Settings the unit cannot use, such as 7 data bits, are accepted here; they show later as
  // requests without an answer.
  if ((wordLength != 7 && wordLength != 8) || stopBits > 2 || parity > 4) {
    return FT_INVALID_PARAMETER;
  }
  session->wordLength = wordLength;
  session->stopBits = stopBits;
  session->parity = parity;
  return FT_OK;
}

// Asked by Write alone, so replies already queued can still be read after the settings change.
bool SimulatedD2xx::LineMatchesUnit(const Session& session) const {
  return session.baudRate == POD_BAUD_RATE && session.wordLength == FT_BITS_8 &&
         session.stopBits == FT_STOP_BITS_1 && session.parity == FT_PARITY_NONE;
}

// ---- Traffic ----

FT_STATUS SimulatedD2xx::Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                               std::uint32_t* bytesWritten) {
  std::lock_guard lock(mutex_);
  Session* session = nullptr;
  if (const FT_STATUS status = FindSession(handle, session); status != FT_OK) {
    return status;
  }
  if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0)) {
    return FT_INVALID_PARAMETER;
  }
  Faults& faults = devices_[session->device].faults;
  // The last byte is the one held back: of a 10-byte request 9 reach the decoder and 9 are
  // reported, so the frame stays incomplete until more bytes come.
  if (faults.shortWrites > 0 && bytesToWrite > 0) {
    --faults.shortWrites;
    --bytesToWrite;
  }
  *bytesWritten = bytesToWrite;
  // Other line settings than the unit's turn every byte into noise it ignores.
  if (!LineMatchesUnit(*session)) {
    return FT_OK;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const Clock::TimePoint now = clock_.Now();
  for (std::uint32_t i = 0; i < bytesToWrite; ++i) {
    // The decoder belongs to the session, so a frame may be spread over several writes.
    if (session->decoder.Feed(bytes[i]) != FrameDecoder::Result::Frame) {
      continue;
    }
    // The request is complete once its last byte has crossed the line: a frame ending at i = 7
    // arrives 8 byte times from now, although Write returns at once.
    const Clock::TimePoint arrives = now + ByteTime() * (i + 1);
    for (const FrameDecoder::DecodedFrame& frame : session->decoder.Frames()) {
      HandleRequest(*session, frame, arrives);
    }
  }
  return FT_OK;
}

void SimulatedD2xx::HandleRequest(Session& session, const FrameDecoder::DecodedFrame& frame,
                                  Clock::TimePoint arrives) {
  Device& device = devices_[session.device];
  Faults& faults = device.faults;
  // The unit handles the request before any fault is looked at, so its state moves on even when
  // the reply is then lost, as with a fault on the way back.
  const std::optional<SimulatedUnit::Packet> reply =
      device.unit.Handle(SimulatedUnit::Packet{frame.type, frame.payload}, arrives);
  // A replacement comes before the other reply faults and leaves their counts for later replies.
  if (faults.replacement) {
    QueueReply(session, std::move(*faults.replacement), arrives);
    faults.replacement.reset();
    return;
  }
  if (!reply) {
    return;
  }
  // Dropping comes before corrupting: with one of each pending, the first reply is lost and the
  // second is damaged. A dropped reply also leaves a pending split in place.
  if (faults.dropReplies > 0) {
    --faults.dropReplies;
    return;
  }
  std::vector<std::uint8_t> bytes = EncodeFrame(reply->type, reply->payload);
  if (faults.corruptReplies > 0) {
    --faults.corruptReplies;
    // Inverts all bits of the second last byte, for example 0x41 to 0xBE, so the length stays the
    // same and the byte always changes.
    bytes[bytes.size() - 2] ^= 0xFFU;
  }
  QueueReply(session, std::move(bytes), arrives);
}

void SimulatedD2xx::QueueReply(Session& session, std::vector<std::uint8_t> bytes,
                               Clock::TimePoint from) {
  Faults& faults = devices_[session.device].faults;
  std::size_t splitAt = bytes.size();
  Clock::Duration gap{};
  if (faults.split) {
    gap = faults.split->first;
    // A first part as long as the reply or longer leaves no byte to delay, yet the split is used
    // up.
    splitAt = std::min(faults.split->second, bytes.size());
    faults.split.reset();
  }
  // The line carries one byte after the other: a reply starts after the previous one ended.
  Clock::TimePoint at = std::max(from, session.lineFreeAt);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // With a first part of 3, bytes 0 to 2 arrive after 1, 2 and 3 byte times and byte 3 after 4
    // plus the gap. A first part of 0 delays the whole reply.
    if (i == splitAt) {
      at += gap;
    }
    at += ByteTime();
    session.received.push_back(TimedByte{at, bytes[i]});
  }
  session.lineFreeAt = at;
}

// Counts up to the first byte still on its way, which relies on QueueReply adding bytes in order
// of arrival. A byte due exactly now has arrived.
std::uint32_t SimulatedD2xx::ArrivedCount(const Session& session, Clock::TimePoint now) const {
  const auto firstLate = std::find_if(session.received.begin(), session.received.end(),
                                      [now](const TimedByte& b) { return b.arrives > now; });
  return static_cast<std::uint32_t>(firstLate - session.received.begin());
}

FT_STATUS SimulatedD2xx::GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                   std::uint32_t* eventStatus) {
  std::lock_guard lock(mutex_);
  Session* session = nullptr;
  if (const FT_STATUS status = FindSession(handle, session); status != FT_OK) {
    return status;
  }
  if (rxBytes == nullptr || txBytes == nullptr || eventStatus == nullptr) {
    return FT_INVALID_PARAMETER;
  }
  *rxBytes = ArrivedCount(*session, clock_.Now());
  *txBytes = 0;
  *eventStatus = 0;
  return FT_OK;
}

// Returns FT_OK with fewer bytes than asked when the time runs out or nothing more is queued; an
// idle line gives 0 bytes at once, whatever the time-out. After an error status the returned count
// is not set.
FT_STATUS SimulatedD2xx::Read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                              std::uint32_t* bytesReturned) {
  if (bytesReturned == nullptr || (buffer == nullptr && bytesToRead > 0)) {
    return FT_INVALID_PARAMETER;
  }
  std::optional<Clock::TimePoint> deadline;
  // Wait, without the lock, until enough bytes arrived, the read time-out passed, or nothing
  // more is on its way (a time-out of 0 would otherwise wait for ever).
  for (;;) {
    Clock::Duration wait{};
    {
      std::lock_guard lock(mutex_);
      Session* session = nullptr;
      // Looked up again on each pass, because another thread may close the handle or unplug the
      // device during the sleep.
      if (const FT_STATUS status = FindSession(handle, session); status != FT_OK) {
        return status;
      }
      const Clock::TimePoint now = clock_.Now();
      // Fixed on the first pass, so waking for single bytes does not extend the time-out.
      if (!deadline && session->readTimeoutMs > 0) {
        deadline = now + std::chrono::milliseconds(session->readTimeoutMs);
      }
      const std::uint32_t arrived = ArrivedCount(*session, now);
      const bool enough = arrived >= bytesToRead;
      const bool timedOut = deadline && now >= *deadline;
      const bool moreComing = arrived < session->received.size();
      // Asked for 10 with 4 arrived and 8 queued, it waits; once all 8 are there moreComing is
      // false and it returns those 8.
      if (enough || timedOut || !moreComing) {
        const std::uint32_t count = std::min(arrived, bytesToRead);
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < count; ++i) {
          out[i] = session->received.front().value;
          session->received.pop_front();
        }
        *bytesReturned = count;
        return FT_OK;
      }
      // The index is valid because moreComing is true here. The sleep ends at the next byte or the
      // deadline, whichever is first, and then everything is checked anew.
      wait = session->received[arrived].arrives - now;
      if (deadline) {
        wait = std::min(wait, *deadline - now);
      }
    }
    // Sleeps outside the lock's scope so that other calls can go on, and for at least a
    // microsecond so that a pass never asks for an empty sleep.
    clock_.SleepFor(std::max(wait, Clock::Duration(std::chrono::microseconds(1))));
  }
}
