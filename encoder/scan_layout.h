// Laying out the groups of whole lines in output lines, built into the file
// of the instruction set whose copies it uses, as the kernels are: plain
// arrays and memcpy alone, no inline code of the C++ library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/format.h"

namespace velmor::scan {

/// The groups of an output line are copied with one more, in one copy.
inline constexpr std::size_t kLineCopy = kGroupWidth * (kGroupsPerLine + 1);
static_assert(kLineCopy == 64);
/// An output line of groups with its line break.
inline constexpr std::size_t kLineBytes = kGroupWidth * kGroupsPerLine + kLineBreakSize;
/// The groups of two output lines.
inline constexpr std::size_t kTwoLines = std::size_t{2} * kGroupsPerLine;

/// Where the last two output lines of a line end, its record end included,
/// by the count of their groups, so that no division finds the line break
/// between them.
struct LineEnds {
  std::uint8_t at[kTwoLines];
};
inline constexpr LineEnds kLineEnds = [] {
  LineEnds ends{};
  for (std::size_t count = 0; count < kTwoLines; ++count) {
    ends.at[count] = static_cast<std::uint8_t>(
        kGroupWidth * count + kLineBreakSize * (count / kGroupsPerLine) + kRecordEndSize);
  }
  return ends;
}();

/// Copies the `kLineCopy` bytes of an output line's groups with one more.
static inline void CopyLineOfGroups(char* out, const char* texts) {
  std::memcpy(out, texts, kLineCopy);
}

/// Writes the `count` whole lines whose sizes stand at `sizes` and whose
/// groups' digits follow each other at `texts`, with their line breaks and
/// record ends, and gives the end; `kCopy` copies an output line's groups
/// with one more. The last two output lines of a line are always written
/// whole and its record end placed after what counts, so that the length
/// of a short line decides no branch. Static, so that each file that uses
/// it has its own copy.
template <void (*kCopy)(char*, const char*) = CopyLineOfGroups>
static inline char* LayOutWholeLines(char* out, const char* texts, const std::uint16_t* sizes,
                                     std::size_t count) {
  constexpr std::size_t kGroupBytes = kGroupWidth * kGroupsPerLine;
  // The line break is the end of the record end.
  const char* const line_break = kRecordEndStore.bytes + kGroupWidth;
  for (const std::uint16_t* const end = sizes + count; sizes != end; ++sizes) {
    std::size_t groups = *sizes;
    for (; groups >= kTwoLines; groups -= kTwoLines) {
      kCopy(out, texts);
      std::memcpy(out + kGroupBytes, line_break, kLineBreakSize);
      kCopy(out + kLineBytes, texts + kGroupBytes);
      std::memcpy(out + kLineBytes + kGroupBytes, line_break, kLineBreakSize);
      out += 2 * kLineBytes;
      texts += 2 * kGroupBytes;
    }
    kCopy(out, texts);
    std::memcpy(out + kGroupBytes, line_break, kLineBreakSize);
    kCopy(out + kLineBytes, texts + kGroupBytes);
    out += kLineEnds.at[groups];
    texts += kGroupWidth * groups;
    std::memcpy(out - kRecordEndSize, kRecordEndStore.bytes, sizeof kRecordEndStore.bytes);
  }
  return out;
}

}  // namespace velmor::scan
