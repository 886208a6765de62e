// FTD2XX.dll for the Windows tests: the D2XX calls the link makes, exported under the library's
// names with its calling convention and backed by the simulated control unit, so that
// D2xxLibrary loads it with LoadLibrary/GetProcAddress exactly as it loads the vendor's. The
// simulated devices are set up from the environment (KORVENT_SIM_DEVICES, KORVENT_SIM_POD_ID,
// see controlunit/d2xx_backend.h) when the library is first called; unloading the library
// forgets them. Built a second time without FT_GetStatus to show a library that lacks a function.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "controlunit/clock.h"
#include "controlunit/d2xx_backend.h"

namespace {

D2xx& Backend() {
  static RealClock clock;
  static const std::unique_ptr<D2xx> backend = CreateD2xxBackend(D2XX_BACKEND_SIMULATED, clock);
  return *backend;
}

}  // namespace

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

STANDIN_EXPORT FT_STATUS WINAPI FT_ListDevices(void* arg1, void* arg2, DWORD flags) {
  return Backend().ListDevices(arg1, arg2, flags);
}

STANDIN_EXPORT FT_STATUS WINAPI FT_Open(int deviceNumber, FT_HANDLE* handle) {
  return Backend().Open(deviceNumber, handle);
}

STANDIN_EXPORT FT_STATUS WINAPI FT_OpenEx(void* arg1, DWORD flags, FT_HANDLE* handle) {
  return Backend().OpenEx(arg1, flags, handle);
}

namespace {
ULONG lastWriteTimeout = ~ULONG{0};
}  // namespace

STANDIN_EXPORT FT_STATUS WINAPI FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout,
                                               ULONG writeTimeout) {
  lastWriteTimeout = writeTimeout;
  return Backend().SetTimeouts(handle, readTimeout, writeTimeout);
}

// Not a library call: what the last FT_SetTimeouts asked as write time-out, for the tests.
STANDIN_EXPORT ULONG WINAPI StandinLastWriteTimeout() {
  return lastWriteTimeout;
}

STANDIN_EXPORT FT_STATUS WINAPI FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
  return Backend().SetBaudRate(handle, baudRate);
}

STANDIN_EXPORT FT_STATUS WINAPI FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength,
                                                          UCHAR stopBits, UCHAR parity) {
  return Backend().SetDataCharacteristics(handle, wordLength, stopBits, parity);
}

STANDIN_EXPORT FT_STATUS WINAPI FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite,
                                         DWORD* bytesWritten) {
  std::uint32_t written = 0;
  const FT_STATUS status = Backend().Write(handle, buffer, bytesToWrite, &written);
  *bytesWritten = written;
  return status;
}

#ifndef STANDIN_WITHOUT_GET_STATUS
STANDIN_EXPORT FT_STATUS WINAPI FT_GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes,
                                             DWORD* eventStatus) {
  std::uint32_t rx = 0;
  std::uint32_t tx = 0;
  std::uint32_t events = 0;
  const FT_STATUS status = Backend().GetStatus(handle, &rx, &tx, &events);
  *rxBytes = rx;
  *txBytes = tx;
  *eventStatus = events;
  return status;
}
#endif

STANDIN_EXPORT FT_STATUS WINAPI FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead,
                                        DWORD* bytesReturned) {
  std::uint32_t returned = 0;
  const FT_STATUS status = Backend().Read(handle, buffer, bytesToRead, &returned);
  *bytesReturned = returned;
  return status;
}

STANDIN_EXPORT FT_STATUS WINAPI FT_Close(FT_HANDLE handle) {
  return Backend().Close(handle);
}
