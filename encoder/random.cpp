#include "encoder/random.h"

namespace velmor {

RandomGenerator::RandomGenerator(std::uint64_t seed) {
  for (auto& word : state_.words) {
    seed += 0x9E3779B97F4A7C15u;  // splitmix64 spreads the seed over the state
    std::uint64_t mixed = seed;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
    word = mixed ^ (mixed >> 31);
  }
}

}  // namespace velmor
