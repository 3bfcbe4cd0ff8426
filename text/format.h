// The encoded format, the one place it is spelled: velmor writes it and
// velmor-decode reads it. Each source byte is a code group, each source
// line ends with the end-of-line group and a line break, and an output line
// holds at most `kGroupsPerLine` groups before a line break.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmor {

/// The characters of one code group: the table's digit and three digits of
/// the position in it.
inline constexpr std::size_t kGroupWidth = 4;
/// How many code groups an output line holds at most.
inline constexpr unsigned kGroupsPerLine = 15;
/// What closes every source line's record: the end-of-line group and its
/// line break. A file cut back to the last of these holds whole lines only.
inline constexpr std::string_view kRecordEnd = "0001\r\n";
/// The group that ends every source line.
inline constexpr std::string_view kEndOfLineGroup = kRecordEnd.substr(0, kGroupWidth);
/// The line break after a full output line and after every end-of-line group.
inline constexpr std::string_view kLineBreak = kRecordEnd.substr(kGroupWidth);
/// The bytes of the line break and of the record end, as plain numbers.
inline constexpr std::size_t kLineBreakSize = kLineBreak.size();
inline constexpr std::size_t kRecordEndSize = kRecordEnd.size();

/// The record end padded with zero bytes to eight, so that it goes out as
/// one eight-byte store; a plain array, for code that calls no inline
/// function of the library.
struct RecordEndStore {
  char bytes[8];
};
inline constexpr RecordEndStore kRecordEndStore = [] {
  static_assert(kRecordEndSize <= sizeof(RecordEndStore::bytes));
  RecordEndStore store{};
  for (std::size_t at = 0; at < kRecordEndSize; ++at) store.bytes[at] = kRecordEnd[at];
  return store;
}();

}  // namespace velmor
