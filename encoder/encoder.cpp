#include "encoder/encoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "encoder/table_file.h"
#include "shell/files.h"

namespace velmor {

namespace {

struct EncoderState {
  CodeTables tables{};
  RandomGenerator random;
};
EncoderState encoder;

// The text of each of the 1280 groups, by group index (table index times 256
// plus position less one), so that a group is one four-byte copy.
constexpr auto kGroupText = [] {
  std::array<std::array<char, 4>, kCodeTableCount * kCodeTableSize> text{};
  for (std::size_t index = 0; index < text.size(); ++index) {
    const std::size_t table = index / kCodeTableSize + 1;
    const std::size_t position = index % kCodeTableSize + 1;
    text[index] = {static_cast<char>('0' + table), static_cast<char>('0' + position / 100),
                   static_cast<char>('0' + position / 10 % 10),
                   static_cast<char>('0' + position % 10)};
  }
  return text;
}();

// Characters drawn and scanned together: whole output lines, so that each
// batch starts a fresh one, and few enough to stay in the first-level cache.
constexpr std::size_t kBatch = std::size_t{64} * kGroupsPerLine;

constexpr std::array<char, 2> kLineEnd = {'\r', '\n'};
// The end-of-line group and CR LF, padded to one eight-byte store.
constexpr std::array<char, 8> kLineEndGroup = {'0', '0', '0', '1', '\r', '\n', '\0', '\0'};

}  // namespace

std::optional<std::string> LoadCodeTables() {
  const char* const path = std::getenv(kTablesVariable);
  if (path == nullptr || *path == '\0') {
    encoder.tables = BuiltInTables();
    return std::nullopt;
  }
  const TableFileResult loaded = LoadTableFile(path);
  if (loaded.fault) return std::string(kTablesVariable) + "=" + path + ": " + *loaded.fault;
  encoder.tables = loaded.tables;
  return std::nullopt;
}

void UseCodeTables(const CodeTables& tables) {
  encoder.tables = tables;
}

const CodeTables& CurrentTables() {
  return encoder.tables;
}

void SeedRandom(std::uint64_t seed) {
  encoder.random = RandomGenerator(seed);
}

void EncodeLine(std::string_view line) {
  // Encoded straight into the output buffer, which is written out whole.
  char* const first = OutputRoom(kOutputChannel, EncodedRoom(line.size()));
  char* const last = EncodeInto(first, line, encoder.tables, encoder.random, ChosenScanPath());
  KeepOutput(kOutputChannel, static_cast<std::size_t>(last - first));
}

void AppendEncodedLine(std::string& out, std::string_view line, const CodeTables& tables,
                       RandomGenerator& random, ScanPath path) {
  const std::size_t start = out.size();
  out.resize(start + EncodedRoom(line.size()));
  char* const first = out.data() + start;
  char* const last = EncodeInto(first, line, tables, random, path);
  out.resize(start + static_cast<std::size_t>(last - first));
}

char* EncodeInto(char* out, std::string_view line, const CodeTables& tables,
                 RandomGenerator& random, ScanPath path) {
  // A local copy of the generator stays in registers; the caller's would be
  // reloaded after every store through a byte pointer.
  RandomGenerator local = random;
  std::array<std::uint8_t, kBatch> table_of;
  std::array<std::uint16_t, kBatch> groups;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  std::size_t left = line.size();
  while (left > 0) {
    const std::size_t count = std::min(left, kBatch);
    for (std::size_t at = 0; at < count; ++at) {
      table_of[at] = static_cast<std::uint8_t>(TableIndexOf(local.NextHalf()));
    }
    FindGroups(path, tables, table_of.data(), bytes, count, groups.data());
    // Each source line starts a fresh output line, and so does each batch.
    for (std::size_t row = 0; row < count; row += kGroupsPerLine) {
      const std::size_t row_end = std::min(count, row + kGroupsPerLine);
      for (std::size_t at = row; at < row_end; ++at) {
        std::memcpy(out, kGroupText[groups[at]].data(), 4);
        out += 4;
      }
      if (row_end - row == kGroupsPerLine) {
        std::memcpy(out, kLineEnd.data(), kLineEnd.size());
        out += 2;
      }
    }
    bytes += count;
    left -= count;
  }
  std::memcpy(out, kLineEndGroup.data(), kLineEndGroup.size());
  random = local;
  return out + 6;
}

std::optional<unsigned char> DecodeGroup(int group, const CodeTables& tables) {
  const int table = group / 1000;
  const int position = group % 1000;
  if (table < 1 || table > static_cast<int>(kCodeTableCount) || position < 1 ||
      position > static_cast<int>(kCodeTableSize)) {
    return std::nullopt;
  }
  return tables[static_cast<std::size_t>(table - 1)][static_cast<std::size_t>(position - 1)];
}

}  // namespace velmor
