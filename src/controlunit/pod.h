#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "controlunit/clock.h"
#include "controlunit/d2xx.h"
#include "controlunit/fair_recursive_mutex.h"
#include "controlunit/ftdi_dev_info.h"
#include "controlunit/ftdi_exception.h"
#include "controlunit/pod_codes.h"
#include "controlunit/pod_events.h"
#include "pattern/signal_buffer.h"

class ILogger;

// The one object through which the program reaches the control unit: opens and closes the
// USB device, serialises all traffic with one process-wide fair re-entrant lock, runs the
// generation worker that starts the unit, watches it and stops it again, detects a lost USB link
// and reports it, and logs what it does.
//
// Operations ending in Mx take the link lock themselves. Generate, Stop, the flag readers and
// the device listing do not.
class Pod {
 public:
  // No logger; the D2XX backend chosen by KORVENT_USB and the real clock.
  explicit Pod(IPodEvents* eventHandler);
  Pod(IPodEvents* eventHandler, ILogger* logger);
  // A given backend and clock (tests, tools); both must outlive the Pod.
  Pod(IPodEvents* eventHandler, ILogger* logger, D2xx& d2xx, Clock& clock);
  // Stops and waits for the worker and closes the device.
  ~Pod();
  Pod(const Pod&) = delete;
  Pod& operator=(const Pod&) = delete;

  // Replaces the worker-finished callback (empty for none).
  void SetClient(PodClient client);
  // Replaces the logger (nullptr for none).
  void SetLogger(ILogger* logger);

  // ---- Connection ----

  // Opens device number 0 (no device) or the device with the given serial number, and sets
  // time-outs, baud rate and line format. Throws FTDIException on a failed call (a handle that
  // was opened stays open until UninitializeMx). podNumber is not used. Returns true.
  bool InitializeMx(std::uint32_t podNumber, const FTDIDevInfo* device);
  // Stops the worker and waits for it (without a limit), then closes the device. True when no
  // device was open or the close succeeded. From here until the next successful InitializeMx
  // no worker sends enter or exit active: closing the program does not end a generation.
  bool UninitializeMx();
  // After a lost link: reopens the last device opened by serial number. False when the link
  // is not marked lost, there is no such device, or anything fails.
  bool reConnectAndReInitializeMx();
  // A copy of the device last opened by serial number; none if there is none.
  std::optional<FTDIDevInfo> getLastDevice();
  // True while a device handle is open.
  bool isDeviceOpen() const;

  // ---- Generation worker ----

  // (Re)starts the generation worker. A living worker is kept when podPollerStarted (the
  // poller adopts a run); otherwise it is stopped and waited for (it sends exit active if the
  // unit still generates and calls the client) before a new one starts, which happens only
  // when bAllowRunningWorkerThread. A worker started with podPollerStarted sends no enter
  // active; it only watches.
  // Waits at most GENERATE_WAIT_LIMIT_MS for the previous worker; then throws
  // FTDIException(FT_OTHER_ERROR) marked LinkIntact() and starts nothing (the old worker still
  // ends by itself). Calls from several threads are carried out one after another.
  // Called on the worker's own thread (from the client callback or the lost-link event) it
  // returns at once, and the new worker starts when the current one has ended.
  void Generate(bool podPollerStarted, bool bAllowRunningWorkerThread);
  // Tells the worker to stop; does not wait for it to end (but lets a worker that is still
  // starting finish its start phase first).
  void Stop();
  // A worker exists and has not ended.
  bool isWorkerAlive() const { return workerAlive_.load(); }
  // Full name of the current or last worker thread ("" when none was started).
  std::string getWorkerName() const;
  // What the start phase of the current or last worker gave: POD_ACK when the unit acknowledged
  // Enter Active or reported generating (also after a lost acknowledgement), its refusal code,
  // or 254/255 without a valid answer; none while that phase still runs.
  std::optional<std::int32_t> StartPhaseResult() const {
    const std::int32_t result = startPhaseResult_.load();
    return result == START_PHASE_PENDING ? std::nullopt : std::optional<std::int32_t>(result);
  }

  // ---- Link loss ----

  // Marks the link lost when ex is a failure on an open device (any status but 0..3, and not
  // one marked LinkIntact()); returns the lost flag.
  bool usbConnectionLostEventExceptionFilter(const FTDIException& ex);
  // True after a link-loss failure, until the next successful InitializeMx.
  bool isUsbConnectionLost() const { return usbConnectionLost_.load(); }
  // Reports ex to the event receiver when bConnectionLost and a receiver is set.
  void invokeUsbConnectionLostEvent(bool bConnectionLost, const FTDIException& ex);

  // ---- Logging ----

  // Passes the line to the logger, if any.
  void logMsg(std::string_view msg);
  void logMsg(std::string_view label, std::string_view msg);

  // ---- Commands (each one write-and-read exchange under the link lock) ----

  // Starts generation: the unit's reply code, 254 without a valid reply, 255 if the write failed.
  std::int32_t EnterActiveMx();
  // Ends generation; results as EnterActiveMx.
  std::int32_t ExitActiveMx();
  // Stores a new unit id; results as EnterActiveMx.
  std::int32_t SetPodIdMx(std::uint32_t id);
  // Reads the unit id into id (-1 unless the result is 99): 99, the unit's code when the reply
  // is not an id reply, 254 without a valid reply, 255 if the write failed.
  std::int32_t GetPodIdMx(std::int32_t& id);
  // The unit's state code (11 idle, 12 active, 13 pulsing), or 254 on any failure.
  std::uint32_t GetPodStateMx();
  // The signal buffer stored in the unit; none (readSuccess false) unless the reply is a data
  // packet of exactly USB_DATA_BUFFER_LEN bytes.
  std::optional<SignalBuffer> ReadSettingsMx(bool& readSuccess);
  std::optional<SignalBuffer> ReadSettingsMx();
  // Sends a signal buffer as a data packet: the unit's reply code, 254 without a valid reply,
  // 255 if the write failed.
  std::int32_t SetDataMx(std::span<const std::uint8_t> dataBuffer);

  // ---- Device listing (no lock; a failed call gives 0 or no text) ----

  // Number of attached devices; 0 when the call fails.
  std::uint32_t getNumOfFtdiDevices();
  // Every attached device in index order; none when the count fails or is 0.
  std::optional<std::vector<FTDIDevInfo>> getFtdiDeviceDescs();
  // Description of device idx; none when the call fails.
  std::optional<std::string> getFtDeviceDesc(std::uint32_t idx);
  // Serial number of device idx; none when the call fails.
  std::optional<std::string> getFtDeviceSerialNum(std::uint32_t idx);

  // ---- Packet layer ----

  // The frame for one packet; dwBytesToWrite receives its length (payload + 7).
  static std::vector<std::uint8_t> PackPacket(std::span<const std::uint8_t> dataBuffer,
                                              std::uint8_t packetType,
                                              std::uint32_t& dwBytesToWrite);
  // The log form of bytes: each as two upper-case hex digits and one space.
  static std::string AsHexString(std::span<const std::uint8_t> buffer, std::size_t len);

  // The process-wide link lock (re-entrant, first come first served). Exposed so that a
  // caller can make several exchanges one unit of work.
  static FairRecursiveMutex& LinkLock() { return mutex_; }

  // How long (clock time) Generate waits for a previous worker to end before it gives up.
  static constexpr std::int64_t GENERATE_WAIT_LIMIT_MS = 10000;
  // State queries in a row without a valid reply after which a watched run counts as a lost
  // link.
  static constexpr int WATCH_UNKNOWN_STATE_LIMIT = 3;
  // A read of a reply looks at the receive queue every READ_POLL_INTERVAL_MS (clock time), at
  // most READ_POLL_ROUNDS times, and once a byte is there gives the rest READ_SETTLE_MS: an
  // answered exchange takes at least READ_POLL_INTERVAL_MS + READ_SETTLE_MS, an unanswered one
  // READ_POLL_ROUNDS * READ_POLL_INTERVAL_MS + READ_SETTLE_MS.
  static constexpr int READ_POLL_ROUNDS = 6;
  static constexpr std::int64_t READ_POLL_INTERVAL_MS = 200;
  static constexpr std::int64_t READ_SETTLE_MS = 300;

 private:
  // One reply as ReadPacket delivers it.
  struct Reply {
    std::uint8_t readStatus = READ_NO_DATA;
    std::uint8_t packetType = 0;
    std::uint32_t dataLen = 0;
    std::vector<std::uint8_t> payload;
  };

  D2xx& Usb();
  void ThrowIfFailed(FT_STATUS status) const;

  bool WritePacket(std::span<const std::uint8_t> dataBuffer, std::uint8_t packetType,
                   std::uint32_t& dwBytesWritten);
  bool WriteCommand(std::uint8_t command, std::uint32_t argument);
  Reply ReadPacket();
  std::int32_t ReadAcknowledge();
  // Logs an empty line and logLine, writes the command, reads the reply; none if the write
  // was incomplete. The caller holds the link lock.
  std::optional<Reply> Query(std::uint8_t command, std::string_view logLine);
  std::int32_t AcknowledgedCommandMx(std::uint8_t command, std::uint32_t argument,
                                     std::string_view logLine);
  std::optional<std::string> ListDeviceText(std::uint32_t idx, std::uint32_t flags);
  void CloseHandleQuietly();
  // Marks the link closing and closes the handle; the caller holds the link lock and no worker
  // is alive.
  void CloseForReconnectLocked();

  void DoGenerate();
  std::int32_t StartPhase();
  void WatchPhase();
  void FinishPhase();
  void HandleWorkerUsbError(const FTDIException& ex, bool clearStartFlags);
  // True when reConnectAndReInitializeMx should reopen the link (lock held): a device was
  // opened before and the link is lost or closed.
  bool ReconnectWanted() const;
  bool HasWorker() const;
  bool OnWorkerThread() const;
  void JoinWorker();
  // The full name of the next worker thread (takes the link lock).
  std::string NextWorkerName();
  // Starts a worker thread that only watches (sends no enter active) when watchOnly; the
  // caller holds workerMutex_.
  void StartWorkerLocked(std::string name, bool watchOnly);
  // Whether the current worker was started to watch only (takes workerMutex_).
  bool WorkerWatchesOnly() const;
  // Generate called by the worker itself (client callback, lost-link event).
  void GenerateOnWorkerThread(bool podPollerStarted, bool bAllowRunningWorkerThread);
  // On the ending worker: starts the worker that a Generate on this thread asked for.
  void StartDeferredWorker();
  // True when the current worker must send neither enter nor exit active: the link began
  // closing before or while it ran.
  bool WorkerSeesClosing() const;

  static FairRecursiveMutex mutex_;
  static std::atomic<bool> starting_;

  IPodEvents* eventHandler_;
  std::atomic<ILogger*> logger_;
  mutable std::mutex clientMutex_;
  PodClient client_;
  std::atomic<D2xx*> d2xx_;
  Clock& clock_;

  // Guarded by mutex_.
  FT_HANDLE ftHandle_ = nullptr;
  std::optional<FTDIDevInfo> lastDevice_;

  std::atomic<bool> running_{false};
  std::atomic<bool> podGenerating_{false};
  std::atomic<bool> usbConnectionLost_{false};
  std::atomic<bool> workerAlive_{false};
  // The current worker's start phase result; START_PHASE_PENDING until it has one.
  static constexpr std::int32_t START_PHASE_PENDING = -1;
  std::atomic<std::int32_t> startPhaseResult_{POD_NO_REPLY};
  // Set when UninitializeMx begins, cleared by a successful InitializeMx; while set no worker
  // sends enter or exit active. Written under workerMutex_ so that a deferred start and the
  // closing cannot cross.
  std::atomic<bool> closing_{false};
  std::atomic<std::uint64_t> closeEpoch_{0};  // counts UninitializeMx calls

  // Held by Generate (off the worker's thread) from its decision until its worker has started:
  // two callers never both find no worker and start one each. Taken before the link lock.
  std::mutex generateMutex_;

  mutable std::mutex workerMutex_;  // guards the fields below
  std::thread worker_;
  // The current worker's thread, kept while JoinWorker has moved worker_ out to join it; empty
  // once the worker has ended.
  std::thread::id workerId_;
  // Of the current worker: started by a watch-only Generate (the poller adopting a run).
  bool workerWatchOnly_ = false;
  std::string workerName_;
  // A Generate made on the worker's own thread: its podPollerStarted, for the next worker.
  std::optional<bool> deferredStart_;
  // Ended workers that handed over to a deferred one; joined with the current worker.
  std::vector<std::thread> endedWorkers_;
  // Of the current worker, set before its thread starts: the close count then, and whether
  // the link was closing. A worker that saw a close never commands the unit again.
  std::uint64_t workerCloseEpoch_ = 0;
  bool workerBornClosing_ = false;
};
