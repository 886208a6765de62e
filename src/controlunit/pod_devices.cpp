// Pod: listing the attached FTDI devices. No link lock: the listing runs before a device is
// opened and the library serialises it itself.
#include <array>
#include <cstring>

#include "controlunit/pod.h"

std::uint32_t Pod::getNumOfFtdiDevices() {
  std::uint32_t count = 0;
  if (Usb().ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY) != FT_OK) {
    return 0;
  }
  return count;
}

std::optional<std::vector<FTDIDevInfo>> Pod::getFtdiDeviceDescs() {
  const std::uint32_t count = getNumOfFtdiDevices();
  if (count == 0) {
    return std::nullopt;
  }
  std::vector<FTDIDevInfo> devices;
  devices.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Description first, then serial number: the order of the library calls is fixed.
    std::optional<std::string> description = getFtDeviceDesc(i);
    std::optional<std::string> serialNumber = getFtDeviceSerialNum(i);
    devices.emplace_back(i, std::move(description), std::move(serialNumber));
  }
  return devices;
}

std::optional<std::string> Pod::getFtDeviceDesc(std::uint32_t idx) {
  return ListDeviceText(idx, FT_LIST_DESCRIPTION_BY_INDEX);
}

std::optional<std::string> Pod::getFtDeviceSerialNum(std::uint32_t idx) {
  return ListDeviceText(idx, FT_LIST_SERIAL_NUMBER_BY_INDEX);
}

std::optional<std::string> Pod::ListDeviceText(std::uint32_t idx, std::uint32_t flags) {
  std::array<char, FT_LIST_TEXT_BUFFER_LEN> text{};
  text[0] = '\0';
  // The library takes the index in place of a pointer.
  void* index = reinterpret_cast<void*>(static_cast<std::uintptr_t>(idx));
  if (Usb().ListDevices(index, text.data(), flags) != FT_OK) {
    return std::nullopt;
  }
  text.back() = '\0';  // never trust a text to be terminated
  return std::string(text.data(), strnlen(text.data(), text.size()));
}
