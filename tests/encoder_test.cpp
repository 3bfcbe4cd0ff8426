/*
 * Checks the encoder's output format, its table draws and the code tables it relies on. The
 * fixture keeps one set of tables and one seeded generator, and each Encode call advances that
 * generator, so the order of calls decides the groups. Several tests copy or reseed the generator
 * to predict or repeat the draws. Others split the output into lines and groups, or decode it and
 * compare with the input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "tests/support.h"

namespace velmor {
namespace {

class Encoder : public ::testing::Test {
 protected:
  // Repeated calls within a test continue the same random sequence, so equal lines need not give
  // equal groups. GoogleTest builds a new fixture for each test, which restarts it from the seed.
  std::string Encode(std::string_view line) {
    std::string out;
    AppendEncodedLine(out, line, tables_, random_);
    return out;
  }

  const CodeTables tables_ = BuiltInTables();
  RandomGenerator random_{12345};
};

// The output lines of an encoded text, without their CR LF.
std::vector<std::string> OutputLines(const std::string& encoded) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = encoded.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(encoded.substr(start, end - start));
  }
  // After the loop, start lies just past the last CR LF, so any leftover text makes it differ from
  // the size. EXPECT is used because ASSERT cannot return from a function with a result.
  EXPECT_EQ(start, encoded.size()) << "encoded text must end with CR LF";
  return lines;
}

TEST(CodeTables, BuiltInTablesArePermutationsAndScrambled) {
  const CodeTables tables = BuiltInTables();
  EXPECT_EQ(PermutationFault(tables), std::nullopt);
  for (std::size_t number = 0; number < kCodeTableCount; ++number) {
    int fixed_points = 0;
    std::set<int> shifts;
    for (std::size_t position = 0; position < kCodeTableSize; ++position) {
      fixed_points += tables[number][position] == position;
      // Adding 256 keeps the remainder non-negative: value 3 at position 10 gives 249. A table
      // that merely shifts its positions would leave a single entry in this set.
      shifts.insert((tables[number][position] - static_cast<int>(position) + 256) % 256);
    }
    EXPECT_LT(fixed_points, 8) << "table " << number + 1;
    EXPECT_GT(shifts.size(), 100u) << "table " << number + 1 << " is close to a shift";
  }
  EXPECT_NE(tables[0], tables[1]);
}

TEST(CodeTables, PermutationFaultNamesTableAndValue) {
  CodeTables tables = BuiltInTables();
  tables[2][0] = tables[2][1];
  EXPECT_EQ(PermutationFault(tables), "table 3 holds " + std::to_string(tables[2][1]) + " twice");
}

TEST_F(Encoder, EmptyLineIsOneEndOfLineGroup) {
  EXPECT_EQ(Encode(""), "0001\r\n");
}

TEST_F(Encoder, FifteenAndSixteenCharacters) {
  const auto fifteen = OutputLines(Encode(std::string(15, 'a')));
  ASSERT_EQ(fifteen.size(), 2u);
  // Fifteen groups of four digits fill 60 columns, which pushes 0001 onto a line of its own. A
  // sixteenth character shares that second line with it, making 8 digits.
  EXPECT_EQ(fifteen[0].size(), 60u);
  EXPECT_EQ(fifteen[1], "0001");
  const auto sixteen = OutputLines(Encode(std::string(16, 'a')));
  ASSERT_EQ(sixteen.size(), 2u);
  EXPECT_EQ(sixteen[0].size(), 60u);
  EXPECT_EQ(sixteen[1].size(), 8u);
  EXPECT_EQ(sixteen[1].substr(4), "0001");
}

TEST_F(Encoder, EveryByteValueDecodesBack) {
  std::string line;
  // The counter is an int because an unsigned char would wrap before reaching 256. CR, LF and NUL
  // are therefore encoded as data here, not as line ends.
  for (int byte = 0; byte < 256; ++byte) line += static_cast<char>(byte);
  const std::string encoded = Encode(line);
  EXPECT_EQ(testing::DecodeWithBuiltInTables(encoded), std::vector<std::string>{line});
  for (const std::string& output_line : OutputLines(encoded)) {
    EXPECT_LE(output_line.size(), 60u);
    for (std::size_t at = 0; at + 4 <= output_line.size(); at += 4) {
      const int group = std::stoi(output_line.substr(at, 4));
      if (group == 1) continue;  // only the end-of-line group reads 0001
      EXPECT_GE(group, 1001);
      EXPECT_LE(group, 5256);
      // The range checks alone would let 1257 through; the last three digits must also stay within
      // 256 positions.
      EXPECT_LE(group % 1000, 256);
    }
  }
}

TEST_F(Encoder, RepeatedCharacterUsesManyTables) {
  const std::string encoded = Encode(std::string(200, '\xff'));
  std::set<char> tables_used;
  for (const std::string& line : OutputLines(encoded)) {
    for (std::size_t at = 0; at + 4 <= line.size(); at += 4) {
      // The first digit is the table number. The end group is skipped because its 0 would count as
      // a sixth table.
      if (line.substr(at, 4) != "0001") tables_used.insert(line[at]);
    }
  }
  EXPECT_EQ(tables_used.size(), 5u);
  EXPECT_EQ(testing::DecodeWithBuiltInTables(encoded),
            std::vector<std::string>{std::string(200, '\xff')});
}

TEST_F(Encoder, GroupIsTheDrawnTableThenThePositionOfTheByte) {
  const std::string line = "AAAAAAAAAA\xff";
  // The copy must be taken before Encode advances random_, so that both make the same draws, one
  // per byte in order.
  RandomGenerator replay = random_;
  std::string expected;
  for (const char byte : line) {
    const int table = DrawTable(replay);
    const auto& entries = tables_[static_cast<std::size_t>(table - 1)];
    // Positions count from 1, hence the added 1. The cast matters where char is signed: there 0xFF
    // would be -1 and never match the entry 255.
    const auto position =
        std::find(entries.begin(), entries.end(), static_cast<std::uint8_t>(byte)) -
        entries.begin() + 1;
    char group[8];
    (void)std::snprintf(group, sizeof group, "%d%03d", table, static_cast<int>(position));
    expected += group;
  }
  EXPECT_EQ(Encode(line), expected + "0001\r\n");
}

TEST_F(Encoder, SameSeedSameGroups) {
  random_ = RandomGenerator(7);
  const std::string first = Encode("ALFA,D,7");
  // Reseeding is needed because the first Encode has already moved the generator on.
  random_ = RandomGenerator(7);
  EXPECT_EQ(Encode("ALFA,D,7"), first);
  random_ = RandomGenerator(8);
  EXPECT_NE(Encode("ALFA,D,7"), first);
}

TEST(DrawTable, EveryTableAboutEquallyOften) {
  RandomGenerator random(1);
  // Slot 0 catches a draw below the valid range, and at() throws for one above 5.
  std::array<int, kCodeTableCount + 1> seen{};
  for (int draw = 0; draw < 50000; ++draw) ++seen.at(static_cast<std::size_t>(DrawTable(random)));
  EXPECT_EQ(seen[0], 0);
  for (std::size_t table = 1; table <= kCodeTableCount; ++table) {
    // Chance alone spreads each count by about 89 around 10000, so 500 leaves ample room.
    EXPECT_NEAR(seen[table], 10000, 500) << table;
  }
}

TEST(DrawTable, LowHalfThenHighHalfCarriedToTheNextLine) {
  RandomGenerator random(31);
  RandomGenerator replay = random;
  std::vector<int> expected;
  for (int word = 0; word < 2; ++word) {
    const std::uint64_t bits = replay.Next();
    for (const std::uint64_t half : {bits & 0xFFFFFFFFu, bits >> 32}) {
      // Multiplying a 32-bit half by 5 and keeping the top bits scales it to 0 to 4: 0x80000000
      // gives 2, hence table 3. The 64-bit product cannot overflow.
      expected.push_back(static_cast<int>((half * 5) >> 32) + 1);
    }
  }
  const CodeTables tables = BuiltInTables();
  std::vector<int> drawn;
  // Four bytes use up the four halves of two words. "abc" ends after the low half of the second
  // word, so "d" must receive its high half, and the end group between them must draw nothing.
  for (const std::string_view line : {"abc", "d"}) {
    std::string encoded;
    AppendEncodedLine(encoded, line, tables, random);
    for (std::size_t at = 0; at < line.size(); ++at) drawn.push_back(encoded[4 * at] - '0');
  }
  EXPECT_EQ(drawn, expected);
}

TEST(DecodeGroup, OnlyTablesOneToFiveAndPositionsOneTo256) {
  const CodeTables tables = BuiltInTables();
  EXPECT_EQ(DecodeGroup(1001, tables), tables[0][0]);
  EXPECT_EQ(DecodeGroup(5256, tables), tables[4][255]);
  // These are, in order, the end group, position 0, position 257, table 6, table 0 and position
  // 999.
  for (const int bad : {1, 1000, 1257, 6001, 999, 5999}) {
    EXPECT_EQ(DecodeGroup(bad, tables), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace velmor
