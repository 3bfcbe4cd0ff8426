// velmor-decode's command words: read strictly, refused before anything is read.
#include <gtest/gtest.h>

#include <filesystem>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "encoder/random.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// Ends each usage error that the first test expects, newline included, because standard error is
// compared whole: for "-x" it must read "velmor-decode: cannot use '-x' here; try 'velmor-decode
// --help'" and nothing more.
constexpr std::string_view kTryHelp = "; try 'velmor-decode --help'\n";

// The names in `dir`, so that a refused run is seen to have made nothing.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no set order, so two listings of an unchanged folder
  // could differ without this sort.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CommandWords, EachLooseWordIsAUsageErrorNamingItsOption) {
  TempDir dir;
  RandomGenerator random(3);
  std::string encoded;
  AppendEncodedLine(encoded, "ROSSI,P,6", BuiltInTables(), random);
  // The input is there both as a file and on standard input, so a run that wrongly accepted its
  // words would have something to decode and would show it in its output or in the folder.
  WriteFile(dir / "x.enc", encoded);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // before the hint to --help
  };
  // A word that starts with a dash is never taken as an option's file name, so "-o -o" is a
  // missing name, while "-o a -o b" is an option given twice. In the last case x.enc is already
  // the input, so the second "--", by then a plain word, is one too many.
  const Case cases[] = {
      {{"-o", "-o", "x.enc"}, "-o: needs a file name, not '-o'"},
      {{"-o", "--check", "x.enc"}, "-o: needs a file name, not '--check'"},
      {{"--tables", "--tables"}, "--tables: needs a file name, not '--tables'"},
      {{"--new-tables", "-k.tab"}, "--new-tables: needs a file name, not '-k.tab'"},
      {{"x.enc", "-o"}, "-o: needs a file name after it"},
      {{"-o", "", "x.enc"}, "-o: no file name was given"},
      {{"--tables", "", "x.enc"}, "--tables: no file name was given"},
      {{"--new-tables", ""}, "--new-tables: no file name was given"},
      {{"-o", "a", "-o", "b", "x.enc"}, "-o: given twice"},
      {{"--tables", "t", "--tables", "t", "x.enc"}, "--tables: given twice"},
      {{"--check", "--check", "x.enc"}, "--check: given twice"},
      {{"--help", "--help"}, "--help: given twice"},
      {{""}, "an empty file name was given"},
      {{"-o", "out", "x.enc", ""}, "an empty file name was given"},
      {{"--check", ""}, "an empty file name was given"},
      {{"--check", "x.enc", "", "x.enc"}, "an empty file name was given"},
      {{"--", ""}, "an empty file name was given"},
      {{"-x"}, "cannot use '-x' here"},
      {{"x.enc", "--", "--", "-o"}, "cannot use '--' here"},
  };
  // Listed once x.enc is there, so an equal listing after a run shows that no "a", "b", "t" or
  // "out" was made.
  const std::vector<std::string> before = Names(dir);
  for (const Case& c : cases) {
    const RunResult run =
        RunProgram(testing::DecodePath(), c.arguments, encoded, dir.Path().string());
    EXPECT_EQ(run.status, 2) << c.error;
    EXPECT_EQ(run.err, "velmor-decode: " + c.error + std::string(kTryHelp));
    EXPECT_EQ(run.out, "") << c.error;
    EXPECT_EQ(Names(dir), before) << c.error;
  }
}

TEST(CommandWords, TwoDashesEndTheOptions) {
  TempDir dir;
  RandomGenerator random(5);
  std::string encoded;
  AppendEncodedLine(encoded, "ROSSI,P,6", BuiltInTables(), random);
  // With this name the file would be read as an option unless "--" comes before it.
  WriteFile(dir / "-x.enc", encoded);
  const std::string folder = dir.Path().string();
  const RunResult plain = RunProgram(testing::DecodePath(), {"--", "-x.enc"}, {}, folder);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "ROSSI,P,6\r\n");
  // "./-o" does not start with a dash, so it passes as a file name where "-o" is refused, yet it
  // leads to the file "-o" in the same folder.
  const RunResult out =
      RunProgram(testing::DecodePath(), {"-o", "./-o", "--", "-x.enc"}, {}, folder);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(ReadFile(dir / "-o"), "ROSSI,P,6\r\n");
  // "-" after them is still standard input, and "--" is read once.
  const RunResult input = RunProgram(testing::DecodePath(), {"--", "-"}, encoded, folder);
  EXPECT_EQ(input.out, "ROSSI,P,6\r\n");
  // The second "--" is looked up as a file and is missing, while -x.enc is found; with --check
  // these reports come on standard output.
  const RunResult check =
      RunProgram(testing::DecodePath(), {"--check", "--", "-x.enc", "--"}, {}, folder);
  EXPECT_EQ(check.out.find("-x.enc: File not found"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("velmor-decode: --: File not found"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace velmor
