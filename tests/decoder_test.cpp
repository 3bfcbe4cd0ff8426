/*
 * Checks that encoded digits turn back into text, and that code tables survive being written,
 * parsed and shuffled. The decoder tests go through DecodeAll, which feeds one Decoder piece by
 * piece, so a group or line position must carry over between calls. Round trips take their input
 * from the encoder, while fault cases spell out digits and exact messages. The table tests use no
 * Decoder and look at the returned tables or fault.
 */
#include <gtest/gtest.h>

#include "encoder/decoder.h"
#include "encoder/encoder.h"
#include "encoder/table_file.h"

namespace velmor {
namespace {

struct Decoded {
  bool fine;
  std::string text;
  std::string fault;
};

// The default chunk of 7 is no multiple of the four-digit group, so groups get split between Feed
// calls. A chunk of 0 would never advance on non-empty input.
Decoded DecodeAll(std::string_view encoded, std::size_t chunk = 7) {
  const CodeTables tables = BuiltInTables();
  Decoder decoder(tables);
  Decoded result{true, {}, {}};
  for (std::size_t at = 0; at < encoded.size() && result.fine; at += chunk) {
    result.fine = decoder.Feed(encoded.substr(at, chunk), result.text);
  }
  // Finish runs only after every Feed succeeded; it is where input that stops too early shows up.
  if (result.fine) result.fine = decoder.Finish();
  result.fault = decoder.Fault();
  return result;
}

TEST(Decoder, ReadsWhatTheEncoderWrote) {
  const CodeTables tables = BuiltInTables();
  RandomGenerator random(99);
  std::string encoded;
  // Fifteen and sixteen characters sit on either side of a full 60-digit output line. The last
  // entry needs its explicit length because it starts with a NUL.
  const std::vector<std::string> lines = {"", "ALFA,D,7", std::string(15, 'x'),
                                          std::string(16, 'y'), std::string("\0\xff\n", 3)};
  std::string expected;
  for (const std::string& line : lines) {
    AppendEncodedLine(encoded, line, tables, random);
    expected += line + "\r\n";
  }
  // Chunks of 1 and 3 cut inside groups, while 4096 takes this whole text in one Feed.
  for (const std::size_t chunk : {1u, 3u, 4096u}) {
    const Decoded decoded = DecodeAll(encoded, chunk);
    EXPECT_TRUE(decoded.fine) << decoded.fault;
    EXPECT_EQ(decoded.text, expected) << chunk;
  }
}

TEST(Decoder, LineBreaksMayFallAnywhere) {
  const CodeTables tables = BuiltInTables();
  // Without its breaks this reads 1001 0001: table 1, position 1, then the end of the line.
  std::string encoded = "10\r\n01\n0\r0\r\n01";
  const Decoded decoded = DecodeAll(encoded);
  EXPECT_TRUE(decoded.fine) << decoded.fault;
  EXPECT_EQ(decoded.text, std::string(1, static_cast<char>(tables[0][0])) + "\r\n");
}

TEST(Decoder, FaultsSayWhatAndWhere) {
  struct Case {
    std::string_view encoded;
    std::string_view fault;
  };
  // With chunks of 7, the x in the first case arrives in the second Feed, so line and column must
  // be carried over. Columns of bad or cut-off groups point at the group's first digit: 00011
  // faults at column 5.
  const Case cases[] = {
      {"0001\r\n10x1", "line 2, column 3: 'x' is not a digit or a line break"},
      {"1001 0001", "line 1, column 5: byte 0x20 is not a digit or a line break"},
      {"0001\n\n6001", "line 3, column 1: group 6001 names no table 1 to 5 and position 1 to 256"},
      {"1257", "line 1, column 1: group 1257 names no table 1 to 5 and position 1 to 256"},
      {"1000", "line 1, column 1: group 1000 names no table 1 to 5 and position 1 to 256"},
      {"0002", "line 1, column 1: group 0002 names no table 1 to 5 and position 1 to 256"},
      {"00011\r\n", "line 1, column 5: the text ends inside a group"},
      {"0001\r\n10011002\r\n", "line 2, column 1: encoded text after the last 0001 ends no line"},
  };
  for (const Case& c : cases) {
    const Decoded decoded = DecodeAll(c.encoded);
    EXPECT_FALSE(decoded.fine) << c.encoded;
    EXPECT_EQ(decoded.fault, c.fault) << c.encoded;
  }
}

TEST(TableFile, FormattedTablesReadBack) {
  const CodeTables tables = BuiltInTables();
  const TableFileResult read = ParseTableFile(FormatTableFile(tables));
  EXPECT_EQ(read.fault, std::nullopt);
  EXPECT_EQ(read.tables, tables);
}

TEST(TableFile, SeparatorsAndComments) {
  std::string text = "# a key\r\n";
  for (int table = 0; table < 5; ++table) {
    for (int value = 255; value >= 0; --value) {
      // The separator follows the value's remainder by 3, giving "255,", a tab, "254  # x", a line
      // feed, "253" and CR LF. Counting down puts 255 in position 0, which the last table confirms
      // below.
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
  // The count stays 1280 and all values stay in range, so only the check for repeats can reject
  // this table. Index 2 is reported as table 3.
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
  // Static, so a later request continues the byte sequence instead of repeating it: 0, 18, 37, 56
  // and so on.
  static unsigned counter = 0;
  const auto counting = [](std::span<unsigned char> into) {
    for (unsigned char& byte : into) byte = static_cast<unsigned char>((counter++ * 151u) >> 3);
    return true;
  };
  const std::optional<CodeTables> tables = ShuffledTables(counting);
  ASSERT_TRUE(tables);
  EXPECT_EQ(PermutationFault(*tables), std::nullopt);
  EXPECT_NE((*tables)[0], (*tables)[1]);
  EXPECT_FALSE(ShuffledTables([](std::span<unsigned char>) { return false; }));
}

}  // namespace
}  // namespace velmor
