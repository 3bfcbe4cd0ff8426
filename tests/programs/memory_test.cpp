// Both programs under a sweep of address-space limits, from where they can
// just start to where they run freely: running out of memory is a report
// and exit status 1 at every step, never an abort.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support.h"

namespace velmor {
namespace {

using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;

// A run of `command` in `dir` with at most `kib` KiB of address space.
RunResult Limited(const TempDir& dir, long kib, const std::string& command,
                  std::string_view input = {}) {
  return RunProgram("/bin/sh", {"-c", "ulimit -v " + std::to_string(kib) + "; exec " + command},
                    input, dir.Path().string());
}

// The lowest limit, to 16 KiB, at which `program` reaches its own code: below
// it the loader or the C++ runtime gives up before the program can say a
// word, which no program can turn into a report.
long LowestLimitThatStarts(const TempDir& dir, const std::string& program) {
  const auto starts = [&](long kib) {
    return Limited(dir, kib, program + " --version").status == 0;
  };
  long limit = 1024;
  while (limit < 256L * 1024 && !starts(limit)) limit += 256;
  for (long below = limit - 256; below < limit; below += 16) {
    if (below >= 1024 && starts(below)) return below;
  }
  return limit;
}

bool HasTemporaryFile(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().filename().string().starts_with(".velmor-")) return true;
  }
  return false;
}

TEST(Memory, RunningOutIsAReportAtEveryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
  TempDir dir;
  std::filesystem::copy_file(std::string(VELMOR_SOURCE_DIR) + "/examples/team.txt",
                             dir / "team.txt");
  ASSERT_EQ(RunProgram(testing::VelmorPath(), {"/N"}, "team.txt\nteam.enc\nn", dir.Path().string())
                .status,
            0);
  struct Case {
    std::string program;
    std::string arguments;
    std::string input;
    int success;
  };
  const Case cases[] = {
      {testing::VelmorPath(), "", "team.txt\nout.enc\nn", 0},
      {testing::DecodePath(), " -o out.txt team.enc", "", 0},
      {testing::DecodePath(), " --check team.enc", "", 0},
  };
  for (const Case& c : cases) {
    const std::string command = c.program + c.arguments;
    long limit = LowestLimitThatStarts(dir, c.program);
    int reports = 0;
    int free_runs = 0;
    // Steps smaller than a page of the heap's growth, until it runs freely.
    for (; free_runs < 8 && limit < 512L * 1024; limit += 16) {
      std::filesystem::remove(dir / "out.txt");
      std::filesystem::remove(dir / "out.enc");
      const RunResult run = Limited(dir, limit, command, c.input);
      const std::string where = command + " at " + std::to_string(limit) + " KiB";
      EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << where << run.err;
      ASSERT_TRUE(run.status == c.success || run.status == 1)
          << where << ": status " << run.status << run.out << run.err;
      EXPECT_FALSE(HasTemporaryFile(dir)) << where;
      if (run.status == c.success) {
        ++free_runs;
        continue;
      }
      free_runs = 0;
      ++reports;
      if (c.program == testing::VelmorPath()) {
        EXPECT_NE(run.out.find("Out of memory in line"), std::string::npos) << where << run.out;
        // Whatever was encoded ends on a whole line.
        const std::string encoded = testing::ReadFile(dir / "out.enc");
        EXPECT_TRUE(encoded.empty() || encoded.ends_with("0001\r\n")) << where;
      } else {
        EXPECT_EQ(run.err, "velmor-decode: Out of memory\n") << where;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.txt")) << where;
      }
    }
    EXPECT_GT(reports, 0) << command << ": no limit made it run out";
    EXPECT_EQ(free_runs, 8) << command;
  }
}

}  // namespace
}  // namespace velmor
