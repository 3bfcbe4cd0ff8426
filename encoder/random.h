// The encoder's random source: a small generator that a caller owns, seeds
// and copies, so that a run can be replayed.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/code_tables.h"

namespace velmor {

/// xoshiro256**: fast, uniform, and seedable so a test can replay a run.
class RandomGenerator {
 public:
  /// A generator whose whole state comes from `seed`.
  explicit RandomGenerator(std::uint64_t seed = 0);
  /// The next 64 random bits.
  std::uint64_t Next() {
    const std::uint64_t result = Rotate(state_[1] * 5, 7) * 9;
    const std::uint64_t shifted = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= shifted;
    state_[3] = Rotate(state_[3], 45);
    return result;
  }
  /// The next 32 random bits: the low half of a 64-bit output, then its high
  /// half, which waits here until it is asked for.
  std::uint32_t NextHalf() {
    if (half_waiting_) {
      half_waiting_ = false;
      return waiting_half_;
    }
    const std::uint64_t bits = Next();
    waiting_half_ = static_cast<std::uint32_t>(bits >> 32);
    half_waiting_ = true;
    return static_cast<std::uint32_t>(bits);
  }
  /// Whether a high half waits to be the next 32 bits.
  bool HalfWaiting() const { return half_waiting_; }

 private:
  static std::uint64_t Rotate(std::uint64_t value, int by) {
    return (value << by) | (value >> (64 - by));
  }

  std::array<std::uint64_t, 4> state_{};
  std::uint32_t waiting_half_ = 0;
  bool half_waiting_ = false;
};

/// The table index 0 to 4 that 32 uniform bits choose, with equal chance:
/// floor(R x 5) for R = half / 2^32, in integers.
inline unsigned TableIndexOf(std::uint32_t half) {
  return static_cast<unsigned>((std::uint64_t{half} * kCodeTableCount) >> 32);
}

/// The table for the next character, 1 to 5 with equal chance: one draw.
inline int DrawTable(RandomGenerator& random) {
  return static_cast<int>(TableIndexOf(random.NextHalf())) + 1;
}

}  // namespace velmor
