#include "encoder/random.h"

#include <algorithm>

#include "encoder/code_tables.h"

namespace velmor {

namespace {

std::uint64_t Rotate(std::uint64_t value, int by) {
  return (value << by) | (value >> (64 - by));
}

}  // namespace

RandomGenerator::RandomGenerator(std::uint64_t seed) {
  for (auto& word : state_) {
    seed += 0x9E3779B97F4A7C15u;  // splitmix64 spreads the seed over the state
    std::uint64_t mixed = seed;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
    word = mixed ^ (mixed >> 31);
  }
}

std::uint64_t RandomGenerator::Next() {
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

double RandomGenerator::NextReal() {
  return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

int DrawTable(RandomGenerator& random) {
  const int table = static_cast<int>(random.NextReal() * kCodeTableCount) + 1;
  return std::min(std::max(table, 1), static_cast<int>(kCodeTableCount));
}

}  // namespace velmor
