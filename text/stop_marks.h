// The bytes at which the line rules have something to do, CR, NUL and
// Ctrl-Z, found a block of 64 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor {

/// How many bytes one look for stops covers.
inline constexpr std::size_t kMarkBlock = 64;

/// Bit i is set where byte i of the `kMarkBlock` at `block` is a CR, a NUL
/// or a Ctrl-Z.
std::uint64_t StopMarks(const char* block);

}  // namespace velmor
