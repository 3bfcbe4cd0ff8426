/*
 * Checks the text form of the code tables in both directions, and the making of shuffled ones.
 * FormatTableFile and ParseTableFile must undo each other, and the parser must also take loosely
 * laid out files and name the first thing wrong in bad ones. ShuffledTables gets its random bytes
 * from a function passed in, so the tests can feed it fixed bytes or a failure.
 */
#include "encoder/table_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velmor {
namespace {

TEST(TableFile, FormattedTablesReadBackWithEitherLineEnd) {
  const CodeTables tables = ShuffledTables([](std::span<unsigned char> into) {
                              for (std::size_t at = 0; at < into.size(); ++at)
                                into[at] = static_cast<unsigned char>(at * 7);
                              return true;
                            }).value();
  for (const std::string_view line_end : {"\n", "\r\n"}) {
    const std::string text = FormatTableFile(tables, line_end);
    // 3 line ends for the file and 18 for each of the five tables, 93 in all; with "\r\n" the
    // carriage returns must match that number.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 5 * (2 + 16)) << line_end.size();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), line_end.size() == 2 ? 3 + 5 * 18 : 0);
    const TableFileResult read = ParseTableFile(text);
    EXPECT_EQ(read.fault, std::nullopt) << line_end.size();
    EXPECT_EQ(read.tables, tables) << line_end.size();
  }
}

TEST(TableFile, SeparatorsAndComments) {
  std::string text = "# a key\r\n";
  for (int table = 0; table < 5; ++table) {
    for (int value = 255; value >= 0; --value) {
      // 255 is followed by a comma and tab, 254 by a comment, 253 by a line end, and so on.
      // Nothing marks where a table ends, so the parser must cut by count alone, 256 numbers each.
      text += std::to_string(value) + (value % 3 == 0   ? ",\t"
                                       : value % 3 == 1 ? "\r\n"
                                                        : "  # x\n");
    }
  }
  const TableFileResult read = ParseTableFile(text);
  ASSERT_EQ(read.fault, std::nullopt);
  EXPECT_EQ(read.tables[4][0], 255);
  EXPECT_EQ(read.tables[4][255], 0);
}

TEST(TableFile, Faults) {
  const std::string valid = FormatTableFile(BuiltInTables());
  std::string duplicate = FormatTableFile(BuiltInTables());
  CodeTables twice = BuiltInTables();
  // The value at position 6 now stands at 5 too, so another one is missing. The message counts
  // tables from 1, so index 2 is "table 3".
  twice[2][5] = twice[2][6];
  struct Case {
    std::string text;
    std::string fault;
  };
  const Case cases[] = {
      {"", "holds 0 numbers, not 1280"},
      {"1 2 3", "holds 3 numbers, not 1280"},
      {valid + " 7", "holds more than 1280 numbers"},
      {"1\n2\n256\n", "line 3: \"256\" is not a number from 0 to 255"},
      {"1 -1", "line 1: \"-1\" is not a number from 0 to 255"},
      {"1 x7", "line 1: \"x7\" is not a number from 0 to 255"},
      {"1 +7", "line 1: \"+7\" is not a number from 0 to 255"},
      {FormatTableFile(twice), "table 3 holds " + std::to_string(twice[2][6]) + " twice"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseTableFile(c.text).fault, c.fault) << c.text.substr(0, 20);
}

TEST(TableFile, ShuffledTablesAreIndependentPermutations) {
  // Static, so it runs on from call to call and later requests do not get the first one's bytes
  // again.
  static unsigned counter = 0;
  const auto counting = [](std::span<unsigned char> into) {
    for (unsigned char& byte : into) byte = static_cast<unsigned char>((counter++ * 151u) >> 3);
    return true;
  };
  const std::optional<CodeTables> tables = ShuffledTables(counting);
  ASSERT_TRUE(tables);
  EXPECT_EQ(PermutationFault(*tables), std::nullopt);
  EXPECT_NE((*tables)[0], (*tables)[1]);
  // When the source of bytes fails there must be no tables at all, not unshuffled ones.
  EXPECT_FALSE(ShuffledTables([](std::span<unsigned char>) { return false; }));
}

}  // namespace
}  // namespace velmor
