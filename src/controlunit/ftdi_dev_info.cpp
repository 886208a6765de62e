/*
 * Stores a listed device's index and texts; ToString keeps the separating space even when both
 * texts are absent.
 */
#include "controlunit/ftdi_dev_info.h"

FTDIDevInfo::FTDIDevInfo(std::uint32_t index, std::optional<std::string> description,
                         std::optional<std::string> serialNumber)
    : idx(index), devDesc(std::move(description)), devSerialNum(std::move(serialNumber)) {}

std::string FTDIDevInfo::ToString() const {
  return devSerialNum.value_or("") + " " + devDesc.value_or("");
}
