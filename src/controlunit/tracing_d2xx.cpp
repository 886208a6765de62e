/*
 * Wraps another D2xx backend, forwarding each call unchanged and returning its status as it came.
 * Only Write and Read do more: once the inner call has succeeded, they hand the transferred bytes
 * to the trace callback on the caller's thread, before returning.
 */
#include "controlunit/tracing_d2xx.h"

#include "controlunit/frame.h"

// The inner backend is held by reference and must outlive this object. An empty trace is allowed
// and turns reporting off.
TracingD2xx::TracingD2xx(D2xx& inner, Trace trace) : inner_(inner), trace_(std::move(trace)) {}

std::string TracingD2xx::FormatLine(char direction, std::span<const std::uint8_t> bytes) {
  return std::string(1, direction) + " " + HexBytes(bytes);
}

FT_STATUS TracingD2xx::ListDevices(void* arg1, void* arg2, std::uint32_t flags) {
  return inner_.ListDevices(arg1, arg2, flags);
}

FT_STATUS TracingD2xx::Open(int deviceNumber, FT_HANDLE* handle) {
  return inner_.Open(deviceNumber, handle);
}

FT_STATUS TracingD2xx::OpenEx(void* arg1, std::uint32_t flags, FT_HANDLE* handle) {
  return inner_.OpenEx(arg1, flags, handle);
}

FT_STATUS TracingD2xx::SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeout,
                                   std::uint32_t writeTimeout) {
  return inner_.SetTimeouts(handle, readTimeout, writeTimeout);
}

FT_STATUS TracingD2xx::SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate) {
  return inner_.SetBaudRate(handle, baudRate);
}

FT_STATUS TracingD2xx::SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                              std::uint8_t stopBits, std::uint8_t parity) {
  return inner_.SetDataCharacteristics(handle, wordLength, stopBits, parity);
}

FT_STATUS TracingD2xx::Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                             std::uint32_t* bytesWritten) {
  const FT_STATUS status = inner_.Write(handle, buffer, bytesToWrite, bytesWritten);
  // The length comes from bytesWritten, not from the request: if 5 bytes are given and 4 are
  // taken, 4 are traced. The pointer must therefore not be null while tracing.
  if (status == FT_OK && trace_) {
    trace_('W', std::span(static_cast<const std::uint8_t*>(buffer), *bytesWritten));
  }
  return status;
}

FT_STATUS TracingD2xx::GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                 std::uint32_t* eventStatus) {
  return inner_.GetStatus(handle, rxBytes, txBytes, eventStatus);
}

FT_STATUS TracingD2xx::Read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                            std::uint32_t* bytesReturned) {
  const FT_STATUS status = inner_.Read(handle, buffer, bytesToRead, bytesReturned);
  // Reads that return nothing are left out, so polling an idle line does not fill the trace. The
  // buffer holds valid data only up to bytesReturned, which may be less than was asked for.
  if (status == FT_OK && trace_ && *bytesReturned > 0) {
    trace_('R', std::span(static_cast<const std::uint8_t*>(buffer), *bytesReturned));
  }
  return status;
}

FT_STATUS TracingD2xx::Close(FT_HANDLE handle) {
  return inner_.Close(handle);
}
