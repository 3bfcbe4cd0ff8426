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

namespace velmor {

/// A way of scanning the tables; every path gives the same positions.
enum class ScanPath { kPortable, kSse2, kSse41, kAvx2 };

/// The variable that forces a scan path (portable, sse2, sse41 or avx2).
inline constexpr const char* kScanVariable = "VELMOR_SCAN";

/// The paths this build holds and this processor runs, slowest first.
std::vector<ScanPath> UsableScanPaths();
/// The path chosen once at start-up: the one VELMOR_SCAN names when it is
/// usable, else the fastest usable one.
ScanPath ChosenScanPath();
/// The name of `path` as VELMOR_SCAN spells it.
std::string_view ScanPathName(ScanPath path);
/// The path a name stands for, if any.
std::optional<ScanPath> ScanPathNamed(std::string_view name);

/// Writes at `out` the group of each of the `count` bytes in a table drawn
/// from `random`, one draw per byte in order: the table number and the three
/// digits of the byte's position, with CR LF after every fifteenth group;
/// gives the end of what it wrote. `path` must be usable.
char* WriteGroups(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                  const unsigned char* bytes, std::size_t count, char* out);

/// Writes at `out` the groups of each of `lines` as `WriteGroups` does, each
/// followed by the end-of-line group and CR LF, and gives the end of what it
/// wrote; the lines' text holds no line end.
char* WriteLines(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                 std::span<const std::string_view> lines, char* out);

}  // namespace velmor
