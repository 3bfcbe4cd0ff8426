// Velmor's integers: every count, sum, flag and value is 16 bits wide.
#pragma once

#include <cstdint>

namespace velmor {

/// `value` taken modulo 2^16 as a signed 16-bit integer, the way every sum,
/// count and product of Velmor wraps.
constexpr std::int16_t Wrap16(int value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

}  // namespace velmor
