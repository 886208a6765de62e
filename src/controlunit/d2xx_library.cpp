/*
 * Loads the FTDI library at run time and passes each D2xx call on to it, so the program starts
 * even where the driver is not installed. Each call goes through Api(), which on first use opens
 * the module, looks up the ten entry points and stores them as one table. Later calls find the
 * table and go straight to the library. When loading fails, the call throws D2xxLibraryError
 * instead of returning an FT_STATUS, so callers have to expect both kinds of failure.
 */
#include "controlunit/d2xx_library.h"

#include <memory>

#ifdef _WIN32
#include <windows.h>
// The function pointers below must carry the library's calling convention. On 32-bit Windows a
// mismatch would upset the stack at each call.
#define KORVENT_D2XX_CALL __stdcall
#else
#include <dlfcn.h>
#define KORVENT_D2XX_CALL
#endif

namespace {

// The library's entry points as we call them. DWORD and ULONG are 32-bit unsigned on every
// platform the library ships for; handles are pointers.
using ListDevicesFn = FT_STATUS(KORVENT_D2XX_CALL*)(void*, void*, std::uint32_t);
using OpenFn = FT_STATUS(KORVENT_D2XX_CALL*)(int, FT_HANDLE*);
using OpenExFn = FT_STATUS(KORVENT_D2XX_CALL*)(void*, std::uint32_t, FT_HANDLE*);
using SetTimeoutsFn = FT_STATUS(KORVENT_D2XX_CALL*)(FT_HANDLE, std::uint32_t, std::uint32_t);
using SetBaudRateFn = FT_STATUS(KORVENT_D2XX_CALL*)(FT_HANDLE, std::uint32_t);
using SetDataCharacteristicsFn = FT_STATUS(KORVENT_D2XX_CALL*)(FT_HANDLE, std::uint8_t,
                                                               std::uint8_t, std::uint8_t);
using WriteFn = FT_STATUS(KORVENT_D2XX_CALL*)(FT_HANDLE, void*, std::uint32_t, std::uint32_t*);
using GetStatusFn = FT_STATUS(KORVENT_D2XX_CALL*)(FT_HANDLE, std::uint32_t*, std::uint32_t*,
                                                  std::uint32_t*);
using ReadFn = FT_STATUS(KORVENT_D2XX_CALL*)(FT_HANDLE, void*, std::uint32_t, std::uint32_t*);
using CloseFn = FT_STATUS(KORVENT_D2XX_CALL*)(FT_HANDLE);

// Returns null on failure and fills error with the system's reason; on success error is left
// alone.
void* OpenModule(const std::string& name, std::string& error) {
#ifdef _WIN32
  HMODULE module = LoadLibraryA(name.c_str());
  if (module == nullptr) {
    error = "system error " + std::to_string(GetLastError());
  }
  return reinterpret_cast<void*>(module);
#else
  // RTLD_NOW resolves the library's own references at once, so a broken one fails here and not in
  // the middle of a transfer. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
  void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // dlerror() may return null, which must not be assigned to a string.
    const char* text = dlerror();
    error = text != nullptr ? text : "unknown error";
  }
  return module;
#endif
}

void* FindSymbol(void* module, const char* symbol) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), symbol));
#else
  return dlsym(module, symbol);
#endif
}

void CloseModule(void* module) {
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(module));
#else
  dlclose(module);
#endif
}

}  // namespace

// One pointer for each library function used. Api() hands the table out only when all of them are
// filled, so callers need no null checks.
struct D2xxLibrary::Functions {
  ListDevicesFn listDevices;
  OpenFn open;
  OpenExFn openEx;
  SetTimeoutsFn setTimeouts;
  SetBaudRateFn setBaudRate;
  SetDataCharacteristicsFn setDataCharacteristics;
  WriteFn write;
  GetStatusFn getStatus;
  ReadFn read;
  CloseFn close;
};

const char* D2xxLibrary::DefaultLibraryName() {
#ifdef _WIN32
  return "FTD2XX.dll";
#else
  return "libftd2xx.so";
#endif
}

// Only notes the name; the module is opened by the first call or by Load().
D2xxLibrary::D2xxLibrary(std::string libraryName) : libraryName_(std::move(libraryName)) {}

// Both members are still null if the library was never loaded; deleting a null table does nothing,
// and the module is tested before it is closed. After this the entry points are gone, so no call
// may still be running.
D2xxLibrary::~D2xxLibrary() {
  delete functions_;
  if (module_ != nullptr) {
    CloseModule(module_);
  }
}

// Brings a load failure forward to a moment when the caller can still choose another backend.
// Calling it again after a success costs only a lock and a test.
void D2xxLibrary::Load() {
  Api();
}

const D2xxLibrary::Functions& D2xxLibrary::Api() {
  // Held for the whole load, so threads making their first call together load the library once. It
  // is released on return, before the library function itself runs, so a long read does not hold
  // up calls from other threads.
  std::lock_guard lock(mutex_);
  if (functions_ != nullptr) {
    return *functions_;
  }
  std::string error;
  void* module = OpenModule(libraryName_, error);
  if (module == nullptr) {
    // Nothing has been stored at this point, so a later call tries to load again.
    throw D2xxLibraryError("The FTDI D2XX library " + libraryName_ + " cannot be loaded (" + error +
                           "). Is the FTDI D2XX driver installed?");
  }
  // Looks up one entry point or gives up on the library as a whole. It closes the module before
  // throwing, because module_ is not set yet and the destructor would not know of it.
  auto resolve = [&](const char* symbol) {
    void* address = FindSymbol(module, symbol);
    if (address == nullptr) {
      CloseModule(module);
      throw D2xxLibraryError("The FTDI D2XX library " + libraryName_ + " has no function " +
                             symbol + ".");
    }
    return address;
  };
  // Resolve everything before publishing, so a half-usable library is never used.
  auto functions = std::make_unique<Functions>();
  // Should one of these lookups throw, the unique_ptr frees the partly filled table and functions_
  // stays null.
  functions->listDevices = reinterpret_cast<ListDevicesFn>(resolve("FT_ListDevices"));
  functions->open = reinterpret_cast<OpenFn>(resolve("FT_Open"));
  functions->openEx = reinterpret_cast<OpenExFn>(resolve("FT_OpenEx"));
  functions->setTimeouts = reinterpret_cast<SetTimeoutsFn>(resolve("FT_SetTimeouts"));
  functions->setBaudRate = reinterpret_cast<SetBaudRateFn>(resolve("FT_SetBaudRate"));
  functions->setDataCharacteristics =
      reinterpret_cast<SetDataCharacteristicsFn>(resolve("FT_SetDataCharacteristics"));
  functions->write = reinterpret_cast<WriteFn>(resolve("FT_Write"));
  functions->getStatus = reinterpret_cast<GetStatusFn>(resolve("FT_GetStatus"));
  functions->read = reinterpret_cast<ReadFn>(resolve("FT_Read"));
  functions->close = reinterpret_cast<CloseFn>(resolve("FT_Close"));
  // Reached only with all ten functions found. From here on the destructor owns both the module
  // and the table.
  module_ = module;
  functions_ = functions.release();
  return *functions_;
}

FT_STATUS D2xxLibrary::ListDevices(void* arg1, void* arg2, std::uint32_t flags) {
  return Api().listDevices(arg1, arg2, flags);
}

FT_STATUS D2xxLibrary::Open(int deviceNumber, FT_HANDLE* handle) {
  return Api().open(deviceNumber, handle);
}

FT_STATUS D2xxLibrary::OpenEx(void* arg1, std::uint32_t flags, FT_HANDLE* handle) {
  return Api().openEx(arg1, flags, handle);
}

FT_STATUS D2xxLibrary::SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeout,
                                   std::uint32_t writeTimeout) {
  // The library waits for ever on a write time-out of 0: bounded as the serial backend bounds it.
  return Api().setTimeouts(handle, readTimeout,
                           writeTimeout == 0 ? WRITE_LIMIT_WITHOUT_TIMEOUT_MS : writeTimeout);
}

FT_STATUS D2xxLibrary::SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate) {
  return Api().setBaudRate(handle, baudRate);
}

FT_STATUS D2xxLibrary::SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                              std::uint8_t stopBits, std::uint8_t parity) {
  return Api().setDataCharacteristics(handle, wordLength, stopBits, parity);
}

FT_STATUS D2xxLibrary::Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                             std::uint32_t* bytesWritten) {
  // The library's prototype takes a non-const pointer but does not write through it.
  return Api().write(handle, const_cast<void*>(buffer), bytesToWrite, bytesWritten);
}

FT_STATUS D2xxLibrary::GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                 std::uint32_t* eventStatus) {
  return Api().getStatus(handle, rxBytes, txBytes, eventStatus);
}

FT_STATUS D2xxLibrary::Read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                            std::uint32_t* bytesReturned) {
  return Api().read(handle, buffer, bytesToRead, bytesReturned);
}

FT_STATUS D2xxLibrary::Close(FT_HANDLE handle) {
  return Api().close(handle);
}
