// The habits of each system the programs keep, tested end to end through the
// real binaries on Linux and, by tests/windows/run.sh, through the Windows
// ones under Wine with the same expectations where the systems agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace velmor {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

RunResult Decode(const TempDir& dir, const std::vector<std::string>& arguments,
                 std::string_view input = {}) {
  return RunProgram(testing::DecodePath(), arguments, input, dir.Path().string());
}

// A new key is a text file as the system's editors write one: CR LF line
// ends on Windows, LF alone elsewhere; it reads the sheets it encoded.
TEST(Habits, NewTablesEndLinesAsTheSystemDoes) {
  TempDir dir;
  ASSERT_EQ(Decode(dir, {"--new-tables", "league.tab"}).status, 0);
  const std::string key = ReadFile(dir / "league.tab");
  const std::string line_end = testing::TestingWindowsBuild() ? "\r\n" : "\n";
  std::size_t lines = 0;
  for (std::size_t start = 0; start < key.size(); ++lines) {
    const std::size_t end = key.find(line_end, start);
    ASSERT_NE(end, std::string::npos) << "the last line has no line end";
    EXPECT_EQ(key.substr(start, end - start).find_first_of("\r\n"), std::string::npos) << lines;
    start = end + line_end.size();
  }
  EXPECT_EQ(lines, 3u + 5 * 18);
  const std::string sheet = "ROSSI,P,6\r\nBIANCHI,L,5\r\n";
  WriteFile(dir / "sheet", sheet);
  const RunResult encoded = RunProgram(testing::VelmorPath(), {"/N"}, "sheet\nencoded\nn",
                                       dir.Path().string(), {"VELMOR_TABLES=league.tab"});
  ASSERT_EQ(encoded.status, 0) << encoded.out << encoded.err;
  EXPECT_EQ(Decode(dir, {"--tables", "league.tab", "encoded"}).out, sheet);
  EXPECT_NE(Decode(dir, {"encoded"}).out, sheet) << "the built-in tables read it too";
}

// The terminal as the output is refused, and the reason calls it by the
// name the user knows it by, whichever name reached it. The Windows programs
// run here without a console, as a program started detached does.
TEST(Habits, TheTerminalAsTheOutputIsCalledByItsName) {
  TempDir dir;
  WriteFile(dir / "team.txt", "ROSSI,P,6\r\n");
  const bool windows = testing::TestingWindowsBuild();
  const std::vector<std::string> names =
      windows ? std::vector<std::string>{"CON", "conout$", "\\\\.\\CONIN$"}
              : std::vector<std::string>{"/dev/tty"};
  const std::string reason = windows ? "the console, and the program was started without one"
                                     : "the terminal, which the program itself holds open";
  for (const std::string& name : names) {
    const RunResult run =
        RunProgram(testing::VelmorPath(), {"/N"}, "team.txt\n" + name + "\n", dir.Path().string());
    EXPECT_EQ(run.status, 1) << name;
    std::string words = "velmor: cannot write " + name;
    words += ": it is ";
    words += reason;
    words += "\n";
    EXPECT_EQ(run.err, words) << name;
  }
}

// velmor-decode takes help by each word users try for it, as velmor does.
TEST(Habits, DecodeHelpByEveryUsualWord) {
  TempDir dir;
  const RunResult help = Decode(dir, {"--help"});
  ASSERT_EQ(help.status, 0);
  ASSERT_TRUE(help.out.starts_with("Usage: velmor-decode")) << help.out;
  for (const std::string word : {"/?", "-h", "-?", "-H", "--HELP"}) {
    const RunResult run = Decode(dir, {word});
    EXPECT_EQ(run.status, 0) << word << ": " << run.err;
    EXPECT_EQ(run.out, help.out) << word;
    EXPECT_EQ(run.err, "") << word;
  }
}

}  // namespace
}  // namespace velmor
