// Micro-benchmarks of the two loops every byte of a sheet goes through.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "encoder/encoder.h"
#include "shell/files.h"

namespace velmor {
namespace {

void EncodeLines(benchmark::State& state) {
  UseCodeTables(BuiltInTables());
  SeedRandom(1);
  const std::string line(static_cast<std::size_t>(state.range(0)), 'R');
  std::string out;
  for (auto _ : state) {
    out.clear();
    AppendEncodedLine(out, line);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(EncodeLines)->Arg(16)->Arg(80)->Arg(4096);

void ReadLines(benchmark::State& state) {
  const std::string path = "/tmp/velmor-bench-" + std::to_string(getpid());
  std::string sheet;
  while (sheet.size() < (8u << 20))
    sheet += "ROSSI" + std::to_string(sheet.size() % 997) + ",P,6.5\r\n";
  std::ofstream(path, std::ios::binary) << sheet;
  std::string line;
  for (auto _ : state) {
    if (OpenInput(path, kInputChannel)) state.SkipWithError("cannot open the sheet");
    while (!AtEnd(kInputChannel)) ReadLine(kInputChannel, line);
    CloseFile(kInputChannel);
  }
  (void)std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet.size()));
}
BENCHMARK(ReadLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmor
