/*
 * Checks that each built-in code table holds every byte value once and is well mixed, and that a
 * spoiled table is reported by number and value.
 */
#include "encoder/code_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

namespace velmor {
namespace {

TEST(CodeTables, BuiltInTablesArePermutationsAndScrambled) {
  const CodeTables tables = BuiltInTables();
  EXPECT_EQ(PermutationFault(tables), std::nullopt);
  for (std::size_t number = 0; number < kCodeTableCount; ++number) {
    int fixed_points = 0;
    std::set<int> shifts;
    for (std::size_t position = 0; position < kCodeTableSize; ++position) {
      fixed_points += tables[number][position] == position;
      // A plain shift would leave a single difference in the set. Adding 256 keeps the result from
      // going negative: value 3 at position 10 gives 249.
      shifts.insert((tables[number][position] - static_cast<int>(position) + 256) % 256);
    }
    EXPECT_LT(fixed_points, 8) << "table " << number + 1;
    EXPECT_GT(shifts.size(), 100u) << "table " << number + 1 << " is close to a shift";
  }
  EXPECT_NE(tables[0], tables[1]);
}

TEST(CodeTables, PermutationFaultNamesTableAndValue) {
  CodeTables tables = BuiltInTables();
  // Copying a neighbour makes a duplicate; index 2 is reported as table 3.
  tables[2][0] = tables[2][1];
  EXPECT_EQ(PermutationFault(tables), "table 3 holds " + std::to_string(tables[2][1]) + " twice");
}

}  // namespace
}  // namespace velmor
