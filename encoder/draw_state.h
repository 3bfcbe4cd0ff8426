// The state of the encoder's random source as plain words, and the steps
// that draw from it. The functions are static so that every file, each scan
// kernel included, has its own copy built for its own instruction set.
#pragma once

#include <cstdint>

namespace velmor {

/// xoshiro256** words, and the high half of an output not yet used.
struct DrawState {
  std::uint64_t words[4];
  std::uint32_t waiting_half;
  bool half_waiting;
};

/// The next 64 random bits (xoshiro256**).
static inline std::uint64_t NextBits(DrawState& state) {
  const auto rotate = [](std::uint64_t value, int by) {
    return (value << by) | (value >> (64 - by));
  };
  std::uint64_t* const words = state.words;
  const std::uint64_t result = rotate(words[1] * 5, 7) * 9;
  const std::uint64_t shifted = words[1] << 17;
  words[2] ^= words[0];
  words[3] ^= words[1];
  words[1] ^= words[2];
  words[0] ^= words[3];
  words[2] ^= shifted;
  words[3] = rotate(words[3], 45);
  return result;
}

/// The next 32 random bits: the low half of a 64-bit output, then its high
/// half, which waits in the state until it is asked for.
static inline std::uint32_t NextHalf(DrawState& state) {
  if (state.half_waiting) {
    state.half_waiting = false;
    return state.waiting_half;
  }
  const std::uint64_t bits = NextBits(state);
  state.waiting_half = static_cast<std::uint32_t>(bits >> 32);
  state.half_waiting = true;
  return static_cast<std::uint32_t>(bits);
}

/// The table index 0 to 4 that 32 uniform bits choose, with equal chance:
/// floor(R x 5) for R = half / 2^32, in integers.
static inline unsigned TableIndexOf(std::uint32_t half) {
  return static_cast<unsigned>((std::uint64_t{half} * 5) >> 32);
}

}  // namespace velmor
