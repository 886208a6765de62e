#pragma once

#include <cstdint>

// The calls of the FTDI D2XX library that the control-unit link makes, with the library's own
// argument conventions. Every call returns an FT_STATUS, 0 (FT_OK) meaning success. Backends:
// the vendor library (D2xxLibrary) and the simulated control unit (SimulatedD2xx).
//
// Implementations must be safe to call from several threads; the link serialises its traffic
// itself, but the device listing runs without the link lock.
using FT_STATUS = std::uint32_t;
using FT_HANDLE = void*;

// FT_STATUS values the link itself names.
inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_INVALID_BAUD_RATE = 7;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

// Flags of ListDevices.
inline constexpr std::uint32_t FT_LIST_NUMBER_ONLY = 0x80000000;
inline constexpr std::uint32_t FT_LIST_BY_INDEX = 0x40000000;
inline constexpr std::uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr std::uint32_t FT_OPEN_BY_DESCRIPTION = 2;
// Index form of ListDevices: by index, serial number / description.
inline constexpr std::uint32_t FT_LIST_SERIAL_NUMBER_BY_INDEX =
    FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER;  // 0x40000001
inline constexpr std::uint32_t FT_LIST_DESCRIPTION_BY_INDEX =
    FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION;  // 0x40000002

// Line settings of the control unit's serial link.
inline constexpr std::uint8_t FT_BITS_8 = 8;
inline constexpr std::uint8_t FT_STOP_BITS_1 = 0;
inline constexpr std::uint8_t FT_PARITY_NONE = 0;
inline constexpr std::uint32_t POD_BAUD_RATE = 38400;
inline constexpr std::uint32_t POD_READ_TIMEOUT_MS = 5000;
inline constexpr std::uint32_t POD_WRITE_TIMEOUT_MS = 0;
// What a backend waits at most for a write when the link asks for no write time-out (0): a unit
// that takes no bytes must not hold the link, and the session's bounded waits with it, for ever.
inline constexpr std::uint32_t WRITE_LIMIT_WITHOUT_TIMEOUT_MS = 2000;
// Size of the text buffer handed to the index form of ListDevices.
inline constexpr std::uint32_t FT_LIST_TEXT_BUFFER_LEN = 256;

class D2xx {
 public:
  virtual ~D2xx() = default;

  // FT_ListDevices. Count form: arg1 points to a uint32 count, arg2 null, FT_LIST_NUMBER_ONLY.
  // Index form: arg1 is the device index cast to a pointer, arg2 a text buffer of
  // FT_LIST_TEXT_BUFFER_LEN bytes, FT_LIST_SERIAL_NUMBER_BY_INDEX or FT_LIST_DESCRIPTION_BY_INDEX.
  virtual FT_STATUS ListDevices(void* arg1, void* arg2, std::uint32_t flags) = 0;

  // FT_Open: opens device number deviceNumber.
  virtual FT_STATUS Open(int deviceNumber, FT_HANDLE* handle) = 0;

  // FT_OpenEx: arg1 is a zero-terminated serial number (FT_OPEN_BY_SERIAL_NUMBER) or
  // description (FT_OPEN_BY_DESCRIPTION).
  virtual FT_STATUS OpenEx(void* arg1, std::uint32_t flags, FT_HANDLE* handle) = 0;

  // FT_SetTimeouts, in milliseconds.
  virtual FT_STATUS SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeout,
                                std::uint32_t writeTimeout) = 0;

  // FT_SetBaudRate.
  virtual FT_STATUS SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate) = 0;

  // FT_SetDataCharacteristics: word length, stop bits code, parity code.
  virtual FT_STATUS SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                           std::uint8_t stopBits, std::uint8_t parity) = 0;

  // FT_Write: bytesWritten receives the count taken.
  virtual FT_STATUS Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                          std::uint32_t* bytesWritten) = 0;

  // FT_GetStatus: bytes in the receive and transmit queues, and the event state.
  virtual FT_STATUS GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                              std::uint32_t* eventStatus) = 0;

  // FT_Read: waits up to the read time-out for bytesToRead bytes; bytesReturned receives the
  // count delivered.
  virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                         std::uint32_t* bytesReturned) = 0;

  // FT_Close.
  virtual FT_STATUS Close(FT_HANDLE handle) = 0;
};
