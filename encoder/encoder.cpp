#include "encoder/encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "encoder/table_file.h"
#include "shell/console.h"
#include "shell/files.h"

namespace velmor {

namespace {

struct EncoderState {
  CodeTables tables{};
  RandomGenerator random;
  std::string encoded;  // reused from line to line
};
EncoderState encoder;

// The three digits of each position, so a group is written without dividing.
constexpr auto kPositionDigits = [] {
  std::array<std::array<char, 3>, kCodeTableSize + 1> digits{};
  for (std::size_t position = 0; position <= kCodeTableSize; ++position) {
    digits[position] = {static_cast<char>('0' + position / 100),
                        static_cast<char>('0' + position / 10 % 10),
                        static_cast<char>('0' + position % 10)};
  }
  return digits;
}();

}  // namespace

std::optional<std::string> LoadCodeTables() {
  const std::optional<std::string> path = TablesFileFromEnvironment();
  if (!path) {
    encoder.tables = BuiltInTables();
    return std::nullopt;
  }
  const TableFileResult loaded = LoadTableFile(*path);
  if (loaded.fault) {
    return std::string(kTablesVariable) + "=" + ShownName(*path) + ": " + *loaded.fault;
  }
  encoder.tables = loaded.tables;
  if (loaded.identity) KeepFromWriting(*loaded.identity);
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
  encoder.encoded.clear();
  AppendEncodedLine(encoder.encoded, line, encoder.tables, encoder.random);
  WriteText(kOutputChannel, encoder.encoded);
}

void AppendEncodedLine(std::string& out, std::string_view line, const CodeTables& tables,
                       RandomGenerator& random) {
  // Room for a group per character, the end-of-line group and every line end.
  const std::size_t start = out.size();
  out.resize(start + 4 * (line.size() + 1) + 2 * (line.size() / kGroupsPerLine + 1));
  char* const first = out.data() + start;
  char* next = first;
  // Each source line starts a fresh output line, so the group counter does too.
  int counter = 0;
  for (const char character : line) {
    const int table = DrawTable(random);
    const CodeTable& entries = tables[static_cast<std::size_t>(table - 1)];
    // The linear scan of the table, done by the C library's vectorised search.
    const auto* found = static_cast<const std::uint8_t*>(
        std::memchr(entries.data(), static_cast<unsigned char>(character), entries.size()));
    const auto position = static_cast<std::size_t>(found - entries.data()) + 1;
    next[0] = static_cast<char>('0' + table);
    std::memcpy(next + 1, kPositionDigits[position].data(), 3);
    next += 4;
    if (++counter == kGroupsPerLine) {
      next = std::copy_n("\r\n", 2, next);
      counter = 0;
    }
  }
  next = std::copy_n("0001\r\n", 6, next);
  out.resize(start + static_cast<std::size_t>(next - first));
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
