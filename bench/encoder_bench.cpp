// Micro-benchmarks of the two loops every byte of a sheet goes through.
#include <benchmark/benchmark.h>

#include <string>

#include "encoder/encoder.h"
#include "shell/line_splitter.h"

namespace velmor {
namespace {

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
