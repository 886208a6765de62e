#include "pattern/signal_buffer.h"

#include <cmath>

#include "pattern/decimal.h"

namespace signal_buffer {

std::uint32_t EncodeDurationNs(double microseconds) {
  constexpr double LARGEST_HUNDREDTHS = 429496729.0;  // × 10 ns still fits in 32 bits
  if (!(microseconds > 0.0)) {
    return 0;
  }
  const double hundredths = RoundHalfEven(microseconds, 2) * 100.0;
  if (hundredths >= LARGEST_HUNDREDTHS) {
    return static_cast<std::uint32_t>(LARGEST_HUNDREDTHS) * 10U;
  }
  // The rounded value is a whole number of hundredths; nearbyint only removes the binary noise
  // of the multiplication by 100.
  return static_cast<std::uint32_t>(std::nearbyint(hundredths)) * 10U;
}

}  // namespace signal_buffer
