#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One attached FTDI device as the library lists it. Either text may be absent when the
// library gave none.
class FTDIDevInfo {
 public:
  // Index all bits set, both texts absent.
  FTDIDevInfo() = default;
  // A listed device: its index, description and serial number.
  FTDIDevInfo(std::uint32_t index, std::optional<std::string> description,
              std::optional<std::string> serialNumber);

  // The device index in the listing.
  std::uint32_t getIndex() const { return idx; }
  // The description, if the library gave one.
  const std::optional<std::string>& getDescription() const { return devDesc; }
  // The serial number, if the library gave one.
  const std::optional<std::string>& getSerialNumber() const { return devSerialNum; }
  // The serial number, one space, the description (absent texts as empty).
  std::string ToString() const;

  bool operator==(const FTDIDevInfo&) const = default;

  std::uint32_t idx = 0xFFFFFFFFU;
  std::optional<std::string> devDesc;
  std::optional<std::string> devSerialNum;
};
