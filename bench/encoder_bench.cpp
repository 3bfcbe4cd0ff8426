// Micro-benchmarks of the loops every byte of a sheet goes through: the
// draws and table scans by each path this processor runs, the whole line encoder, and
// the line reader.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "checker/records.h"
#include "encoder/encoder.h"
#include "encoder/scan.h"
#include "encoder/scan_kernels.h"
#include "io/files.h"
#include "text/line_splitter.h"

namespace velmor {
namespace {

// Times one path on a single line of 960 random bytes; each path's run starts from the same seed.
void ScanTables(benchmark::State& state, ScanPath path) {
  const CodeTables tables = BuiltInTables();
  constexpr std::size_t kCount = 960;
  RandomGenerator random(3);
  std::vector<unsigned char> bytes(kCount);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random.Next());
  const std::string_view line(reinterpret_cast<const char*>(bytes.data()), kCount);
  std::vector<char> groups(6 * kCount);
  for (auto _ : state) {
    benchmark::DoNotOptimize(WriteLines(path, tables, random, std::span(&line, 1), groups.data()));
    // Only the returned value goes through DoNotOptimize, so this makes the writes to the output
    // buffer count as used too.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

// The kernel alone, over a flat run of characters.
void FindGroups(benchmark::State& state, scan::Kernel kernel) {
  const CodeTables tables = BuiltInTables();
  constexpr std::size_t kCount = 4096;
  RandomGenerator random(3);
  std::vector<unsigned char> bytes(kCount);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random.Next());
  // Four characters for each entry of every code table. Plain filler will do, as nothing here
  // reads the texts that come out.
  std::vector<char> group_text(4 * kCodeTableCount * kCodeTableSize, '1');
  std::vector<char> texts(4 * kCount);
  for (auto _ : state) {
    // The kernel takes the tables as raw bytes and the generator's state in place of the
    // generator.
    kernel(reinterpret_cast<const std::uint8_t*>(&tables), group_text.data(), random.State(),
           bytes.data(), kCount, texts.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

// Encodes one line of repeated 'R', its length given by the benchmark's argument, so short and
// long lines can be compared.
void EncodeLines(benchmark::State& state) {
  const CodeTables tables = BuiltInTables();
  RandomGenerator random(1);
  const std::string line(static_cast<std::size_t>(state.range(0)), 'R');
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so later iterations time the encoding rather than the
    // growth of the buffer.
    out.clear();
    AppendEncodedLine(out, line, tables, random);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(EncodeLines)->Arg(16)->Arg(80)->Arg(4096);

// The lines of a sheet as the job loop hands them over, many at once.
void EncodeSheetLines(benchmark::State& state) {
  const CodeTables tables = BuiltInTables();
  RandomGenerator random(1);
  std::vector<std::string> lines;
  std::size_t characters = 0;
  while (lines.size() < 256) {
    // 37 and 1000 share no factor, so the 256 numbers all differ: 0, 37, 74 and so on, with 36 at
    // index 28. Their one to three digits also vary the line length.
    lines.push_back("ROSSI" + std::to_string(lines.size() * 37 % 1000) + ",P,6.5");
    characters += lines.back().size();
  }
  // Taken only once the vector is complete, since growing it would move the strings and leave
  // earlier views dangling.
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  // Six characters of room for each input character, six more for each line, and the scan's slack
  // at the end.
  std::vector<char> out(6 * characters + 6 * lines.size() + kScanSlack);
  for (auto _ : state) {
    benchmark::DoNotOptimize(WriteLines(ChosenScanPath(), tables, random, views, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * characters));
}
BENCHMARK(EncodeSheetLines);

// Records of the shapes users write, each read as checking mode reads it:
// too many for the branch predictor to learn their order, and laid out as
// the input's buffer holds them.
void CheckVariedRecords(benchmark::State& state) {
  const std::vector<std::string> names = {"De Rossi Mario", "Bianchi Luca", "Fabbr\x8d Nicol\x95",
                                          "Cant\x97 Jos\x82", "Di Natale Andrea"};
  // Blanks on either side and both letter cases, because the reader skips leading blanks and
  // compares one letter in upper case.
  const std::vector<std::string> roles = {
      " portiere",       "libero",     " difensore", "difensore ",
      "centrocampista ", "attaccante", "D",          " c"};
  // QuickLevel reads all of these without the full value rule: "&H1F" gives 31, "25E-1" is 2.5 and
  // rounds to the even 2, "6.5" gives 6. None is longer than 16 bytes, so ReadLevelInBuffer can
  // also find them among the levels it remembers, which ResetTallies does not clear between
  // iterations.
  const std::vector<std::string> levels = {"5 punti", "&H1F", "&O17", "1E1",          "-3",
                                           "6.5",     "7%",   "6#",   "12",           "25E-1",
                                           " 4.5",    "8",    "3 D0", "10 (capitano)"};
  RandomGenerator pick(9);
  std::string buffer;
  // Offsets and sizes rather than views, as the buffer may move each time a record is appended.
  std::vector<std::pair<std::size_t, std::size_t>> places;
  while (places.size() < 100000) {
    const std::string record = names[pick.Next() % names.size()] + "," +
                               roles[pick.Next() % roles.size()] + "," +
                               levels[pick.Next() % levels.size()];
    places.emplace_back(buffer.size(), record.size());
    buffer += record + "\r\n";
  }
  // CheckSheetLines loads whole blocks from a record's start whatever its size, so the last record
  // needs readable bytes after it too. The views are made after this append, and the buffer must
  // not change from then on.
  buffer.append(kReadableAfterLine, '\0');
  std::vector<std::string_view> records;
  records.reserve(places.size());
  for (const auto& [start, size] : places) records.emplace_back(buffer.data() + start, size);
  for (auto _ : state) {
    // Starts each iteration from zero tallies and record number 1, as a new sheet would.
    ResetTallies();
    std::size_t checked = 0;
    CheckSheetLines(records, checked);
    benchmark::DoNotOptimize(Tallies().role_level[0]);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(CheckVariedRecords);

// Splits a sheet of at least 8 MiB. The result is built and destroyed inside the loop, so freeing
// it is timed as well.
void SplitSheetLines(benchmark::State& state) {
  std::string sheet;
  while (sheet.size() < (8u << 20)) {
    // The number comes from the size so far: the first line is ROSSI0, 14 bytes with its CR LF, so
    // the second is ROSSI14.
    sheet += "ROSSI" + std::to_string(sheet.size() % 997) + ",P,6.5\r\n";
  }
  for (auto _ : state) {
    auto lines = SplitLines(sheet, 1 << 16);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet.size()));
}
BENCHMARK(SplitSheetLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmor

// The path and kernel benchmarks are registered here because the usable paths are known only at
// run time; this must come before RunSpecifiedBenchmarks.
int main(int argc, char** argv) {
  for (const velmor::ScanPath path : velmor::UsableScanPaths()) {
    const std::string name = "ScanTables/" + std::string(velmor::ScanPathName(path));
    benchmark::RegisterBenchmark(name.c_str(), velmor::ScanTables, path);
  }
  using velmor::ScanPath;
  namespace scan = velmor::scan;
  const std::pair<ScanPath, scan::Kernel> kernels[] = {
      {ScanPath::kPortable, scan::FindGroupsPortable},
#ifdef VELMOR_SCAN_X86
      {ScanPath::kSse2, scan::FindGroupsSse2},
      {ScanPath::kSse41, scan::FindGroupsSse41},
      {ScanPath::kAvx2, scan::FindGroupsAvx2},
#endif
  };
  for (const auto& [path, kernel] : kernels) {
    const auto usable = velmor::UsableScanPaths();
    // The list holds every kernel built in, but running one whose instructions the processor lacks
    // would end the program, so those are left out.
    if (std::find(usable.begin(), usable.end(), path) == usable.end()) continue;
    const std::string name = "FindGroups/" + std::string(velmor::ScanPathName(path));
    benchmark::RegisterBenchmark(name.c_str(), velmor::FindGroups, kernel);
  }
  // Puts the chosen path in the report's context, which tells which one EncodeSheetLines was timed
  // with.
  benchmark::AddCustomContext("scan_path",
                              std::string(velmor::ScanPathName(velmor::ChosenScanPath())));
  benchmark::Initialize(&argc, argv);
  // Initialize takes out the flags it knows; anything left over ends the program with 1 before a
  // benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
