/*
 * Checks the encoded form of a line: one four-digit group for each byte, a closing 0001, and
 * output lines of at most 60 digits. A group is a table digit, drawn at random, followed by the
 * three-digit position of the byte in that table. The tests work by decoding the groups again, or
 * by comparing the table digits of two encodings made from equal generators. The generator moves
 * on with each byte encoded, so a test that needs the same draws copies or reseeds it first.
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
  // Each call goes on with the draws where the last one stopped, so encoding the same line twice
  // need not give the same groups.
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
  // Whatever follows the last CR LF is not in the list, so it would go unnoticed without this
  // check.
  EXPECT_EQ(start, encoded.size()) << "encoded text must end with CR LF";
  return lines;
}

TEST_F(Encoder, EmptyLineIsOneEndOfLineGroup) {
  EXPECT_EQ(Encode(""), "0001\r\n");
}

TEST_F(Encoder, FifteenAndSixteenCharacters) {
  // Fifteen groups of four digits fill a line of 60, which pushes 0001 onto a line of its own.
  // With sixteen, the last character's group and 0001 share the second line, 8 digits in all.
  const auto fifteen = OutputLines(Encode(std::string(15, 'a')));
  ASSERT_EQ(fifteen.size(), 2u);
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
  for (int byte = 0; byte < 256; ++byte) line += static_cast<char>(byte);
  const std::string encoded = Encode(line);
  EXPECT_EQ(testing::DecodeWithBuiltInTables(encoded), std::vector<std::string>{line});
  for (const std::string& output_line : OutputLines(encoded)) {
    EXPECT_LE(output_line.size(), 60u);
    for (std::size_t at = 0; at + 4 <= output_line.size(); at += 4) {
      const int group = std::stoi(output_line.substr(at, 4));
      // std::stoi drops the leading zeros, so 0001 reads as 1.
      if (group == 1) continue;  // only the end-of-line group reads 0001
      EXPECT_GE(group, 1001);
      EXPECT_LE(group, 5256);
      // The last three digits are the position: 5256 gives 256, while 1257 would be one too far.
      EXPECT_LE(group % 1000, 256);
    }
  }
}

TEST_F(Encoder, RepeatedCharacterUsesManyTables) {
  // With one byte repeated, only the drawn table can vary the groups, and 200 draws should bring
  // up all five.
  const std::string encoded = Encode(std::string(200, '\xff'));
  std::set<char> tables_used;
  for (const std::string& line : OutputLines(encoded)) {
    for (std::size_t at = 0; at + 4 <= line.size(); at += 4) {
      if (line.substr(at, 4) != "0001") tables_used.insert(line[at]);
    }
  }
  EXPECT_EQ(tables_used.size(), 5u);
  EXPECT_EQ(testing::DecodeWithBuiltInTables(encoded),
            std::vector<std::string>{std::string(200, '\xff')});
}

TEST_F(Encoder, GroupIsTheDrawnTableThenThePositionOfTheByte) {
  const std::string line = "AAAAAAAAAA\xff";
  // The copy must be taken before Encode moves random_ on. The z line has the same length, so it
  // uses the same draws.
  RandomGenerator same_draws = random_;
  std::string other;
  AppendEncodedLine(other, std::string(line.size(), 'z'), tables_, same_draws);
  const std::string encoded = Encode(line);
  // Eleven characters give 44 digits, then 0001 and CR LF add 6. This fits one output line, so
  // group number `at` starts at 4 * at with no break between.
  ASSERT_EQ(encoded.size(), 4 * line.size() + 6);
  EXPECT_TRUE(encoded.ends_with("0001\r\n"));
  for (std::size_t at = 0; at < line.size(); ++at) {
    const std::string group = encoded.substr(4 * at, 4);
    EXPECT_EQ(DecodeGroup(std::stoi(group), tables_), static_cast<unsigned char>(line[at])) << at;
    EXPECT_EQ(group[0], other[4 * at]) << "the table is drawn whatever the byte, at " << at;
  }
}

TEST_F(Encoder, SameSeedSameGroups) {
  random_ = RandomGenerator(7);
  const std::string first = Encode("ALFA,D,7");
  // Reseeding is what makes the two results comparable; otherwise the second call would carry on
  // with later draws.
  random_ = RandomGenerator(7);
  EXPECT_EQ(Encode("ALFA,D,7"), first);
  random_ = RandomGenerator(8);
  EXPECT_NE(Encode("ALFA,D,7"), first);
}

// The table digit of each character's group in `encoded`, the encoded
// form of one line.
std::string TableDigits(const std::string& encoded) {
  std::string digits;
  for (const std::string& line : OutputLines(encoded)) {
    for (std::size_t at = 0; at + 4 <= line.size(); at += 4) {
      if (line.substr(at, 4) != "0001") digits += line[at];
    }
  }
  return digits;
}

TEST(Draws, EveryTableAboutEquallyOften) {
  RandomGenerator random(1);
  std::string encoded;
  AppendEncodedLine(encoded, std::string(50000, 'a'), BuiltInTables(), random);
  std::array<int, 10> seen{};
  // at() throws for an index outside 0 to 9, so a character that is no digit cannot be counted in
  // a wrong place.
  for (const char digit : TableDigits(encoded)) ++seen.at(static_cast<std::size_t>(digit - '0'));
  for (std::size_t digit = 0; digit < seen.size(); ++digit) {
    if (digit >= 1 && digit <= kCodeTableCount) {
      // 50000 draws over five tables average 10000 each. The seed is fixed, so the counts do not
      // change from run to run.
      EXPECT_NEAR(seen[digit], 10000, 500) << digit;
    } else {
      EXPECT_EQ(seen[digit], 0) << digit;
    }
  }
}

TEST(Draws, OneForEachCharacterCarriedToTheNextLine) {
  const CodeTables tables = BuiltInTables();
  RandomGenerator line_by_line(31);
  // Both generators start in the same state, and the five short lines hold the same eleven
  // characters as the long one. Were a draw spent on 0001 or dropped at a line's end, the digits
  // would part from "d" onwards.
  RandomGenerator at_once = line_by_line;
  std::string drawn;
  for (const std::string_view line : {"abc", "d", "e", "fghij", "k"}) {
    std::string encoded;
    AppendEncodedLine(encoded, line, tables, line_by_line);
    drawn += TableDigits(encoded);
  }
  std::string whole;
  AppendEncodedLine(whole, "abcdefghijk", tables, at_once);
  EXPECT_EQ(drawn, TableDigits(whole));
}

TEST(DecodeGroup, OnlyTablesOneToFiveAndPositionsOneTo256) {
  const CodeTables tables = BuiltInTables();
  EXPECT_EQ(DecodeGroup(1001, tables), tables[0][0]);
  EXPECT_EQ(DecodeGroup(5256, tables), tables[4][255]);
  // The bad groups are the end-of-line group, positions 0, 257 and 999, and tables 6 and 0.
  for (const int bad : {1, 1000, 1257, 6001, 999, 5999}) {
    EXPECT_EQ(DecodeGroup(bad, tables), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace velmor
