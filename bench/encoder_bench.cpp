// Micro-benchmarks of the loops every byte of a sheet goes through: the
// draws and table scans by each path this processor runs, the whole line encoder, and
// the line reader.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/scan.h"
#include "shell/line_splitter.h"

namespace velmor {
namespace {

void ScanTables(benchmark::State& state, ScanPath path) {
  const CodeTables tables = BuiltInTables();
  constexpr std::size_t kCount = 960;
  RandomGenerator random(3);
  std::vector<unsigned char> bytes(kCount);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random.Next());
  std::vector<char> groups(6 * kCount);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        WriteGroups(path, tables, random, bytes.data(), kCount, groups.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

void EncodeLines(benchmark::State& state) {
  const CodeTables tables = BuiltInTables();
  RandomGenerator random(1);
  const std::string line(static_cast<std::size_t>(state.range(0)), 'R');
  std::string out;
  for (auto _ : state) {
    out.clear();
    AppendEncodedLine(out, line, tables, random);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(EncodeLines)->Arg(16)->Arg(80)->Arg(4096);

void SplitSheetLines(benchmark::State& state) {
  std::string sheet;
  while (sheet.size() < (8u << 20)) {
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

int main(int argc, char** argv) {
  for (const velmor::ScanPath path : velmor::UsableScanPaths()) {
    const std::string name = "ScanTables/" + std::string(velmor::ScanPathName(path));
    benchmark::RegisterBenchmark(name.c_str(), velmor::ScanTables, path);
  }
  benchmark::AddCustomContext("scan_path",
                              std::string(velmor::ScanPathName(velmor::ChosenScanPath())));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
