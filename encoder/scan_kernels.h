// The scan kernels, one per instruction set, each in its own file so that
// only its file is built for that instruction set. The kernels see the
// tables as 1280 bytes, table by table, and use no inline code of the C++
// library, so no shared inline function is ever built with instructions a
// processor lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoder/draw_state.h"
#include "text/format.h"

#ifdef _MSC_VER
#include <intrin.h>
#endif

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
/// Defined where the x86 kernels are built.
#define VELMOR_SCAN_X86 1
#endif

namespace velmor::scan {

/// Finds the group of each of the `count` bytes in a flat run, in a table
/// drawn from `draws`, one draw per byte in order, and stores the group's
/// digits at `texts`, `kGroupWidth` bytes a byte. `tables` are the five tables as
/// plain bytes and `group_text` the four digits of each of the 1280 groups
/// by group index (table index times 256 plus position less one).
using Kernel = void (*)(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                        const unsigned char* bytes, std::size_t count, char* texts);

/// Stores the digits of group `index` at `texts` with one four-byte copy. Static, so that each
/// kernel file has its own copy built for its instruction set.
static inline void PutText(char* texts, const char* group_text, unsigned index) {
  std::memcpy(texts, group_text + kGroupWidth * index, kGroupWidth);
}

/// The number of the lowest set bit of `bits`, which is not zero.
static inline unsigned LowestBit(std::uint32_t bits) {
#ifdef _MSC_VER
  unsigned long index = 0;
  _BitScanForward(&index, bits);
  return static_cast<unsigned>(index);
#else
  return static_cast<unsigned>(__builtin_ctz(bits));
#endif
}

/// Lays out the `count` whole lines whose sizes stand at `sizes` and whose
/// groups' digits follow each other at `texts` (see LayOutWholeLines).
using LayOut = char* (*)(char* out, const char* texts, const std::uint16_t* sizes,
                         std::size_t count);

/// A byte at a time until it matches: any processor.
void FindGroupsPortable(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                        const unsigned char* bytes, std::size_t count, char* texts);
#ifdef VELMOR_SCAN_X86
/// Sixteen compares, each averaged into one of two chains that tell the chunk that matched.
void FindGroupsSse2(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                    const unsigned char* bytes, std::size_t count, char* texts);
/// Sixteen compares blended into the positions with pblendvb.
void FindGroupsSse41(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                     const unsigned char* bytes, std::size_t count, char* texts);
/// Eight 32-byte compares blended into the positions with vpblendvb.
void FindGroupsAvx2(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                    const unsigned char* bytes, std::size_t count, char* texts);
/// The layout with 32-byte copies.
char* LayOutWholeLinesAvx2(char* out, const char* texts, const std::uint16_t* sizes,
                           std::size_t count);
#endif

}  // namespace velmor::scan
