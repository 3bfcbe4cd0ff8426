// The scan kernels, one per instruction set, each in its own file so that
// only its file is built for that instruction set. The kernels see the
// tables as 1280 bytes, table by table, and use no inline code of the C++ library,
// so no shared inline function is ever built with instructions a processor
// lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoder/draw_state.h"
#include "encoder/format.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
/// Defined where the x86 kernels are built.
#define VELMOR_SCAN_X86 1
#endif

namespace velmor::scan {

/// The arguments of `WriteGroups` with the tables as plain bytes, the text
/// of the 1280 groups, four characters each, by group index, and the plain
/// state of the random source.
using Kernel = char* (*)(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                         const unsigned char* bytes, std::size_t count, char* out);

/// The bytes of one source line, for the kernels that encode many at once.
struct LineBytes {
  const unsigned char* bytes;
  std::size_t count;
};

/// The arguments of `WriteLines` in the same plain form as `Kernel`.
using LinesKernel = char* (*)(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                              const LineBytes* lines, std::size_t line_count, char* out);

/// Writes the end-of-line group and its line break with one eight-byte store
/// and gives the end of the bytes that count.
static inline char* PutLineEnd(char* out) {
  std::memcpy(out, kRecordEndStore.bytes, sizeof kRecordEndStore.bytes);
  return out + kRecordEndSize;
}

/// Writes the text of group `index` with one four-byte store, and a line
/// break after the last group of an output line. Static, so that each kernel
/// file has its own copy built for its instruction set.
static inline char* PutGroup(char* out, const char* group_text, unsigned index, unsigned& column) {
  std::memcpy(out, group_text + kGroupWidth * index, kGroupWidth);
  out += kGroupWidth;
  if (++column == kGroupsPerLine) {
    // The line break is the tail of the record end.
    std::memcpy(out, kRecordEndStore.bytes + kGroupWidth, kLineBreakSize);
    out += kLineBreakSize;
    column = 0;
  }
  return out;
}

/// A byte at a time until it matches: any processor.
char* WriteGroupsPortable(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                          const unsigned char* bytes, std::size_t count, char* out);
/// Every line as `WriteGroupsPortable` does, each closed by its end-of-line
/// group.
char* WriteLinesPortable(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                         const LineBytes* lines, std::size_t line_count, char* out);
#ifdef VELMOR_SCAN_X86
/// Sixteen compares, each ANDed with its positions, summed by psadbw.
char* WriteGroupsSse2(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                      const unsigned char* bytes, std::size_t count, char* out);
/// Sixteen compares blended into the positions with pblendvb.
char* WriteGroupsSse41(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                       const unsigned char* bytes, std::size_t count, char* out);
/// Every line as `WriteGroupsSse2` does, each closed by its end-of-line group.
char* WriteLinesSse2(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                     const LineBytes* lines, std::size_t line_count, char* out);
/// Every line as `WriteGroupsSse41` does, each closed by its end-of-line group.
char* WriteLinesSse41(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                      const LineBytes* lines, std::size_t line_count, char* out);
/// Eight 32-byte compares blended into the positions with vpblendvb.
char* WriteGroupsAvx2(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                      const unsigned char* bytes, std::size_t count, char* out);
/// Every line as `WriteGroupsAvx2` does, each closed by its end-of-line group.
char* WriteLinesAvx2(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                     const LineBytes* lines, std::size_t line_count, char* out);
#endif

}  // namespace velmor::scan
