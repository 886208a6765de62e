#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

// CRC-16/ARC (polynomial 0x8005 reflected as 0xA001, initial value 0, no final XOR) over a
// 256-entry table. One process-wide instance, created on first use under its own lock;
// computing needs no lock.
class Crc {
 public:
  // The one instance.
  static Crc& GetCrc();

  // CRC of buffer[startIndex] .. buffer[startIndex + length - 1]; 0 for a length of 0 or less.
  // Always below 0x10000. Throws std::out_of_range when the range leaves the buffer.
  std::uint32_t calculate_crc(std::span<const std::uint8_t> buffer, std::int64_t startIndex,
                              std::int64_t length) const;

  // One step: the CRC after adding one byte.
  std::uint32_t update_crc(std::uint32_t crc, std::uint8_t data) const {
    return crctbl[(data ^ crc) & 0xFFU] ^ (crc >> 8);
  }

  // The starting value, 0.
  static constexpr std::uint32_t init_crc() { return 0; }

  // Entry i is the reflected CRC of the single byte i.
  std::array<std::uint32_t, 256> crctbl{};

  Crc(const Crc&) = delete;
  Crc& operator=(const Crc&) = delete;

 private:
  Crc();

  static std::mutex instanceMutex_;
  static std::atomic<Crc*> instance_;
};
