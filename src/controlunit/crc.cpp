/*
 * Builds the CRC table once, in the constructor, and then takes each byte of a range through one
 * table lookup.
 */
#include "controlunit/crc.h"

#include <stdexcept>

std::mutex Crc::instanceMutex_;
std::atomic<Crc*> Crc::instance_{nullptr};

Crc::Crc() {
  constexpr std::uint32_t POLYNOMIAL_REFLECTED = 0xA001;
  for (std::uint32_t i = 0; i < crctbl.size(); ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      // Example for i = 1: the first step gives 0xA001, the second 0x5000 ^ 0xA001 = 0xF001, and
      // the eighth 0xC0C1, which becomes entry 1.
      crc = (crc & 1U) != 0 ? (crc >> 1) ^ POLYNOMIAL_REFLECTED : crc >> 1;
    }
    crctbl[i] = crc;
  }
}

Crc& Crc::GetCrc() {
  Crc* crc = instance_.load(std::memory_order_acquire);
  if (crc == nullptr) {
    std::lock_guard lock(instanceMutex_);
    // Looks again under the lock, as another thread may have made the instance meanwhile.
    crc = instance_.load(std::memory_order_relaxed);
    if (crc == nullptr) {
      crc = new Crc();  // lives as long as the process
      instance_.store(crc, std::memory_order_release);
    }
  }
  return *crc;
}

std::uint32_t Crc::calculate_crc(std::span<const std::uint8_t> buffer, std::int64_t startIndex,
                                 std::int64_t length) const {
  if (length <= 0) {
    return init_crc();
  }
  // Compares with the bytes left after startIndex instead of adding, so huge values cannot
  // overflow.
  if (startIndex < 0 || static_cast<std::uint64_t>(startIndex) > buffer.size() ||
      static_cast<std::uint64_t>(length) > buffer.size() - static_cast<std::uint64_t>(startIndex)) {
    throw std::out_of_range("CRC range outside the buffer");
  }
  std::uint32_t crc = init_crc();
  for (std::uint8_t byte :
       buffer.subspan(static_cast<std::size_t>(startIndex), static_cast<std::size_t>(length))) {
    crc = update_crc(crc, byte);
  }
  return crc;
}
