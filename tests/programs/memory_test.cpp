// Both programs under a sweep of address-space limits, from where they can
// just start to where they run freely: running out of memory is a report
// and exit status 1 at every step, never an abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <vector>

#include "tests/support.h"

namespace velmor {
namespace {

using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// A run of `command` in `dir` with at most `kib` KiB of address space.
RunResult Limited(const TempDir& dir, long kib, const std::string& command,
                  std::string_view input = {}) {
  return RunProgram("/bin/sh", {"-c", "ulimit -v " + std::to_string(kib) + "; exec " + command},
                    input, dir.Path().string());
}

// The lowest limit, to 8 KiB, at which the system's loader starts `program`
// (it gives up with status 127 below): from there on, whatever runs out,
// the program's own code has to report it.
long LowestLimitThatLoads(const TempDir& dir, const std::string& program) {
  const auto loads = [&](long kib) {
    return Limited(dir, kib, program + " --version").status != 127;
  };
  long limit = 1024;
  while (limit < 256L * 1024 && !loads(limit)) limit += 256;
  for (long below = limit - 256; below < limit; below += 8) {
    if (below >= 1024 && loads(below)) return below;
  }
  return limit;
}

bool HasTemporaryFile(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().filename().string().starts_with(".velmor-")) return true;
  }
  return false;
}

// What one mode of a sweep found: the limits that gave a report, and
// whether the sweep reached limits where the program runs freely.
struct Sweep {
  int reports = 0;
  int free_runs = 0;
};

// One mode swept in 8 KiB steps from where the loader starts the program to
// where it runs freely, each run checked as it ends.
Sweep SweepMode(const std::string& program, const std::string& arguments, const std::string& input,
                long start) {
  TempDir dir;
  std::filesystem::copy_file(std::string(VELMOR_SOURCE_DIR) + "/examples/team.txt",
                             dir / "team.txt");
  const RunResult encoded =
      RunProgram(testing::VelmorPath(), {"/N"}, "team.txt\nteam.enc\nn", dir.Path().string());
  EXPECT_EQ(encoded.status, 0);
  const bool velmor = program == testing::VelmorPath();
  Sweep sweep;
  for (long limit = start; sweep.free_runs < 8 && limit < 512L * 1024; limit += 8) {
    std::filesystem::remove(dir / "out.txt");
    std::filesystem::remove(dir / "out.enc");
    const RunResult run = Limited(dir, limit, program + arguments, input);
    const std::string where = program + arguments + " at " + std::to_string(limit) + " KiB";
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << where << run.err;
    EXPECT_TRUE(run.status == 0 || run.status == 1)
        << where << ": status " << run.status << run.out << run.err;
    EXPECT_FALSE(HasTemporaryFile(dir)) << where;
    if (run.status != 1) {
      ++sweep.free_runs;
      continue;
    }
    sweep.free_runs = 0;
    ++sweep.reports;
    if (velmor) {
      EXPECT_NE(run.out.find("\r\nOut of memory in line"), std::string::npos) << where << run.out;
      EXPECT_TRUE(run.err.ends_with("out of memory\n")) << where << run.err;
      // Whatever was encoded ends on a whole line.
      const std::string written = testing::ReadFile(dir / "out.enc");
      EXPECT_TRUE(written.empty() || written.ends_with("0001\r\n")) << where;
    } else {
      EXPECT_EQ(run.err, "velmor-decode: Out of memory\n") << where;
      EXPECT_FALSE(std::filesystem::exists(dir / "out.txt")) << where;
    }
  }
  return sweep;
}

TEST(Memory, RunningOutIsAReportAtEveryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
  TempDir dir;
  const long velmor_start = LowestLimitThatLoads(dir, testing::VelmorPath());
  const long decode_start = LowestLimitThatLoads(dir, testing::DecodePath());
  struct Mode {
    std::string program;
    std::string arguments;
    std::string input;
    long start;
  };
  const Mode modes[] = {
      {testing::VelmorPath(), "", "team.txt\nout.enc\nn", velmor_start},
      {testing::VelmorPath(), " /N", "team.txt\nout.enc\nn", velmor_start},
      {testing::DecodePath(), " team.enc", "", decode_start},
      {testing::DecodePath(), " -o out.txt team.enc", "", decode_start},
      {testing::DecodePath(), " --check team.enc", "", decode_start},
  };
  // The five sweeps at once, each in a folder of its own, to keep the test short.
  std::vector<std::future<Sweep>> sweeps;
  for (const Mode& mode : modes) {
    sweeps.push_back(std::async(std::launch::async, SweepMode, mode.program, mode.arguments,
                                mode.input, mode.start));
  }
  for (std::size_t index = 0; index < sweeps.size(); ++index) {
    const Sweep sweep = sweeps[index].get();
    const std::string command = modes[index].program + modes[index].arguments;
    EXPECT_GT(sweep.reports, 0) << command << ": no limit made it run out";
    EXPECT_EQ(sweep.free_runs, 8) << command;
  }
}

TEST(Memory, TheRoundCheckDoesNotGrowWithTheSheet) {
  TempDir dir;
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory would be measured, and 600 MB takes minutes";
#endif
  // 30 MB of empty lines in a file, and 600 MB of them through a pipe.
  {
    std::string empty_lines;
    for (int line = 0; line < 5'000'000; ++line) empty_lines += "0001\r\n";
    WriteFile(dir / "empty.enc", empty_lines);
  }
  // The program starts as a copy of this process, whose size counts too.
  const std::string decode = testing::DecodePath();
  const std::string summary =
      ": 5 errors: Numero -portieri- invalido; Numero -difensori- invalido; Numero "
      "-centrocampisti- invalido; Numero -attaccanti- invalido; Non ci sono 11 giocatori: key not "
      "checked\r\n"
      "1 sheet: 0 ok, 1 with errors, 0 refused, 0 not decoded\r\n";
  struct Case {
    std::string command;
    std::string last_line;
  };
  const Case cases[] = {
      {"exec " + decode + " --check empty.enc", "empty.enc" + summary},
      {"yes 0001 | head -c 600000000 | " + decode + " --check -", "-" + summary},
  };
  for (const Case& c : cases) {
    const RunResult run = RunProgram("/bin/sh", {"-c", c.command}, {}, dir.Path().string());
    EXPECT_EQ(run.status, 3) << c.command;
    EXPECT_TRUE(run.out.ends_with(c.last_line)) << c.command;
    EXPECT_LT(run.peak_kib, 24 * 1024) << c.command;
  }
}

}  // namespace
}  // namespace velmor
