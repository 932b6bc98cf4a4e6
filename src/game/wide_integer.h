#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

// A float of a file or script as an integer: truncated toward zero, NaN as 0 and
// limited to the 64-bit range, so that the conversion is always defined.
inline int64_t wideInteger(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9.2e18;
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  return int64_t(value);
}
