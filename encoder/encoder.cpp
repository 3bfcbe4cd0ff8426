/*
 * Turns lines into code groups and a single group back into its byte. The functions that write to
 * the output channel share one set of tables and one random source; they reserve room in the
 * buffer, let WriteLines fill it and keep only the bytes written. AppendEncodedLine leaves that
 * shared state alone and works from the tables and generator it is given.
 */
#include "encoder/encoder.h"

#include <cstdlib>
#include <cstring>

#include "encoder/table_file.h"
#include "shell/console.h"
#include "shell/files.h"

namespace velmor {

namespace {

// The encoder's state: LoadCodeTables sets the tables and SeedRandom the
// random source, once at start-up; the source moves on with every character.
struct EncoderState {
  CodeTables tables{};
  RandomGenerator random;
};
EncoderState encoder;

// The output buffer lets the scan write past what it keeps.
static_assert(kScanSlack <= kOutputSlack);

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

void SeedRandom(std::uint64_t seed) {
  encoder.random = RandomGenerator(seed);
}

void EncodeLine(std::string_view line) {
  // Encoded straight into the output buffer, which is written out whole.
  char* const first = OutputRoom(kOutputChannel, EncodedRoom(line.size()));
  char* const last =
      WriteLines(ChosenScanPath(), encoder.tables, encoder.random, std::span(&line, 1), first);
  KeepOutput(kOutputChannel, static_cast<std::size_t>(last - first));
}

std::size_t EncodeLinesInBuffer(std::span<const std::string_view> lines) {
  std::size_t space = OutputSpace(kOutputChannel);
  std::size_t count = 0;
  // Each line is counted at its full EncodedRoom, padding included, so the lines taken cannot
  // outgrow the space left.
  while (count < lines.size() && EncodedRoom(lines[count].size()) <= space) {
    space -= EncodedRoom(lines[count].size());
    ++count;
  }
  // Either no lines were given or the first does not fit; nothing is written and no random draw is
  // used up.
  if (count == 0) return 0;
  char* const first = OutputRoom(kOutputChannel, 0);
  char* const out = WriteLines(ChosenScanPath(), encoder.tables, encoder.random, lines.first(count),
                               first, kReadableAfterLine);
  KeepOutput(kOutputChannel, static_cast<std::size_t>(out - first));
  return count;
}

void AppendEncodedLine(std::string& out, std::string_view line, const CodeTables& tables,
                       RandomGenerator& random, ScanPath path) {
  const std::size_t start = out.size();
  // Sized for the most the scan may touch, slack included, then cut back below to the bytes
  // written.
  out.resize(start + EncodedRoom(line.size()) + kScanSlack);
  char* const first = out.data() + start;
  char* const last = WriteLines(path, tables, random, std::span(&line, 1), first);
  out.resize(start + static_cast<std::size_t>(last - first));
}

std::optional<unsigned char> DecodeGroup(int group, const CodeTables& tables) {
  const int table = group / 1000;
  const int position = group % 1000;
  // Group 3017 is table 3, position 17, read from tables[2][16]. 1256 is the last position of
  // table 1, while 1000 (position 0), 1257 and 6001 give nothing.
  if (table < 1 || table > static_cast<int>(kCodeTableCount) || position < 1 ||
      position > static_cast<int>(kCodeTableSize)) {
    return std::nullopt;
  }
  return tables[static_cast<std::size_t>(table - 1)][static_cast<std::size_t>(position - 1)];
}

}  // namespace velmor
