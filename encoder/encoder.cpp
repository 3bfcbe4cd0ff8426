#include "encoder/encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "encoder/table_file.h"
#include "shell/files.h"

namespace velmor {

namespace {

// xoshiro256**: fast, uniform, and seedable so a test can replay a run.
class Generator {
 public:
  void Seed(std::uint64_t seed) {
    for (auto& word : state_) {
      seed += 0x9E3779B97F4A7C15u;  // splitmix64 spreads the seed over the state
      std::uint64_t mixed = seed;
      mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
      mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
      word = mixed ^ (mixed >> 31);
    }
  }
  double NextReal() {
    const std::uint64_t result = Rotate(state_[1] * 5, 7) * 9;
    const std::uint64_t shifted = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= shifted;
    state_[3] = Rotate(state_[3], 45);
    return static_cast<double>(result >> 11) * 0x1.0p-53;
  }

 private:
  static std::uint64_t Rotate(std::uint64_t value, int by) {
    return (value << by) | (value >> (64 - by));
  }
  std::uint64_t state_[4] = {1, 2, 3, 4};
};

struct EncoderState {
  CodeTables tables{};
  Generator generator;
  std::function<double()> source;
  int group_counter = 0;
  std::string encoded;  // reused from line to line
};
EncoderState encoder;

int TableOf(double real) {
  const int table = static_cast<int>(real * kCodeTableCount) + 1;
  return std::min(std::max(table, 1), static_cast<int>(kCodeTableCount));
}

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
  encoder.generator.Seed(seed);
}

void SetRandomSource(std::function<double()> source) {
  encoder.source = std::move(source);
}

void EncodeLine(std::string_view line) {
  encoder.encoded.clear();
  AppendEncodedLine(encoder.encoded, line);
  WriteText(kOutputChannel, encoder.encoded);
}

void AppendEncodedLine(std::string& out, std::string_view line) {
  // Room for a group per character, the end-of-line group and every line end.
  const std::size_t start = out.size();
  out.resize(start + 4 * (line.size() + 1) + 2 * (line.size() / kGroupsPerLine + 1));
  char* const first = out.data() + start;
  char* next = first;
  const auto encode = [&](auto draw) {
    int counter = encoder.group_counter;
    for (const char character : line) {
      const int table = draw();
      const CodeTable& entries = encoder.tables[static_cast<std::size_t>(table - 1)];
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
  };
  if (encoder.source) {
    encode([] { return TableOf(encoder.source()); });
  } else {
    encode([] { return TableOf(encoder.generator.NextReal()); });
  }
  next = std::copy_n("0001\r\n", 6, next);
  encoder.group_counter = 0;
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
