#include "encoder/scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "encoder/scan_kernels.h"
#include "encoder/scan_layout.h"

#if defined(VELMOR_SCAN_X86) && defined(_MSC_VER)
#include <intrin.h>
#endif

namespace velmor {

namespace {

char* LayOutWholeLinesPortable(char* out, const char* texts, const std::uint16_t* sizes,
                               std::size_t count) {
  return scan::LayOutWholeLines(out, texts, sizes, count);
}

struct PathEntry {
  ScanPath path;
  scan::Kernel kernel;
  scan::LayOut lay_out;
};

// Slowest first; a path is listed only where its kernel is built. Only AVX2
// copies an output line faster than the instructions every x86-64 has.
constexpr std::array kPaths = {
    PathEntry{ScanPath::kPortable, scan::FindGroupsPortable, LayOutWholeLinesPortable},
#ifdef VELMOR_SCAN_X86
    PathEntry{ScanPath::kSse2, scan::FindGroupsSse2, LayOutWholeLinesPortable},
    PathEntry{ScanPath::kSse41, scan::FindGroupsSse41, LayOutWholeLinesPortable},
    PathEntry{ScanPath::kAvx2, scan::FindGroupsAvx2, scan::LayOutWholeLinesAvx2},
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

// The path the program asks for (VELMOR_SCAN), set at start-up before the
// first line is encoded; empty for the fastest.
std::string preferred_path;

ScanPath ChooseScanPath() {
  const std::vector<ScanPath> usable = UsableScanPaths();
  if (!preferred_path.empty()) {
    const auto named = ScanPathNamed(preferred_path);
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

// Characters scanned by one kernel call, and the most lines they come from.
constexpr std::size_t kBatchSize = 4096;
constexpr std::size_t kMostLines = 1024;

// Lines whose buffer may be read past their end are copied into a batch
// this many bytes at a time.
constexpr std::size_t kCopyChunk = 32;

using scan::CopyLineOfGroups;
using scan::kLineBytes;
using scan::kLineCopy;
// The last two output lines of a line are written whole.
static_assert(kScanSlack >= kLineBytes + kLineCopy);

// The output a line takes is its room less the record end's padding.
constexpr std::size_t kRoomPadding = sizeof(RecordEndStore::bytes) - kRecordEndSize;
static_assert(EncodedRoom(31) ==
              kGroupWidth * 31 + kLineBreakSize * 2 + kRecordEndSize + kRoomPadding);
// The most room the lines of one batch take, less their end-of-line groups,
// line breaks and padding.
constexpr std::size_t kMostBatchRoom =
    kGroupWidth * kBatchSize + kLineBreakSize * (kBatchSize / kGroupsPerLine);

// The flat run of characters that one kernel call scans, taken from whole
// lines in order, the lines' sizes, and the digits of their groups.
struct Batch {
  std::array<unsigned char, kBatchSize + kCopyChunk> bytes;
  std::array<std::uint16_t, kMostLines> sizes;
  // Room for the copies of the last two output lines of a line, however
  // short it is.
  std::array<char, kGroupWidth * kBatchSize + kGroupWidth * kGroupsPerLine + kLineCopy> texts;
};

char* PutLineBreak(char* out) {
  std::memcpy(out, kLineBreak.data(), kLineBreakSize);
  return out + kLineBreakSize;
}

// The end-of-line group and its line break with one eight-byte store.
char* PutRecordEnd(char* out) {
  std::memcpy(out, kRecordEndStore.bytes, sizeof kRecordEndStore.bytes);
  return out + kRecordEndSize;
}

// Continues the output line that holds `column` groups with the `count`
// groups whose digits stand at `texts`, a line break after the last group
// of every output line: for the part of a long line that one batch holds.
char* PutGroups(char* out, const char* texts, std::size_t count, std::size_t& column) {
  if (column != 0) {
    const std::size_t missing = kGroupsPerLine - column;
    CopyLineOfGroups(out, texts);
    if (count < missing) {
      column += count;
      return out + kGroupWidth * count;
    }
    out = PutLineBreak(out + kGroupWidth * missing);
    texts += kGroupWidth * missing;
    count -= missing;
  }
  for (; count >= kGroupsPerLine; count -= kGroupsPerLine, texts += kGroupWidth * kGroupsPerLine) {
    CopyLineOfGroups(out, texts);
    out = PutLineBreak(out + kGroupWidth * kGroupsPerLine);
  }
  CopyLineOfGroups(out, texts);
  column = count;
  return out + kGroupWidth * count;
}

}  // namespace

namespace scan {

void FindGroupsPortable(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                        const unsigned char* bytes, std::size_t count, char* texts) {
  DrawState local = draws;
  for (std::size_t at = 0; at < count; ++at) {
    const unsigned table_index = TableIndexOf(NextHalf(local));
    const std::uint8_t* const table = tables + std::size_t{256} * table_index;
    // Every table holds every byte, so the scan ends at the last entry at most.
    unsigned position = 0;
    while (position < 255 && table[position] != bytes[at]) ++position;
    PutText(texts + kGroupWidth * at, group_text, table_index * 256u + position);
  }
  draws = local;
}

}  // namespace scan

std::vector<ScanPath> UsableScanPaths() {
  std::vector<ScanPath> usable;
  for (const PathEntry& entry : kPaths) {
    if (ProcessorRuns(entry.path)) usable.push_back(entry.path);
  }
  return usable;
}

void PreferScanPath(std::string_view name) {
  preferred_path = name;
}

ScanPath ChosenScanPath() {
  // Chosen as the first line is encoded, not as the program starts, where
  // running out of memory could not be reported.
  static const ScanPath chosen = ChooseScanPath();
  return chosen;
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

namespace {

// WriteLines with lines whose buffer may be read a chunk past their end
// copied in whole chunks, or each copied as it is.
template <bool kWholeChunks>
WrittenLines WriteBatches(const PathEntry& entry, const std::uint8_t* tables, DrawState& draws,
                          std::span<const std::string_view> lines, char* out, std::size_t room) {
  Batch batch;
  // The characters of many whole lines are scanned as one run, so that a
  // kernel is called, set up and left once a batch; the lines' output is
  // laid out after it from their sizes, in a pass of its own.
  unsigned char* const start = batch.bytes.data();
  unsigned char* const full = start + kBatchSize;
  unsigned char* to = start;
  std::uint16_t* size_at = batch.sizes.data();
  const std::string_view* const end = lines.data() + lines.size();
  const std::string_view* first = lines.data();  // the batch's first line
  const std::string_view* line = first;
  const std::string_view* stop = nullptr;  // where the batch's sizes are full, or the end
  std::size_t characters = 0;
  // While the room left is more than any batch of the lines left could
  // take, no line's room is counted; near the end of the room, each is,
  // on the way taken by a line that does not fit in the batch.
  bool counted = false;
  std::size_t used = 0;         // the room of the batch's lines, where counted
  unsigned char* limit = full;  // lines that reach it go the slow way
  const auto start_batch = [&] {
    first = line;
    to = start;
    size_at = batch.sizes.data();
    stop = end - line > static_cast<std::ptrdiff_t>(kMostLines) ? line + kMostLines : end;
    counted = room < kMostBatchRoom + EncodedRoom(0) * static_cast<std::size_t>(end - line);
    limit = counted ? start : full;
    used = 0;
  };
  const auto write_batch = [&] {
    const auto count = static_cast<std::size_t>(to - start);
    characters += count;
    entry.kernel(tables, kGroupText.data(), draws, start, count, batch.texts.data());
    char* const before = out;
    out = entry.lay_out(out, batch.texts.data(), batch.sizes.data(),
                        static_cast<std::size_t>(line - first));
    room -= static_cast<std::size_t>(out - before) +
            kRoomPadding * static_cast<std::size_t>(line - first);
    start_batch();
  };
  start_batch();
  for (;;) {
    if (line == stop) {
      if (line == end) break;
      write_batch();
      continue;
    }
    const char* const data = line->data();
    const std::size_t size = line->size();
    if (static_cast<std::ptrdiff_t>(size) >= limit - to) [[unlikely]] {
      if (size > static_cast<std::size_t>(full - to) && first != line) write_batch();
      if (size > kBatchSize) {
        // A line longer than a batch is scanned where it is, a batch at a time.
        if (EncodedRoom(size) > room) break;
        room -= EncodedRoom(size);
        std::size_t column = 0;
        const auto* const bytes = reinterpret_cast<const unsigned char*>(data);
        for (std::size_t taken = 0; taken < size; taken += kBatchSize) {
          const std::size_t count = std::min(size - taken, kBatchSize);
          entry.kernel(tables, kGroupText.data(), draws, bytes + taken, count, batch.texts.data());
          out = PutGroups(out, batch.texts.data(), count, column);
        }
        out = PutRecordEnd(out);
        characters += size;
        ++line;
        start_batch();
        continue;
      }
      if (counted) {
        used += EncodedRoom(size);
        if (used > room) break;
      }
    }
    if constexpr (kWholeChunks) {
      // Most lines are one chunk.
      std::memcpy(to, data, kCopyChunk);
      if (size > kCopyChunk) [[unlikely]] {
        for (std::size_t at = kCopyChunk; at < size; at += kCopyChunk) {
          std::memcpy(to + at, data + at, kCopyChunk);
        }
      }
    } else if (size != 0) {
      std::memcpy(to, data, size);
    }
    to += size;
    *size_at++ = static_cast<std::uint16_t>(size);
    ++line;
  }
  if (first != line) write_batch();
  return {out, static_cast<std::size_t>(line - lines.data()), characters};
}

}  // namespace

WrittenLines WriteLinesThatFit(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                               std::span<const std::string_view> lines, char* out, std::size_t room,
                               std::size_t readable_after) {
  // The kernels read the five tables as the 1280 bytes they are made of.
  static_assert(sizeof(CodeTables) == kCodeTableCount * kCodeTableSize);
  const auto* const bytes_of_tables = reinterpret_cast<const std::uint8_t*>(&tables);
  const PathEntry& entry = EntryOf(path);
  if (readable_after >= kCopyChunk) {
    return WriteBatches<true>(entry, bytes_of_tables, random.State(), lines, out, room);
  }
  return WriteBatches<false>(entry, bytes_of_tables, random.State(), lines, out, room);
}

char* WriteLines(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                 std::span<const std::string_view> lines, char* out, std::size_t readable_after) {
  return WriteLinesThatFit(path, tables, random, lines, out,
                           std::numeric_limits<std::size_t>::max(), readable_after)
      .end;
}

}  // namespace velmor
