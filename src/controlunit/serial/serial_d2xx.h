#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controlunit/d2xx.h"
#include "controlunit/serial/serial_port_listing.h"

// The D2xx backend on POSIX serial ports: the ttys of the kernel's USB-serial driver (no vendor
// library, no root) and ports named by the operator. Devices are listed as ListSerialPorts()
// finds them; the description is the USB product string, the serial number the USB serial
// number (a port without one answers with its path, so that it can still be opened by
// "serial number"). A port is opened raw, 38400 8N1 by default, exclusively (TIOCEXCL and an
// flock() on the node, which also stops root); failures map to the FT_STATUS the link expects:
// nothing to open FT_DEVICE_NOT_FOUND, a port that cannot be opened FT_DEVICE_NOT_OPENED, a
// port that vanished while open FT_IO_ERROR on every call until it is closed. Thread-safe.
class SerialD2xx final : public D2xx {
 public:
  // How long a write waits for the terminal to take its bytes when the write time-out is 0
  // ("none" to the library): a terminal that takes nothing must not hold the link for ever.
  // The longest packet needs about 90 ms at the line's speed.
  static constexpr std::uint32_t WRITE_LIMIT_WITHOUT_TIMEOUT_MS = ::WRITE_LIMIT_WITHOUT_TIMEOUT_MS;

  // Ports from the environment (KORVENT_SERIAL_PORTS and the sysfs roots).
  SerialD2xx();
  explicit SerialD2xx(SerialListingOptions options);
  ~SerialD2xx() override;
  SerialD2xx(const SerialD2xx&) = delete;
  SerialD2xx& operator=(const SerialD2xx&) = delete;

  // The text explaining the last failed open or the loss of an open port (permissions with
  // the fix, who holds a busy port, which port vanished); empty after a successful open.
  std::string LastFailureDetail() const;

  // The ports as the last listing or open found them.
  std::vector<SerialPortInfo> Ports() const;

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
  struct Port;

  void Rescan();
  FT_STATUS OpenPort(const SerialPortInfo& info, FT_HANDLE* handle);
  std::shared_ptr<Port> Find(FT_HANDLE handle);
  // The port of an open handle that still works; FT_INVALID_HANDLE or FT_IO_ERROR otherwise.
  FT_STATUS Usable(FT_HANDLE handle, std::shared_ptr<Port>& port);
  // Marks the port lost and returns FT_IO_ERROR.
  FT_STATUS Lost(Port& port);
  void SetFailure(std::string text);

  SerialListingOptions options_;
  mutable std::mutex mutex_;
  std::vector<SerialPortInfo> ports_;
  bool listed_ = false;
  std::map<std::uintptr_t, std::shared_ptr<Port>> handles_;
  std::uintptr_t nextHandle_ = 1;
  std::string lastFailure_;
};
