#include "encoder/scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "encoder/scan_kernels.h"

#if defined(VELMOR_SCAN_X86) && defined(_MSC_VER)
#include <intrin.h>
#endif

namespace velmor {

namespace {

struct PathEntry {
  ScanPath path;
  scan::Kernel kernel;
};

// Slowest first; a path is listed only where its kernel is built.
constexpr std::array kPaths = {
    PathEntry{ScanPath::kPortable, scan::FindGroupsPortable},
#ifdef VELMOR_SCAN_X86
    PathEntry{ScanPath::kSse2, scan::FindGroupsSse2},
    PathEntry{ScanPath::kSse41, scan::FindGroupsSse41},
    PathEntry{ScanPath::kAvx2, scan::FindGroupsAvx2},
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

// Characters scanned by one kernel call.
constexpr std::size_t kBatchSize = 4096;

// Lines whose buffer may be read past their end are copied into a batch
// this many bytes at a time.
constexpr std::size_t kCopyChunk = 32;

// The groups of an output line are copied with one more, in one copy.
constexpr std::size_t kLineCopy = kGroupWidth * (kGroupsPerLine + 1);
static_assert(kLineCopy == 64);
// An output line of groups with its line break.
constexpr std::size_t kLineBytes = kGroupWidth * kGroupsPerLine + kLineBreakSize;
// The last two output lines of a line are written whole.
static_assert(kScanSlack >= kLineBytes + kLineCopy);

// The flat run of characters that one kernel call scans, taken from whole
// lines in order, and the digits of their groups.
struct Batch {
  std::array<unsigned char, kBatchSize + kCopyChunk> bytes;
  // Room for the copies of the last two output lines of a line, however
  // short it is.
  std::array<char, kGroupWidth * kBatchSize + kGroupWidth * kGroupsPerLine + kLineCopy> texts;
};

void CopyLineOfGroups(char* out, const char* texts) {
  std::memcpy(out, texts, kLineCopy);
}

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

constexpr std::size_t kTwoLines = std::size_t{2} * kGroupsPerLine;

// Where the groups of the last two output lines of a line end, by their
// count, so that no division finds the line break between them.
constexpr auto kGroupsEnd = [] {
  std::array<std::uint8_t, kTwoLines> ends{};
  for (std::size_t count = 0; count < kTwoLines; ++count) {
    ends[count] =
        static_cast<std::uint8_t>(kGroupWidth * count + kLineBreakSize * (count / kGroupsPerLine));
  }
  return ends;
}();

// Writes each of the whole lines from `first` to `end`, whose groups' digits
// follow each other at `texts`, with their line breaks and record ends. The
// last two output lines of a line are always written whole and its record
// end placed after what counts, so that the length of a short line decides
// no branch.
char* LayOutLines(char* out, const char* texts, const std::string_view* first,
                  const std::string_view* end) {
  constexpr std::size_t kGroupBytes = kGroupWidth * kGroupsPerLine;
  for (; first != end; ++first) {
    std::size_t count = first->size();
    texts += kGroupWidth * count;
    const char* from = texts - kGroupWidth * count;
    for (; count >= kTwoLines; count -= kTwoLines) {
      CopyLineOfGroups(out, from);
      PutLineBreak(out + kGroupBytes);
      CopyLineOfGroups(out + kLineBytes, from + kGroupBytes);
      PutLineBreak(out + kLineBytes + kGroupBytes);
      out += 2 * kLineBytes;
      from += 2 * kGroupBytes;
    }
    CopyLineOfGroups(out, from);
    PutLineBreak(out + kGroupBytes);
    CopyLineOfGroups(out + kLineBytes, from + kGroupBytes);
    out = PutRecordEnd(out + kGroupsEnd[count]);
  }
  return out;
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
WrittenLines WriteBatches(scan::Kernel kernel, const std::uint8_t* tables, DrawState& draws,
                          std::span<const std::string_view> lines, char* out, std::size_t room) {
  Batch batch;
  // The characters of many whole lines are scanned as one run, so that a
  // kernel is called, set up and left once a batch; the lines' output is
  // laid out after it from their sizes, in a pass of its own.
  unsigned char* const start = batch.bytes.data();
  unsigned char* const full = start + kBatchSize;
  unsigned char* to = start;
  const std::string_view* first = lines.data();
  const std::string_view* line = first;
  const std::string_view* const end = first + lines.size();
  std::size_t characters = 0;
  for (; line != end; ++line) {
    const char* const data = line->data();
    const std::size_t size = line->size();
    if (EncodedRoom(size) > room) break;
    room -= EncodedRoom(size);
    if (size > static_cast<std::size_t>(full - to)) [[unlikely]] {
      if (first != line) {
        characters += static_cast<std::size_t>(to - start);
        kernel(tables, kGroupText.data(), draws, start, static_cast<std::size_t>(to - start),
               batch.texts.data());
        out = LayOutLines(out, batch.texts.data(), first, line);
        first = line;
        to = start;
      }
      if (size > kBatchSize) {
        // A line longer than a batch is scanned where it is, a batch at a time.
        std::size_t column = 0;
        const auto* const bytes = reinterpret_cast<const unsigned char*>(data);
        for (std::size_t taken = 0; taken < size; taken += kBatchSize) {
          const std::size_t count = std::min(size - taken, kBatchSize);
          kernel(tables, kGroupText.data(), draws, bytes + taken, count, batch.texts.data());
          out = PutGroups(out, batch.texts.data(), count, column);
        }
        out = PutRecordEnd(out);
        characters += size;
        first = line + 1;
        continue;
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
  }
  if (first != line) {
    characters += static_cast<std::size_t>(to - start);
    kernel(tables, kGroupText.data(), draws, start, static_cast<std::size_t>(to - start),
           batch.texts.data());
    out = LayOutLines(out, batch.texts.data(), first, line);
  }
  return {out, static_cast<std::size_t>(line - lines.data()), characters};
}

}  // namespace

WrittenLines WriteLinesThatFit(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                               std::span<const std::string_view> lines, char* out, std::size_t room,
                               std::size_t readable_after) {
  // The kernels read the five tables as the 1280 bytes they are made of.
  static_assert(sizeof(CodeTables) == kCodeTableCount * kCodeTableSize);
  const auto* const bytes_of_tables = reinterpret_cast<const std::uint8_t*>(&tables);
  const scan::Kernel kernel = EntryOf(path).kernel;
  if (readable_after >= kCopyChunk) {
    return WriteBatches<true>(kernel, bytes_of_tables, random.State(), lines, out, room);
  }
  return WriteBatches<false>(kernel, bytes_of_tables, random.State(), lines, out, room);
}

char* WriteLines(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                 std::span<const std::string_view> lines, char* out, std::size_t readable_after) {
  return WriteLinesThatFit(path, tables, random, lines, out,
                           std::numeric_limits<std::size_t>::max(), readable_after)
      .end;
}

}  // namespace velmor
