// The page's way into Velmor: plain functions that the page's script calls
// with the bytes of the files it has read. Each runs the checker, encoder and
// decoder that the console programs run and leaves its results, as bytes,
// for the script to show or offer for download; the script adds nothing.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checker/records.h"
#include "checker/report.h"
#include "decoder/decoder.h"
#include "decoder/key_check.h"
#include "decoder/wrong_tables.h"
#include "encoder/encoder.h"
#include "encoder/table_file.h"
#include "text/console.h"
#include "text/line_splitter.h"
#include "text/refusal.h"
#include "text/screen_text.h"
#include "web/round_table.h"
#include "web/web_text.h"

namespace velmor {
namespace {

// What the page has handed over and what the last call left for it.
struct PageState {
  std::array<std::string, kSlotCount> slots;
  std::vector<std::string> results;
  CodeTables tables = BuiltInTables();
  // The refusal of the key chosen last, in each program's words.
  std::string velmor_refusal;
  std::string decode_refusal;
  std::vector<RoundFile> round;
};
PageState page;

// The console's text goes here, a call at a time.
std::string printed;

void StartPrinting() {
  printed.clear();
  ConsoleSetup setup;
  setup.buffer = &printed;
  StartConsole(setup);
}

// What the console holds since `from`, once everything is written out.
std::string PrintedSince(std::size_t from) {
  FlushConsole();
  return printed.substr(std::min(from, printed.size()));
}

// The report as the page shows it: the blank lines after its last line left out.
std::string ShownReport() {
  std::string shown = ScreenLines(PrintedSince(0));
  while (shown.ends_with('\n') || shown.ends_with(' ')) shown.pop_back();
  return shown;
}

// Ends the report with velmor's fatal report for `failure` at `location`,
// and leaves the results of a refused sheet: no file, and `words` on it.
int Refuse(Failure failure, std::string_view location, std::string_view output,
           const std::string& words) {
  ConsoleLineEnd();
  WriteConsole(FatalReportText(failure, location));
  ConsoleLineEnd();
  page.results = {ShownReport(), {}, std::string(output), "velmor: " + words};
  return 1;
}

// Checks and encodes the sheet `bytes` as velmor's job does: the report from
// its first line to its last, and the encoded file; the fatal report and the
// words on it, and no file, when the sheet is refused.
int CheckAndEncode(std::string_view bytes, std::string_view name, bool no_check,
                   std::uint64_t seed) {
  const std::string output = EncodedName(name);
  StartPrinting();
  ResetTallies();
  PrintReportOpening();
  RandomGenerator random(seed);
  std::string encoded;
  LineSplitter splitter;
  std::string line;
  std::uint64_t lines = 0;
  try {
    while (splitter.Peek(bytes) == LineFront::kLine) {
      line.clear();
      const LineStep step = splitter.Take(bytes, line);
      if (step == LineStep::kTooLong) {
        return Refuse(Failure::kIllegalFunctionCall, CodeLocation(LongLineSite()), output,
                      LongLineWords(LineOfFile(no_check, lines + 1, name)));
      }
      // The bytes ran out: the line ends where they do.
      if (step == LineStep::kNeedBytes) splitter.EndAtLastByte();
      if (!no_check) CheckSheetLine(line);
      AppendEncodedLine(encoded, line, page.tables, random);
      ++lines;
    }
  } catch (const RefusedValue& refused) {
    return Refuse(refused.failure, refused.location, output,
                  RefusedLineWords(LineOfFile(no_check, lines + 1, name), line, true));
  }
  if (!no_check) PrintSummary();
  PrintReportClosing();
  page.results = {ShownReport(), encoded, output, {}};
  return 0;
}

// Decodes `bytes` as velmor-decode does: the text in its screen form and as
// its bytes, or the decoder's message; under the wrong tables the text but
// no bytes, as `-o` writes no file then, and a warning when the file is too
// short to tell.
int Decode(std::string_view bytes, std::string_view name) {
  Decoder decoder(page.tables);
  KeyEvidence key;
  std::string text;
  std::string shown;
  const Decoder::LineSink take = [&](std::string_view line) {
    key.Take(line, decoder.LineTables());
    if (!shown.empty()) shown += '\n';
    shown += RenderForScreen(line, true);
    text += line;
    text += "\r\n";
  };
  const std::string label = "velmor-decode: " + ShownName(name) + ": ";
  if (!decoder.FeedLines(bytes, take) || !decoder.Finish()) {
    page.results = {shown, {}, DecodedName(name), label + decoder.Fault()};
    return 1;
  }
  const KeyVerdict verdict = key.Verdict();
  if (verdict == KeyVerdict::kWrong) {
    page.results = {shown, {}, DecodedName(name), label + std::string(kWrongTablesWords)};
    return 1;
  }
  std::string warning;
  if (verdict == KeyVerdict::kTooShort) warning = label + std::string(kKeyNotCheckedWords);
  page.results = {shown, text, DecodedName(name), warning};
  return 0;
}

// The page's random bytes, handed over before a key is made.
std::string_view random_pool;

bool TakeRandomBytes(std::span<unsigned char> into) {
  if (random_pool.size() < into.size()) return false;
  std::copy_n(random_pool.begin(), into.size(), into.begin());
  random_pool.remove_prefix(into.size());
  return true;
}

}  // namespace
}  // namespace velmor

using velmor::page;

// The functions the page's script calls; web/CMakeLists.txt exports each.
extern "C" {

/// Room for `size` bytes in the page's slot `slot` (kSheetSlot, kKeySlot,
/// kNameSlot, kRandomSlot), for the script to fill.
char* velmor_slot(int slot, std::size_t size) {
  std::string& bytes = page.slots.at(static_cast<std::size_t>(slot));
  bytes.assign(size, '\0');
  return bytes.data();
}

/// How many results the last call left.
int velmor_result_count() {
  return static_cast<int>(page.results.size());
}

/// The bytes of result `index`.
const char* velmor_result_data(int index) {
  return page.results.at(static_cast<std::size_t>(index)).data();
}

/// How many bytes result `index` holds.
std::size_t velmor_result_size(int index) {
  return page.results.at(static_cast<std::size_t>(index)).size();
}

/// The page's title line, with the version: one result.
int velmor_version() {
  page.results = {"Velmor " VELMOR_VERSION};
  return 0;
}

/// Takes the key in the key slot, named by the name slot, or the built-in
/// tables when it is empty: 0 with its check value, 1 with velmor's refusal.
int velmor_use_key() {
  const std::string& text = page.slots[velmor::kKeySlot];
  const std::string& name = page.slots[velmor::kNameSlot];
  page.velmor_refusal.clear();
  page.decode_refusal.clear();
  if (text.empty()) {
    page.tables = velmor::BuiltInTables();
  } else {
    const velmor::TableFileResult loaded = velmor::ParseTableFile(text);
    if (loaded.fault) {
      page.tables = velmor::BuiltInTables();
      page.velmor_refusal = "velmor: " + velmor::NamedByTablesVariable(name) + ": " + *loaded.fault;
      page.decode_refusal = "velmor-decode: " + velmor::ShownName(name) + ": " + *loaded.fault;
      page.results = {page.velmor_refusal};
      return 1;
    }
    page.tables = loaded.tables;
  }
  page.results = {velmor::KeyCheckText(page.tables)};
  return 0;
}

/// Checks and encodes the sheet in the sheet slot, named by the name slot,
/// without the checks when `no_check`: 0 with the report, the encoded file
/// and its name; 1 with the report, no file, its name and the words on the
/// fatal report; 2 with the key's refusal.
int velmor_check_and_encode(int no_check, std::uint32_t seed_low, std::uint32_t seed_high) {
  if (!page.velmor_refusal.empty()) {
    page.results = {page.velmor_refusal};
    return 2;
  }
  const std::uint64_t seed = static_cast<std::uint64_t>(seed_high) << 32 | seed_low;
  try {
    return velmor::CheckAndEncode(page.slots[velmor::kSheetSlot], page.slots[velmor::kNameSlot],
                                  no_check != 0, seed);
  } catch (const std::bad_alloc&) {
    page.results = {"velmor: Out of memory"};
    return 2;
  }
}

/// Decodes the encoded file in the sheet slot, named by the name slot: 0
/// with the text's screen form, its bytes, the decoded file's name and a
/// warning (empty when none); 1 with the text up to the fault (or all of it
/// under the wrong tables), no bytes, the name and velmor-decode's message;
/// 2 with the key's refusal.
int velmor_decode() {
  if (!page.decode_refusal.empty()) {
    page.results = {page.decode_refusal};
    return 2;
  }
  return velmor::Decode(page.slots[velmor::kSheetSlot], page.slots[velmor::kNameSlot]);
}

/// Starts a new round, with no file in it.
int velmor_round_start() {
  page.round.clear();
  return 0;
}

/// Adds the file in the sheet slot, named by the name slot, to the round.
int velmor_round_add() {
  page.round.push_back({page.slots[velmor::kNameSlot], page.slots[velmor::kSheetSlot]});
  return 0;
}

/// Checks the round as `velmor-decode --check` does with its files in name
/// order: the status it would exit with, and the round's results (see
/// RoundResults); -1 with the key's refusal.
int velmor_round_check() {
  if (!page.decode_refusal.empty()) {
    page.results = {page.decode_refusal};
    return -1;
  }
  velmor::StartPrinting();
  return velmor::CheckRound(page.round, page.tables, velmor::printed, page.results);
}

/// Makes a new key from the random bytes in the random slot: 0 with the
/// table file's text, its check value and a name for it; 1 with the words
/// when the bytes ran out.
int velmor_make_key() {
  velmor::random_pool = page.slots[velmor::kRandomSlot];
  const std::optional<velmor::CodeTables> tables = velmor::ShuffledTables(velmor::TakeRandomBytes);
  if (!tables) {
    page.results = {"velmor-decode: the browser's random source gave too few bytes"};
    return 1;
  }
  page.results = {velmor::FormatTableFile(*tables), velmor::KeyCheckText(*tables), "league.tab"};
  return 0;
}

}  // extern "C"
