/*
 * Offers D2XX-style device calls on top of POSIX serial ports. Open and OpenEx rescan, choose a
 * port and pass it to OpenPort, which locks and configures the terminal and issues a handle; the
 * calls that work on an open port turn that handle back into a Port. mutex_ guards the scanned
 * list, the handle map and the failure text, but is not held during port I/O, so a waiting Read
 * does not hold up calls on other ports. Once a call finds the terminal hung up, the port stays
 * lost and must be closed and opened again.
 */
#include "controlunit/serial/serial_d2xx.h"

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "controlunit/serial/serial_port_diagnostics.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Speed constants of the rates a D2XX device is commonly set to.
bool SpeedOf(std::uint32_t baudRate, speed_t& speed) {
  // Leaves speed untouched when the rate is not in the table; the match is exact, with no rounding
  // to a near rate.
  static constexpr std::pair<std::uint32_t, speed_t> RATES[] = {
      {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
      {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600}, {115200, B115200}, {230400, B230400},
  };
  for (const auto& [rate, code] : RATES) {
    if (rate == baudRate) {
      speed = code;
      return true;
    }
  }
  return false;
}

// Milliseconds left until deadline for poll(), -1 (no limit) when there is none.
int PollTimeout(const std::optional<SteadyClock::time_point>& deadline) {
  if (!deadline) {
    return -1;
  }
  // The cast drops the fraction and the 1 added below makes up for it: 2.4 ms left becomes 2, then
  // 3, so poll() does not wake just short of the deadline. A deadline already passed gives 0, a
  // look without waiting.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
  // Round up, so that a deadline 0.4 ms away still gets one more look.
  return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

// poll() reports these three flags even when they were not requested, so callers ask only for
// POLLIN or POLLOUT.
bool IsHangUp(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Error codes taken to mean that the device behind the descriptor is gone, as opposed to a call
// that was merely refused.
bool IsVanished(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

}  // namespace

// State of one open port. It is held by shared_ptr, so the descriptor lives until the last call
// using it is done; the atomics let calls on several threads read and change the time-outs and the
// lost mark without mutex_.
struct SerialD2xx::Port {
  int fd = -1;
  std::string displayName;
  std::atomic<std::uint32_t> readTimeoutMs{POD_READ_TIMEOUT_MS};
  std::atomic<std::uint32_t> writeTimeoutMs{0};
  std::atomic<bool> lost{false};

  ~Port() {
    if (fd >= 0) {
      // The exclusive mode belongs to the terminal, not to this descriptor: it would outlive
      // the close while anything else keeps the terminal open (the simulated unit always does,
      // a modem manager may), and every later open by an ordinary user would fail as "in use".
      ioctl(fd, TIOCNXCL);
      ::close(fd);  // also releases the flock()
    }
  }
};

SerialD2xx::SerialD2xx() : SerialD2xx(SerialListingOptionsFromEnvironment()) {}

SerialD2xx::SerialD2xx(SerialListingOptions options) : options_(std::move(options)) {}

SerialD2xx::~SerialD2xx() = default;

// Text for the latest recorded failure. A successful open clears it.
std::string SerialD2xx::LastFailureDetail() const {
  std::lock_guard lock(mutex_);
  return lastFailure_;
}

std::vector<SerialPortInfo> SerialD2xx::Ports() const {
  std::lock_guard lock(mutex_);
  return ports_;
}

// Takes mutex_ itself, so Open and OpenEx, which already hold it where they fail, write
// lastFailure_ directly.
void SerialD2xx::SetFailure(std::string text) {
  std::lock_guard lock(mutex_);
  lastFailure_ = std::move(text);
}

void SerialD2xx::Rescan() {
  // The scan runs before the lock is taken, so that other calls need not wait for it; only the
  // swap of the list is guarded.
  std::vector<SerialPortInfo> ports = ListSerialPorts(options_);
  std::lock_guard lock(mutex_);
  ports_ = std::move(ports);
  listed_ = true;
}

FT_STATUS SerialD2xx::ListDevices(void* arg1, void* arg2, std::uint32_t flags) {
  // Asking for the number always rescans. Queries by index then read the stored list, so the
  // indexes keep matching the number just reported instead of shifting when a device comes or
  // goes.
  if ((flags & FT_LIST_NUMBER_ONLY) != 0) {
    if (arg1 == nullptr) {
      return FT_INVALID_PARAMETER;
    }
    Rescan();
    std::lock_guard lock(mutex_);
    *static_cast<std::uint32_t*>(arg1) = static_cast<std::uint32_t>(ports_.size());
    return FT_OK;
  }
  if ((flags & FT_LIST_BY_INDEX) == 0 || arg2 == nullptr) {
    return FT_INVALID_PARAMETER;
  }
  bool listed = false;
  {
    std::lock_guard lock(mutex_);
    listed = listed_;
  }
  // An index query may come before any count; the first one then fills the list.
  if (!listed) {
    Rescan();
  }
  std::lock_guard lock(mutex_);
  // The index travels in place of the pointer, as with the vendor library.
  const auto index = reinterpret_cast<std::uintptr_t>(arg1);
  if (index >= ports_.size()) {
    return FT_DEVICE_NOT_FOUND;
  }
  const SerialPortInfo& port = ports_[index];
  std::string text;
  // The full flag value is compared, so a by-index request for anything but the serial number or
  // the description is refused.
  if (flags == FT_LIST_SERIAL_NUMBER_BY_INDEX) {
    // A port without a serial number is known by its path. OpenEx applies the same fallback, so it
    // can find the port by that text.
    text = port.serialNumber.value_or(port.path.string());
  } else if (flags == FT_LIST_DESCRIPTION_BY_INDEX) {
    text = port.description;
  } else {
    return FT_INVALID_PARAMETER;
  }
  // Leaves room for the terminating zero, which the copy of size() + 1 bytes includes. arg2 must
  // have room for FT_LIST_TEXT_BUFFER_LEN bytes.
  text.resize(std::min<std::size_t>(text.size(), FT_LIST_TEXT_BUFFER_LEN - 1));
  std::memcpy(arg2, text.c_str(), text.size() + 1);
  return FT_OK;
}

FT_STATUS SerialD2xx::Open(int deviceNumber, FT_HANDLE* handle) {
  if (handle == nullptr) {
    return FT_INVALID_PARAMETER;
  }
  Rescan();
  // Copied out of ports_, so that the lock can be released before OpenPort, which takes mutex_
  // again and may be slow.
  SerialPortInfo port;
  {
    std::lock_guard lock(mutex_);
    if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= ports_.size()) {
      if (!ports_.empty()) {
        lastFailure_ = "There is no serial port number " + std::to_string(deviceNumber) + ".";
      } else if (options_.namedPorts.empty()) {
        lastFailure_ = "No FTDI USB-serial port is attached.";
      } else {
        lastFailure_ =
            "No FTDI USB-serial port is attached, and no port named in KORVENT_SERIAL_PORTS "
            "exists.";
      }
      return FT_DEVICE_NOT_FOUND;
    }
    port = ports_[static_cast<std::size_t>(deviceNumber)];
  }
  return OpenPort(port, handle);
}

FT_STATUS SerialD2xx::OpenEx(void* arg1, std::uint32_t flags, FT_HANDLE* handle) {
  if (handle == nullptr || arg1 == nullptr ||
      (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION)) {
    return FT_INVALID_PARAMETER;
  }
  const std::string wanted(static_cast<const char*>(arg1));
  Rescan();
  std::optional<SerialPortInfo> found;
  {
    // The first match in list order wins, so of several ports with the same description the
    // earliest is opened.
    std::lock_guard lock(mutex_);
    for (const SerialPortInfo& port : ports_) {
      const bool matches = flags == FT_OPEN_BY_SERIAL_NUMBER
                               ? port.serialNumber.value_or(port.path.string()) == wanted
                               : port.description == wanted;
      if (matches) {
        found = port;
        break;
      }
    }
    if (!found) {
      lastFailure_ =
          "No serial port with the " +
          std::string(flags == FT_OPEN_BY_SERIAL_NUMBER ? "serial number " : "description ") +
          wanted + " is attached.";
      return FT_DEVICE_NOT_FOUND;
    }
  }
  return OpenPort(*found, handle);
}

FT_STATUS SerialD2xx::OpenPort(const SerialPortInfo& info, FT_HANDLE* handle) {
  // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port from
  // becoming the program's controlling terminal.
  const int fd = ::open(info.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) {
      SetFailure(PermissionDeniedMessage(info.displayName, info.path));
      return FT_DEVICE_NOT_OPENED;
    }
    // What an open gets when another program has set the exclusive mode; a port held only by
    // flock() is noticed further down.
    if (error == EBUSY) {
      SetFailure(PortInUseMessage(info.displayName, info.path));
      return FT_DEVICE_NOT_OPENED;
    }
    if (error == ENOENT || error == ENODEV || error == ENXIO) {
      SetFailure("The serial port " + info.displayName + " is gone.");
      return FT_DEVICE_NOT_FOUND;
    }
    SetFailure("The serial port " + info.displayName +
               " cannot be opened: " + std::strerror(error) + ".");
    return FT_DEVICE_NOT_OPENED;
  }
  // From here on the Port owns the descriptor, so each early return below closes it through ~Port.
  auto port = std::make_shared<Port>();
  port->fd = fd;
  port->displayName = info.displayName;

  termios settings{};
  // Doubles as the test for a terminal: it fails on a regular file or another kind of device.
  if (tcgetattr(fd, &settings) != 0) {
    SetFailure(info.displayName + " is not a serial port.");
    return FT_DEVICE_NOT_OPENED;
  }
  // One program per port: a second one would interleave its frames with ours. TIOCEXCL keeps
  // out other opens (except root's); the lock also covers root and programs that honour it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    SetFailure(PortInUseMessage(info.displayName, info.path));
    return FT_DEVICE_NOT_OPENED;
  }
  ioctl(fd, TIOCEXCL);

  cfmakeraw(&settings);
  // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
  // turns the receiver on.
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB | CSIZE);
  settings.c_cflag |= CS8;
  // With software flow control the driver would take the bytes 0x11 and 0x13 for XON and XOFF
  // instead of passing them through as data.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Non-blocking reads with VMIN 1: no data gives EAGAIN, a hung-up port 0.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  // Starts at 38400 baud, 8 data bits, no parity, one stop bit. This holds until SetBaudRate or
  // SetDataCharacteristics changes it.
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    SetFailure("The serial port " + info.displayName +
               " cannot be set up: " + std::strerror(errno) + ".");
    return IsVanished(errno) ? FT_IO_ERROR : FT_DEVICE_NOT_OPENED;
  }
  // Bytes from before this open belong to nobody.
  tcflush(fd, TCIOFLUSH);

  // Registered only after every step has succeeded, so a failed open leaves no entry behind and
  // does not write *handle.
  std::lock_guard lock(mutex_);
  // Handles are running numbers, not addresses: a closed one is not given out again, so using it
  // later ends in FT_INVALID_HANDLE instead of reaching another port.
  const std::uintptr_t id = nextHandle_++;
  handles_[id] = std::move(port);
  lastFailure_.clear();
  *handle = reinterpret_cast<FT_HANDLE>(id);
  return FT_OK;
}

// Returns shared ownership, so that a Close on another thread cannot close the descriptor in the
// middle of the caller's work.
std::shared_ptr<SerialD2xx::Port> SerialD2xx::Find(FT_HANDLE handle) {
  std::lock_guard lock(mutex_);
  const auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
  return it != handles_.end() ? it->second : nullptr;
}

// Common first step of the calls on an open port: an unknown handle gives FT_INVALID_HANDLE, a
// port already marked lost gives FT_IO_ERROR before the descriptor is touched.
FT_STATUS SerialD2xx::Usable(FT_HANDLE handle, std::shared_ptr<Port>& port) {
  port = Find(handle);
  if (!port) {
    return FT_INVALID_HANDLE;
  }
  return port->lost ? FT_IO_ERROR : FT_OK;
}

FT_STATUS SerialD2xx::Lost(Port& port) {
  // Only the first caller to notice the loss writes the text; later ones would otherwise overwrite
  // a newer failure, such as that of an attempt to reopen.
  if (!port.lost.exchange(true)) {
    SetFailure("The serial port " + port.displayName +
               " stopped working (unplugged, or its driver went away).");
  }
  return FT_IO_ERROR;
}

FT_STATUS SerialD2xx::SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeout,
                                  std::uint32_t writeTimeout) {
  std::shared_ptr<Port> port;
  if (const FT_STATUS status = Usable(handle, port); status != FT_OK) {
    return status;
  }
  // Takes effect with the next Read or Write; one already running has worked out its deadline. 0
  // means no limit for reads, but WRITE_LIMIT_WITHOUT_TIMEOUT_MS for writes.
  port->readTimeoutMs = readTimeout;
  port->writeTimeoutMs = writeTimeout;
  return FT_OK;
}

FT_STATUS SerialD2xx::SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate) {
  std::shared_ptr<Port> port;
  if (const FT_STATUS status = Usable(handle, port); status != FT_OK) {
    return status;
  }
  // Only a start value: SpeedOf replaces it or the call returns. An unsupported rate leaves the
  // line as it was.
  speed_t speed = B0;
  if (!SpeedOf(baudRate, speed)) {
    return FT_INVALID_BAUD_RATE;
  }
  termios settings{};
  // Starts from the current settings, so data bits, parity and stop bits survive. The chain stops
  // at the first failure, so errno below belongs to that call.
  if (tcgetattr(port->fd, &settings) != 0 || cfsetispeed(&settings, speed) != 0 ||
      cfsetospeed(&settings, speed) != 0 || tcsetattr(port->fd, TCSANOW, &settings) != 0) {
    return IsVanished(errno) ? Lost(*port) : FT_OTHER_ERROR;
  }
  return FT_OK;
}

FT_STATUS SerialD2xx::SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                             std::uint8_t stopBits, std::uint8_t parity) {
  std::shared_ptr<Port> port;
  if (const FT_STATUS status = Usable(handle, port); status != FT_OK) {
    return status;
  }
  // Codes of the vendor library: stop bits 0 = one, 2 = two; parity 0 none, 1 odd, 2 even.
  if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 2) {
    return FT_INVALID_PARAMETER;
  }
  termios settings{};
  if (tcgetattr(port->fd, &settings) != 0) {
    return IsVanished(errno) ? Lost(*port) : FT_OTHER_ERROR;
  }
  // Cleared first, because the lines below only add bits: going from 7 data bits with odd parity
  // to 8 with none would otherwise keep the parity.
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
  settings.c_cflag |= wordLength == 8 ? CS8 : CS7;
  if (stopBits == 2) {
    settings.c_cflag |= CSTOPB;
  }
  if (parity != 0) {
    // PARENB alone means even parity, and PARODD turns it into odd. Codes 7, 2, 1 thus give CS7,
    // CSTOPB, PARENB and PARODD.
    settings.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
  }
  if (tcsetattr(port->fd, TCSANOW, &settings) != 0) {
    return IsVanished(errno) ? Lost(*port) : FT_OTHER_ERROR;
  }
  return FT_OK;
}

FT_STATUS SerialD2xx::Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                            std::uint32_t* bytesWritten) {
  if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0)) {
    return FT_INVALID_PARAMETER;
  }
  *bytesWritten = 0;
  std::shared_ptr<Port> port;
  if (const FT_STATUS status = Usable(handle, port); status != FT_OK) {
    return status;
  }
  std::uint32_t timeout = port->writeTimeoutMs;
  if (timeout == 0) {
    timeout = WRITE_LIMIT_WITHOUT_TIMEOUT_MS;
  }
  // One deadline for the whole call, not one per chunk, so a port that takes a byte now and then
  // cannot stretch it.
  const std::optional<SteadyClock::time_point> deadline =
      SteadyClock::now() + std::chrono::milliseconds(timeout);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t written = 0;
  // The descriptor is non-blocking, so a write may take a part. If 6 of 10 bytes fit, the loop
  // waits for room and goes on at offset 6; at the time-out it reports 6 with FT_OK, so the caller
  // must compare the count.
  while (written < bytesToWrite) {
    const ssize_t n = ::write(port->fd, bytes + written, bytesToWrite - written);
    if (n > 0) {
      written += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // EAGAIN means that the output queue is full, which the poll() below waits out.
    if (n < 0 && errno != EAGAIN) {
      *bytesWritten = written;
      return IsVanished(errno) ? Lost(*port) : FT_IO_ERROR;
    }
    pollfd waiting{port->fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, PollTimeout(deadline));
    if (ready > 0 && IsHangUp(waiting.revents)) {
      *bytesWritten = written;
      return Lost(*port);
    }
    // The clock is checked as well, because a poll() interrupted by a signal returns neither 0 nor
    // a result.
    if (ready == 0 || SteadyClock::now() >= *deadline) {
      break;  // the write time-out: report what was taken, like the library
    }
  }
  *bytesWritten = written;
  return FT_OK;
}

FT_STATUS SerialD2xx::GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                std::uint32_t* eventStatus) {
  std::shared_ptr<Port> port;
  if (const FT_STATUS status = Usable(handle, port); status != FT_OK) {
    return status;
  }
  // A vanished USB device or a closed pseudo-terminal hangs the tty up.
  pollfd probe{port->fd, POLLIN, 0};
  // A zero time-out only looks. The check comes before the counts, so a hung-up port is reported
  // as lost and not as one with nothing to read.
  if (::poll(&probe, 1, 0) > 0 && IsHangUp(probe.revents)) {
    return Lost(*port);
  }
  int received = 0;
  if (ioctl(port->fd, FIONREAD, &received) != 0) {
    return Lost(*port);
  }
  int queued = 0;
  // The output count is optional: a terminal that cannot tell it reports 0, while a failing input
  // count above marks the port lost.
  if (ioctl(port->fd, TIOCOUTQ, &queued) != 0) {
    queued = 0;
  }
  if (rxBytes != nullptr) {
    *rxBytes = static_cast<std::uint32_t>(std::max(received, 0));
  }
  if (txBytes != nullptr) {
    *txBytes = static_cast<std::uint32_t>(std::max(queued, 0));
  }
  if (eventStatus != nullptr) {
    *eventStatus = 0;
  }
  return FT_OK;
}

FT_STATUS SerialD2xx::Read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                           std::uint32_t* bytesReturned) {
  if (bytesReturned == nullptr || (buffer == nullptr && bytesToRead > 0)) {
    return FT_INVALID_PARAMETER;
  }
  *bytesReturned = 0;
  std::shared_ptr<Port> port;
  if (const FT_STATUS status = Usable(handle, port); status != FT_OK) {
    return status;
  }
  // Stays empty for a time-out of 0; the loop then ends only when all bytes have arrived or the
  // port is lost.
  std::optional<SteadyClock::time_point> deadline;
  if (const std::uint32_t timeout = port->readTimeoutMs; timeout != 0) {
    deadline = SteadyClock::now() + std::chrono::milliseconds(timeout);
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t got = 0;
  // Gathers pieces until the request is met. If 8 bytes are wanted and 5 arrive in time, the
  // result is FT_OK with 5, so a short count is the only sign of a time-out.
  while (got < bytesToRead) {
    pollfd waiting{port->fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, PollTimeout(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      break;  // the read time-out: what arrived so far
    }
    // Bytes gathered before the loss are still counted, so the caller can use them despite the
    // error.
    if (ready < 0 || IsHangUp(waiting.revents)) {
      *bytesReturned = got;
      return Lost(*port);
    }
    const ssize_t n = ::read(port->fd, bytes + got, bytesToRead - got);
    if (n > 0) {
      got += static_cast<std::uint32_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // Readable but no byte: the tty was hung up.
      *bytesReturned = got;
      return Lost(*port);
    }
  }
  *bytesReturned = got;
  return FT_OK;
}

// Looks the handle up directly instead of through Usable, so that a lost port can still be closed.
// A second Close of the same handle gives FT_INVALID_HANDLE.
FT_STATUS SerialD2xx::Close(FT_HANDLE handle) {
  std::shared_ptr<Port> port;
  {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end()) {
      return FT_INVALID_HANDLE;
    }
    // Moved out of the map, so that the descriptor is not closed while mutex_ is held.
    port = std::move(it->second);
    handles_.erase(it);
  }
  // The descriptor closes when the last call still using it returns.
  return FT_OK;
}

#endif  // _WIN32
