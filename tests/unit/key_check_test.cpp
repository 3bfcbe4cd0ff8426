// The key check value: one per set of tables, whatever the file looks like.
#include "decoder/key_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <span>
#include <utility>

#include "encoder/table_file.h"

namespace velmor {
namespace {

// The same tables as a table file laid out another way: one number a line,
// commas, comments and blank lines.
std::string OtherLayout(const CodeTables& tables) {
  std::string text = "# the league's key\r\n\r\n";
  for (const CodeTable& table : tables) {
    text += "# next table\n";
    for (std::size_t at = 0; at < table.size(); ++at) {
      // Positions 0 and 1 share a line, as in "12,\t34   # x\r\n": an even position ends in a
      // comma and a tab, an odd one in a comment and CR LF.
      text += std::to_string(table[at]) + (at % 2 == 0 ? ",\t" : "   # x\r\n");
    }
  }
  return text;
}

TEST(KeyCheck, LayoutDoesNotCount) {
  // Static, so that the lambda can use the counter without a capture and goes on counting if it is
  // called again. The bytes follow from the counter alone, starting 0, 18, 37, 56, so a run can be
  // repeated.
  static unsigned counter = 0;
  const std::optional<CodeTables> shuffled = ShuffledTables([](std::span<unsigned char> into) {
    for (unsigned char& byte : into) byte = static_cast<unsigned char>((counter++ * 151u) >> 3);
    return true;
  });
  ASSERT_TRUE(shuffled);
  const CodeTables tables = *shuffled;
  for (const CodeTables& key : {BuiltInTables(), tables}) {
    const TableFileResult plain = ParseTableFile(FormatTableFile(key));
    const TableFileResult other = ParseTableFile(OtherLayout(key));
    ASSERT_EQ(plain.fault, std::nullopt);
    ASSERT_EQ(other.fault, std::nullopt);
    EXPECT_EQ(KeyCheckText(plain.tables), KeyCheckText(other.tables));
    EXPECT_EQ(KeyCheckText(plain.tables), KeyCheckText(key));
  }
  // Two different keys must give different texts, or the equalities above would also hold for a
  // check that ignores the tables.
  EXPECT_NE(KeyCheckText(tables), KeyCheckText(BuiltInTables()));
}

TEST(KeyCheck, EveryOtherKeyNearbyDiffers) {
  // Two positions swapped in any table, or two tables swapped, is another key.
  const CodeTables built_in = BuiltInTables();
  // The unchanged key is in the set from the start, so a swap that leaves the value as it was is
  // noticed too; hence keys starts at 1.
  std::set<std::uint64_t> values{KeyCheckValue(built_in)};
  std::size_t keys = 1;
  for (std::size_t table = 0; table < kCodeTableCount; ++table) {
    for (std::size_t at = 0; at + 1 < kCodeTableSize; at += 5) {
      CodeTables swapped = built_in;
      std::swap(swapped[table][at], swapped[table][at + 1]);
      values.insert(KeyCheckValue(swapped));
      ++keys;
    }
    CodeTables reordered = built_in;
    // The last table is swapped with the first. This needs three tables or more: with two, both
    // rounds would build the same key and the count below would be too high.
    std::swap(reordered[table], reordered[(table + 1) % kCodeTableCount]);
    values.insert(KeyCheckValue(reordered));
    ++keys;
  }
  // A set keeps equal values once, so a single collision makes it smaller than the number of keys
  // tried.
  EXPECT_EQ(values.size(), keys);
}

TEST(KeyCheck, TextIsTheValueInFourGroups) {
  const CodeTables tables = BuiltInTables();
  const std::string text = KeyCheckText(tables);
  ASSERT_EQ(text.size(), 19u) << text;
  std::string digits;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Dashes stand at 4, 9 and 14: four groups of four digits and three dashes make the 19
    // characters, and 16 hex digits hold 64 bits.
    if (at % 5 == 4) {
      EXPECT_EQ(text[at], '-') << text;
    } else {
      EXPECT_NE(std::string_view("0123456789ABCDEF").find(text[at]), std::string_view::npos);
      digits += text[at];
    }
  }
  EXPECT_EQ(std::stoull(digits, nullptr, 16), KeyCheckValue(tables));
}

}  // namespace
}  // namespace velmor
