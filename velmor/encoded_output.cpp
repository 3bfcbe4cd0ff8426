#include "velmor/encoded_output.h"

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "encoder/random.h"
#include "encoder/scan.h"
#include "io/files.h"
#include "io/table_file_load.h"
#include "text/screen_text.h"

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
  const LoadedTableFile loaded = LoadTableFile(*path);
  if (loaded.fault) {
    return NamedByTablesVariable(*path) + ": " + *loaded.fault;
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

EncodedLines EncodeLinesInBuffer(std::span<const std::string_view> lines) {
  char* const first = OutputRoom(kOutputChannel, 0);
  const WrittenLines written =
      WriteLinesThatFit(ChosenScanPath(), encoder.tables, encoder.random, lines, first,
                        OutputSpace(kOutputChannel), kReadableAfterLine);
  KeepOutput(kOutputChannel, static_cast<std::size_t>(written.end - first));
  return {written.lines, written.characters};
}

}  // namespace velmor
