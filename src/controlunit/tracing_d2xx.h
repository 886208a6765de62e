#pragma once

#include <functional>
#include <span>
#include <string>

#include "controlunit/d2xx.h"

// A D2xx that passes every call to another backend and reports the bytes written and read:
// one call of `trace` per successful Write ('W') and per Read that returned bytes ('R').
class TracingD2xx final : public D2xx {
 public:
  using Trace = std::function<void(char direction, std::span<const std::uint8_t> bytes)>;

  TracingD2xx(D2xx& inner, Trace trace);

  // The text line of a traced frame: direction, one space, the bytes in the log's hex form.
  static std::string FormatLine(char direction, std::span<const std::uint8_t> bytes);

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
  D2xx& inner_;
  Trace trace_;
};
