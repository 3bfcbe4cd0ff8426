#include "encoder/scan.h"

#include <algorithm>
#include <array>

#include "encoder/scan_kernels.h"
#include "platform/os_process.h"

#if defined(VELMOR_SCAN_X86) && defined(_MSC_VER)
#include <intrin.h>
#endif

namespace velmor {

namespace {

struct PathEntry {
  ScanPath path;
  scan::Kernel kernel;
  scan::LinesKernel lines_kernel;
};

// Slowest first; a path is listed only where its kernel is built.
constexpr std::array kPaths = {
    PathEntry{ScanPath::kPortable, scan::WriteGroupsPortable, scan::WriteLinesPortable},
#ifdef VELMOR_SCAN_X86
    PathEntry{ScanPath::kSse2, scan::WriteGroupsSse2, scan::WriteLinesSse2},
    PathEntry{ScanPath::kSse41, scan::WriteGroupsSse41, scan::WriteLinesSse41},
    PathEntry{ScanPath::kAvx2, scan::WriteGroupsAvx2, scan::WriteLinesAvx2},
#endif
};

#ifdef VELMOR_SCAN_X86
#if defined(__GNUC__) && !defined(_MSC_VER)
bool ProcessorRuns(ScanPath path) {
  __builtin_cpu_init();  // may run before the library's own constructors
  switch (path) {
    case ScanPath::kSse2:
      return __builtin_cpu_supports("sse2") != 0;
    case ScanPath::kSse41:
      return __builtin_cpu_supports("sse4.1") != 0;
    case ScanPath::kAvx2:
      return __builtin_cpu_supports("avx2") != 0;
    case ScanPath::kPortable:
      break;
  }
  return true;
}
#else
// Without the compiler's builtin, ask cpuid; AVX2 also needs the system to
// save the 256-bit registers, which xgetbv tells.
bool ProcessorRuns(ScanPath path) {
  int leaf1[4] = {};
  __cpuid(leaf1, 1);
  switch (path) {
    case ScanPath::kSse2:
      return (leaf1[3] & (1 << 26)) != 0;
    case ScanPath::kSse41:
      return (leaf1[2] & (1 << 19)) != 0;
    case ScanPath::kAvx2: {
      const bool saves_avx =
          (leaf1[2] & (1 << 27)) != 0 && (leaf1[2] & (1 << 28)) != 0 && (_xgetbv(0) & 6) == 6;
      if (!saves_avx) return false;
      int leaf7[4] = {};
      __cpuidex(leaf7, 7, 0);
      return (leaf7[1] & (1 << 5)) != 0;
    }
    case ScanPath::kPortable:
      break;
  }
  return true;
}
#endif
#else
bool ProcessorRuns(ScanPath) {
  return true;
}
#endif

const PathEntry& EntryOf(ScanPath path) {
  for (const PathEntry& entry : kPaths) {
    if (entry.path == path) return entry;
  }
  return kPaths.front();
}

ScanPath ChooseScanPath() {
  const std::vector<ScanPath> usable = UsableScanPaths();
  if (const std::optional<std::string> forced = os::EnvironmentVariable(kScanVariable)) {
    const auto named = ScanPathNamed(*forced);
    for (const ScanPath path : usable) {
      if (named == path) return path;
    }
  }
  return usable.back();
}

// The text of each of the 1280 groups, by group index (table index times 256
// plus position less one), so that a group is one four-byte copy.
constexpr auto kGroupText = [] {
  std::array<char, kCodeTableCount * kCodeTableSize * kGroupWidth> text{};
  for (std::size_t index = 0; index < kCodeTableCount * kCodeTableSize; ++index) {
    const std::size_t table = index / kCodeTableSize + 1;
    const std::size_t position = index % kCodeTableSize + 1;
    text[kGroupWidth * index] = static_cast<char>('0' + table);
    text[kGroupWidth * index + 1] = static_cast<char>('0' + position / 100);
    text[kGroupWidth * index + 2] = static_cast<char>('0' + position / 10 % 10);
    text[kGroupWidth * index + 3] = static_cast<char>('0' + position % 10);
  }
  return text;
}();

// Read once, before the first line is encoded.
const ScanPath chosen_path = ChooseScanPath();

}  // namespace

namespace scan {

char* WriteGroupsPortable(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                          const unsigned char* bytes, std::size_t count, char* out) {
  DrawState local = draws;
  unsigned column = 0;
  for (std::size_t at = 0; at < count; ++at) {
    const unsigned table_index = TableIndexOf(NextHalf(local));
    const std::uint8_t* const table = tables + std::size_t{256} * table_index;
    // Every table holds every byte, so the scan ends at the last entry at most.
    unsigned position = 0;
    while (position < 255 && table[position] != bytes[at]) ++position;
    out = PutGroup(out, group_text, table_index * 256u + position, column);
  }
  draws = local;
  return out;
}

char* WriteLinesPortable(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                         const LineBytes* lines, std::size_t line_count, char* out) {
  for (const LineBytes* line = lines; line != lines + line_count; ++line) {
    out = PutLineEnd(WriteGroupsPortable(tables, group_text, draws, line->bytes, line->count, out));
  }
  return out;
}

}  // namespace scan

std::vector<ScanPath> UsableScanPaths() {
  std::vector<ScanPath> usable;
  for (const PathEntry& entry : kPaths) {
    if (ProcessorRuns(entry.path)) usable.push_back(entry.path);
  }
  return usable;
}

ScanPath ChosenScanPath() {
  return chosen_path;
}

std::string_view ScanPathName(ScanPath path) {
  switch (path) {
    case ScanPath::kPortable:
      return "portable";
    case ScanPath::kSse2:
      return "sse2";
    case ScanPath::kSse41:
      return "sse41";
    case ScanPath::kAvx2:
      return "avx2";
  }
  return "portable";
}

std::optional<ScanPath> ScanPathNamed(std::string_view name) {
  for (const ScanPath path :
       {ScanPath::kPortable, ScanPath::kSse2, ScanPath::kSse41, ScanPath::kAvx2}) {
    if (ScanPathName(path) == name) return path;
  }
  return std::nullopt;
}

char* WriteGroups(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                  const unsigned char* bytes, std::size_t count, char* out) {
  // The kernels read the five tables as the 1280 bytes they are made of.
  static_assert(sizeof(CodeTables) == kCodeTableCount * kCodeTableSize);
  const auto* const bytes_of_tables = reinterpret_cast<const std::uint8_t*>(&tables);
  return EntryOf(path).kernel(bytes_of_tables, kGroupText.data(), random.State(), bytes, count,
                              out);
}

char* WriteLines(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                 std::span<const std::string_view> lines, char* out) {
  const auto* const bytes_of_tables = reinterpret_cast<const std::uint8_t*>(&tables);
  const PathEntry& entry = EntryOf(path);
  // The kernels take plain pointers and counts, a share of the lines at a time.
  std::array<scan::LineBytes, 64> share{};
  while (!lines.empty()) {
    const std::size_t count = std::min(lines.size(), share.size());
    for (std::size_t at = 0; at < count; ++at) {
      share[at] = {reinterpret_cast<const unsigned char*>(lines[at].data()), lines[at].size()};
    }
    out = entry.lines_kernel(bytes_of_tables, kGroupText.data(), random.State(), share.data(),
                             count, out);
    lines = lines.subspan(count);
  }
  return out;
}

}  // namespace velmor
