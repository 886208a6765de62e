// Pod: construction, opening and closing the device, link-loss handling and logging.
#include "controlunit/pod.h"

#include "controlunit/d2xx_backend.h"
#include "logging/logger.h"

FairRecursiveMutex Pod::mutex_;
std::atomic<bool> Pod::starting_{false};

Pod::Pod(IPodEvents* eventHandler) : Pod(eventHandler, nullptr) {}

Pod::Pod(IPodEvents* eventHandler, ILogger* logger)
    : eventHandler_(eventHandler), logger_(logger), d2xx_(nullptr), clock_(Clock::Real()) {}

Pod::Pod(IPodEvents* eventHandler, ILogger* logger, D2xx& d2xx, Clock& clock)
    : eventHandler_(eventHandler), logger_(logger), d2xx_(&d2xx), clock_(clock) {}

Pod::~Pod() {
  try {
    UninitializeMx();
  } catch (...) {
    // A destructor reports nothing; the device is released by the library at process end.
  }
}

void Pod::SetClient(PodClient client) {
  std::lock_guard lock(clientMutex_);
  client_ = std::move(client);
}

void Pod::SetLogger(ILogger* logger) {
  logger_.store(logger);
}

D2xx& Pod::Usb() {
  D2xx* d2xx = d2xx_.load();
  if (d2xx == nullptr) {
    // The backend is chosen on first use, so a bad KORVENT_USB surfaces where the first
    // USB call is reported, not while the program is being built up.
    d2xx = &ProcessD2xx();
    d2xx_.store(d2xx);
  }
  return *d2xx;
}

void Pod::logMsg(std::string_view msg) {
  if (ILogger* logger = logger_.load()) {
    logger->Append(msg);
  }
}

void Pod::logMsg(std::string_view label, std::string_view msg) {
  if (ILogger* logger = logger_.load()) {
    logger->Append(label, msg);
  }
}

bool Pod::InitializeMx(std::uint32_t /*podNumber*/, const FTDIDevInfo* device) {
  std::lock_guard lock(mutex_);
  // A handle left open by an earlier failed attempt would otherwise leak and keep the device
  // busy for the new open.
  CloseHandleQuietly();
  FT_HANDLE handle = nullptr;
  if (device == nullptr) {
    ThrowIfFailed(Usb().Open(0, &handle));
  } else {
    std::string serial = device->getSerialNumber().value_or("");
    ThrowIfFailed(Usb().OpenEx(serial.data(), FT_OPEN_BY_SERIAL_NUMBER, &handle));
  }
  ftHandle_ = handle;
  ThrowIfFailed(Usb().SetTimeouts(ftHandle_, POD_READ_TIMEOUT_MS, POD_WRITE_TIMEOUT_MS));
  ThrowIfFailed(Usb().SetBaudRate(ftHandle_, POD_BAUD_RATE));
  ThrowIfFailed(Usb().SetDataCharacteristics(ftHandle_, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE));
  if (device != nullptr) {
    lastDevice_ = *device;
  }
  usbConnectionLost_ = false;
  {
    std::lock_guard workerLock(workerMutex_);
    closing_ = false;  // a new session: workers may command the unit again
  }
  return true;
}

void Pod::CloseHandleQuietly() {
  if (ftHandle_ != nullptr) {
    Usb().Close(ftHandle_);
    ftHandle_ = nullptr;
  }
}

bool Pod::UninitializeMx() {
  {
    // Sticky until the next open: a worker that is still starting, or one that a poller's
    // Generate starts while we close, must not end the run when the program closes.
    // Under the link lock too: a worker checks the flag and sends its command as one unit.
    std::lock_guard link(mutex_);
    std::lock_guard workerLock(workerMutex_);
    closing_ = true;
    ++closeEpoch_;
    deferredStart_.reset();
  }
  Stop();
  podGenerating_ = false;
  starting_ = false;
  running_ = false;
  JoinWorker();
  std::lock_guard lock(mutex_);
  if (ftHandle_ == nullptr) {
    return true;
  }
  const FT_STATUS status = Usb().Close(ftHandle_);
  ftHandle_ = nullptr;
  return status == FT_OK;
}

bool Pod::ReconnectWanted() const {
  // A closed link is reopened also when its lost flag is clear: a second report of a loss that
  // was already recovered closes it again, and Reconnect must then work rather than fail for
  // ever.
  return lastDevice_.has_value() && (usbConnectionLost_ || ftHandle_ == nullptr);
}

bool Pod::reConnectAndReInitializeMx() {
  try {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!ReconnectWanted()) {
          return false;
        }
      }
      // The caller normally closed the link (and so ended the worker) already. Should a worker
      // still run, end it before taking the lock for good: it needs the lock for its last
      // exchanges, and waiting for it while holding the lock would never end.
      if (isWorkerAlive()) {
        Stop();
        podGenerating_ = false;
      }
      JoinWorker();
      std::lock_guard lock(mutex_);
      if (!ReconnectWanted()) {
        return false;
      }
      if (isWorkerAlive()) {
        continue;  // started meanwhile (a poller's Generate): end it too, without the lock
      }
      const FTDIDevInfo device = *lastDevice_;
      logMsg("Reconnecting to " + device.ToString());
      CloseForReconnectLocked();
      return InitializeMx(0, &device);
    }
  } catch (...) {
    return false;
  }
}

void Pod::CloseForReconnectLocked() {
  // As UninitializeMx, without waiting for a worker under the lock: none is alive, and one that
  // a Generate starts from now on sees the close and commands nothing.
  {
    std::lock_guard workerLock(workerMutex_);
    closing_ = true;
    ++closeEpoch_;
    deferredStart_.reset();
  }
  podGenerating_ = false;
  running_ = false;
  CloseHandleQuietly();
}

std::optional<FTDIDevInfo> Pod::getLastDevice() {
  try {
    std::lock_guard lock(mutex_);
    return lastDevice_;
  } catch (...) {
    return std::nullopt;
  }
}

bool Pod::isDeviceOpen() const {
  std::lock_guard lock(mutex_);
  return ftHandle_ != nullptr;
}

bool Pod::usbConnectionLostEventExceptionFilter(const FTDIException& ex) {
  const std::int32_t code = ex.Error();
  const bool deviceNeverOpened = code == static_cast<std::int32_t>(FT_OK) ||
                                 code == static_cast<std::int32_t>(FT_INVALID_HANDLE) ||
                                 code == static_cast<std::int32_t>(FT_DEVICE_NOT_FOUND) ||
                                 code == static_cast<std::int32_t>(FT_DEVICE_NOT_OPENED);
  if (!deviceNeverOpened && !ex.LinkIntact()) {
    usbConnectionLost_ = true;
  }
  return usbConnectionLost_;
}

void Pod::invokeUsbConnectionLostEvent(bool bConnectionLost, const FTDIException& ex) {
  if (bConnectionLost && eventHandler_ != nullptr) {
    eventHandler_->podUsbConnectionLostEvent(ex);
  }
}
