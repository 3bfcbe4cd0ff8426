#include "encoder/scan.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Characters scanned by one kernel call, and the most pieces of lines they
// come from (an empty line is a piece too).
constexpr std::size_t kBatchSize = 4096;
constexpr std::size_t kMostPieces = 1024;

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

// The characters of one line, or of the part of it in a batch.
struct Piece {
  std::uint32_t count;
  bool ends_line;
};

// The flat run of characters that one kernel call scans, taken from the
// lines in order, and the digits of their groups.
struct Batch {
  std::array<unsigned char, kBatchSize + kCopyChunk> bytes;
  // Room for the copies of the last two output lines of a line, however
  // short it is.
  std::array<char, kGroupWidth * kBatchSize + kGroupWidth * kGroupsPerLine + kLineCopy> texts;
  std::array<Piece, kMostPieces> pieces;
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
// of every output line: for the part of a line that one batch holds.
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

// Writes a whole line of `count` groups and its record end. The last two
// output lines are always written whole and the record end placed after
// what counts, so that the length of a short line decides no branch.
char* PutWholeLine(char* out, const char* texts, std::size_t count) {
  constexpr std::size_t kGroupBytes = kGroupWidth * kGroupsPerLine;
  constexpr std::size_t kTwoLines = std::size_t{2} * kGroupsPerLine;
  for (; count >= kTwoLines; count -= kTwoLines) {
    CopyLineOfGroups(out, texts);
    PutLineBreak(out + kGroupBytes);
    CopyLineOfGroups(out + kLineBytes, texts + kGroupBytes);
    PutLineBreak(out + kLineBytes + kGroupBytes);
    out += 2 * kLineBytes;
    texts += 2 * kGroupBytes;
  }
  CopyLineOfGroups(out, texts);
  PutLineBreak(out + kGroupBytes);
  CopyLineOfGroups(out + kLineBytes, texts + kGroupBytes);
  return PutRecordEnd(out + kGroupWidth * count + kLineBreakSize * (count / kGroupsPerLine));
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

char* WriteLines(ScanPath path, const CodeTables& tables, RandomGenerator& random,
                 std::span<const std::string_view> lines, char* out, std::size_t readable_after) {
  // The kernels read the five tables as the 1280 bytes they are made of.
  static_assert(sizeof(CodeTables) == kCodeTableCount * kCodeTableSize);
  const auto* const bytes_of_tables = reinterpret_cast<const std::uint8_t*>(&tables);
  const scan::Kernel kernel = EntryOf(path).kernel;
  const bool copy_whole_chunks = readable_after >= kCopyChunk;
  Batch batch;
  std::size_t filled = 0;
  std::size_t piece_count = 0;
  std::size_t column = 0;
  // The characters of many lines are scanned as one run, so that a kernel
  // is called, set up and left once a batch; the output lines are laid out
  // after it, in a pass of their own.
  const auto write_batch = [&] {
    kernel(bytes_of_tables, kGroupText.data(), random.State(), batch.bytes.data(), filled,
           batch.texts.data());
    const char* texts = batch.texts.data();
    for (const Piece& piece : std::span(batch.pieces).first(piece_count)) {
      if (piece.ends_line && column == 0) {
        out = PutWholeLine(out, texts, piece.count);
      } else {
        out = PutGroups(out, texts, piece.count, column);
        if (piece.ends_line) {
          out = PutRecordEnd(out);
          column = 0;
        }
      }
      texts += kGroupWidth * piece.count;
    }
    filled = 0;
    piece_count = 0;
  };
  for (const std::string_view line : lines) {
    const std::size_t size = line.size();
    if (size <= kBatchSize - filled && piece_count < kMostPieces) {
      // The common case: the whole line joins the batch.
      if (copy_whole_chunks) {
        for (std::size_t at = 0; at < size; at += kCopyChunk) {
          std::memcpy(batch.bytes.data() + filled + at, line.data() + at, kCopyChunk);
        }
      } else if (size != 0) {
        std::memcpy(batch.bytes.data() + filled, line.data(), size);
      }
      filled += size;
      batch.pieces[piece_count++] = {static_cast<std::uint32_t>(size), true};
      continue;
    }
    std::size_t taken = 0;
    do {
      if (filled == kBatchSize || piece_count == kMostPieces) write_batch();
      const std::size_t count = std::min(size - taken, kBatchSize - filled);
      if (count != 0) std::memcpy(batch.bytes.data() + filled, line.data() + taken, count);
      filled += count;
      taken += count;
      batch.pieces[piece_count++] = {static_cast<std::uint32_t>(count), taken == size};
    } while (taken < size);
  }
  if (piece_count != 0) write_batch();
  return out;
}

}  // namespace velmor
