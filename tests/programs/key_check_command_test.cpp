// velmor-decode --key-check: the value that tells two keys apart, from the
// command line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "decoder/key_check.h"
#include "encoder/code_tables.h"
#include "encoder/table_file.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Runs velmor-decode as a child process in a temporary folder and compares what it prints with the
// value KeyCheckText gives inside the test. Three table files stand for the same key, another key
// and an unusable one, and the last runs cover arguments that are refused.
TEST(KeyCheckCommand, PrintsOneValuePerKey) {
  TempDir dir;
  CodeTables other = BuiltInTables();
  // The swap keeps the same numbers in the table and the same count, so only their order can
  // change the value.
  std::swap(other[3][10], other[3][200]);
  // The extra "#" line makes the file's bytes differ while its tables stay the same: the value has
  // to come from the tables.
  WriteFile(dir / "built-in.tab",
            "# the tables every copy has\n" + FormatTableFile(BuiltInTables()));
  WriteFile(dir / "league.tab", FormatTableFile(other));
  WriteFile(dir / "broken.tab", "1 2 3\n");
  const auto decode = [&](const std::vector<std::string>& arguments) {
    return testing::RunProgram(testing::DecodePath(), arguments, "", dir.Path().string());
  };
  const testing::RunResult built_in = decode({"--key-check"});
  EXPECT_EQ(built_in.out, KeyCheckText(BuiltInTables()) + "\n");
  EXPECT_EQ(built_in.status, 0);
  EXPECT_EQ(decode({"--key-check", "built-in.tab"}).out, built_in.out);
  const testing::RunResult league = decode({"--key-check", "league.tab"});
  EXPECT_EQ(league.out, KeyCheckText(other) + "\n");
  EXPECT_NE(league.out, built_in.out);
  const testing::RunResult broken = decode({"--key-check", "broken.tab"});
  EXPECT_EQ(broken.err, "velmor-decode: broken.tab: holds 3 numbers, not 1280\n");
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out, "");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--key-check", "league.tab", "built-in.tab"},
        std::vector<std::string>{"--key-check", "--tables", "league.tab"},
        std::vector<std::string>{"--key-check", "--check", "x.enc"}}) {
    // x.enc is never created, yet the complaint is about the arguments. Status 2 marks wrong
    // usage, against 1 for a bad table file.
    const testing::RunResult refused = decode(arguments);
    EXPECT_EQ(refused.err,
              "velmor-decode: --key-check takes at most one table file and no other arguments\n")
        << arguments[1];
    EXPECT_EQ(refused.status, 2);
  }
}

}  // namespace
}  // namespace velmor
