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

// Characters drawn and scanned together: whole output lines, so that each
// batch starts a fresh one, and few enough to stay in the first-level cache.
constexpr std::size_t kBatch = std::size_t{64} * kGroupsPerLine;

// The end-of-line group and CR LF, padded to one eight-byte store.
constexpr std::array<char, 8> kLineEndGroup = {'0', '0', '0', '1', '\r', '\n', '\0', '\0'};

std::uint8_t DrawIndex(std::uint32_t half) {
  return static_cast<std::uint8_t>(TableIndexOf(half));
}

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
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  std::size_t left = line.size();
  while (left > 0) {
    const std::size_t count = std::min(left, kBatch);
    // The draws in order: a half left from before, then both halves of each
    // 64-bit output, low first, then perhaps one more low half.
    std::size_t at = 0;
    if (local.HalfWaiting()) table_of[at++] = DrawIndex(local.NextHalf());
    for (; at + 2 <= count; at += 2) {
      const std::uint64_t bits = local.Next();
      table_of[at] = DrawIndex(static_cast<std::uint32_t>(bits));
      table_of[at + 1] = DrawIndex(static_cast<std::uint32_t>(bits >> 32));
    }
    if (at < count) table_of[at] = DrawIndex(local.NextHalf());
    // Each batch is whole output lines, so it starts a fresh one.
    out = WriteGroups(path, tables, table_of.data(), bytes, count, out);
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
