#pragma once

#include <mutex>
#include <stdexcept>
#include <string>

#include "controlunit/d2xx.h"

// The vendor's D2XX library could not be loaded or lacks a function. A general error, not an
// FTDIException: there is no FT_STATUS to report.
class D2xxLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The D2xx backend that forwards to the vendor's library, loaded by name on the first call
// (FTD2XX.dll on Windows, libftd2xx.so elsewhere). The declarations of the functions are our
// own, written from the calls we make. A library that cannot be loaded makes every call throw
// D2xxLibraryError; loading is tried again on the next call, so a driver installed later is
// picked up without a restart.
class D2xxLibrary final : public D2xx {
 public:
  // The library's platform file name.
  static const char* DefaultLibraryName();

  // libraryName: file name or path passed to the system loader.
  explicit D2xxLibrary(std::string libraryName = DefaultLibraryName());
  ~D2xxLibrary() override;
  D2xxLibrary(const D2xxLibrary&) = delete;
  D2xxLibrary& operator=(const D2xxLibrary&) = delete;

  // Loads the library now; throws D2xxLibraryError naming it when that fails.
  void Load();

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
  struct Functions;
  const Functions& Api();

  std::string libraryName_;
  std::mutex mutex_;
  void* module_ = nullptr;
  Functions* functions_ = nullptr;
};
