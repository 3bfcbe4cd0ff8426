// The encoder's random source: a small generator that a caller owns, seeds
// and copies, so that a run can be replayed.
#pragma once

#include <cstdint>

#include "encoder/code_tables.h"
#include "encoder/draw_state.h"

namespace velmor {

static_assert(kCodeTableCount == 5, "a draw chooses one of five tables");

/// xoshiro256**: fast, uniform, and seedable so a test can replay a run.
class RandomGenerator {
 public:
  /// A generator whose whole state comes from `seed`.
  explicit RandomGenerator(std::uint64_t seed = 0);
  /// The next 64 random bits.
  std::uint64_t Next() { return NextBits(state_); }
  /// The next 32 random bits: the low half of a 64-bit output, then its high
  /// half, which waits here until it is asked for.
  std::uint32_t NextHalf() { return velmor::NextHalf(state_); }
  /// The plain state, for the scan kernels, which draw as they go.
  DrawState& State() { return state_; }

 private:
  DrawState state_{};
};

}  // namespace velmor
