// The encoder's random source: a small generator that a caller owns, seeds
// and copies, so that a run can be replayed.
#pragma once

#include <array>
#include <cstdint>

namespace velmor {

/// xoshiro256**: fast, uniform, and seedable so a test can replay a run.
class RandomGenerator {
 public:
  /// A generator whose whole state comes from `seed`.
  explicit RandomGenerator(std::uint64_t seed = 0);
  /// The next 64 random bits.
  std::uint64_t Next();
  /// The next real, uniform in [0, 1).
  double NextReal();

 private:
  std::array<std::uint64_t, 4> state_{};
};

/// The table for the next character, 1 to 5 with equal chance: one draw.
int DrawTable(RandomGenerator& random);

}  // namespace velmor
