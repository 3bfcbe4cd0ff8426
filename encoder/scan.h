// Finding bytes in the code tables: the same straight scan of a table done
// by the portable loop or by the vector instructions the processor has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "encoder/code_tables.h"
#include "encoder/random.h"
#include "text/format.h"

namespace velmor {

/// A way of scanning the tables; every path gives the same positions.
enum class ScanPath { kPortable, kSse2, kSse41, kAvx2 };

/// The variable that forces a scan path (portable, sse2, sse41 or avx2).
inline constexpr const char* kScanVariable = "VELMOR_SCAN";

/// The paths this build holds and this processor runs, slowest first.
std::vector<ScanPath> UsableScanPaths();
/// Asks for the path `name` (as VELMOR_SCAN spells it), taken when this
/// processor runs it; before the first line is encoded.
void PreferScanPath(std::string_view name);
/// The path chosen once, as the first line is encoded: the one asked for
/// when it is usable, else the fastest usable one.
ScanPath ChosenScanPath();
/// The name of `path` as VELMOR_SCAN spells it.
std::string_view ScanPathName(ScanPath path);
/// The path a name stands for, if any.
std::optional<ScanPath> ScanPathNamed(std::string_view name);

/// How many bytes past the end of what `WriteLines` writes it may write over:
/// the last two output lines of a line are written whole.
inline constexpr std::size_t kScanSlack = 128;

/// The room a line of `length` characters takes in the output buffer: a
/// group per character, the end-of-line group, every line break, and the
/// padding of the record end's one eight-byte store. Where the writes of an
/// encoded file end follows from it.
constexpr std::size_t EncodedRoom(std::size_t length) {
  return kGroupWidth * (length + 1) + kLineBreakSize * (length / kGroupsPerLine + 1) +
         (sizeof(RecordEndStore::bytes) - kRecordEndSize);
}

/// How far `WriteLinesThatFit` went: the end of what it wrote, and how many
/// lines of how many characters it wrote.
struct WrittenLines {
  char* end;
  std::size_t lines;
  std::size_t characters;
};

/// Writes at `out` the code groups of each of `lines`, a table drawn from
/// `random` for each character, one draw per character in order, with CR LF
/// after every fifteenth group of a line and the end-of-line group and CR LF
/// after the line, and gives the end of what it wrote; the lines' text holds
/// no line end. `out` has room for what is written and `kScanSlack` bytes
/// more; `path` must be usable. `readable_after` bytes past the end of each
/// line may be read (its line end and what follows it in the same buffer),
/// which lets the text of short lines be copied in whole chunks.
char* WriteLines(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                 std::span<const std::string_view> lines, char* out,
                 std::size_t readable_after = 0);
/// Writes as `WriteLines` does the leading lines of `lines` whose rooms
/// (`EncodedRoom`) add up to no more than `room`, and stops before the
/// first that would take it past.
WrittenLines WriteLinesThatFit(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                               std::span<const std::string_view> lines, char* out, std::size_t room,
                               std::size_t readable_after);

}  // namespace velmor
