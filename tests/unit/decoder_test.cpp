/*
 * Checks the decoder by feeding it encoded digits in pieces, as a reader of a file would. Text
 * from the encoder must come back line by line, and damaged text must stop with a fault that gives
 * line and column. Feed adds the decoded text to a string and FeedLines hands each line to a
 * callback; after the last piece, Finish tells whether the text ended where it may. The decoder
 * keeps unfinished groups and its place in the text between calls, so one decoder serves one text
 * from start to end.
 */
#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "encoder/encoder.h"

namespace velmor {
namespace {

struct Decoded {
  bool fine;
  std::string text;
  std::string fault;
};

// Groups have four digits, so the default piece of 7 cuts through many of them and the decoder has
// to carry the rest over. Feeding stops at the first fault.
Decoded DecodeAll(std::string_view encoded, std::size_t chunk = 7) {
  const CodeTables tables = BuiltInTables();
  Decoder decoder(tables);
  Decoded result{true, {}, {}};
  for (std::size_t at = 0; at < encoded.size() && result.fine; at += chunk) {
    result.fine = decoder.Feed(encoded.substr(at, chunk), result.text);
  }
  // Finish is asked only when every piece was taken, so that a fault found by Feed is the one
  // reported.
  if (result.fine) result.fine = decoder.Finish();
  result.fault = decoder.Fault();
  return result;
}

TEST(Decoder, ReadsWhatTheEncoderWrote) {
  const CodeTables tables = BuiltInTables();
  RandomGenerator random(99);
  std::string encoded;
  const std::vector<std::string> lines = {"", "ALFA,D,7", std::string(15, 'x'),
                                          std::string(16, 'y'), std::string("\0\xff\n", 3)};
  std::string expected;
  for (const std::string& line : lines) {
    AppendEncodedLine(encoded, line, tables, random);
    expected += line + "\r\n";
  }
  // Pieces of 1 and 3 split groups and CR LF pairs; 4096 takes the whole text at once.
  for (const std::size_t chunk : {1u, 3u, 4096u}) {
    const Decoded decoded = DecodeAll(encoded, chunk);
    EXPECT_TRUE(decoded.fine) << decoded.fault;
    EXPECT_EQ(decoded.text, expected) << chunk;
  }
}

TEST(Decoder, HandsOverEachLineAsItIs) {
  const CodeTables tables = BuiltInTables();
  RandomGenerator random(7);
  // These lines hold CR and LF themselves, so text joined with CR LF could not show where one
  // ends. The callback gets each line apart.
  const std::vector<std::string> lines = {"A\nB", "", "C\n\rD\r", std::string("\0x", 2)};
  std::string encoded;
  for (const std::string& line : lines) AppendEncodedLine(encoded, line, tables, random);
  Decoder decoder(tables);
  std::vector<std::string> taken;
  // The view is copied into a string at once, so the comparison does not depend on how long the
  // bytes behind it last.
  const Decoder::LineSink keep = [&taken](std::string_view line) { taken.emplace_back(line); };
  for (std::size_t at = 0; at < encoded.size(); at += 5) {
    ASSERT_TRUE(decoder.FeedLines(encoded.substr(at, 5), keep)) << decoder.Fault();
  }
  EXPECT_TRUE(decoder.Finish());
  EXPECT_EQ(taken, lines);
}

TEST(Decoder, LineBreaksMayFallAnywhere) {
  const CodeTables tables = BuiltInTables();
  // Without the breaks the digits are 10010001: group 1001 is table 1, position 1, and 0001 ends
  // the line.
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
  // CR LF counts as one line break and two LFs as two. A bad character is reported at its own
  // column, a bad or unfinished group at its first digit: in "00011" the fifth digit starts a
  // group that never ends.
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

TEST(Decoder, CountsLinesPastThirtyOneBits) {
  const CodeTables tables = BuiltInTables();
  Decoder decoder(tables);
  const std::string breaks(1 << 20, '\n');
  std::string text;
  // 2^31 + 2^20 line breaks, then a byte that is no digit.
  for (int chunk = 0; chunk < 2049; ++chunk) ASSERT_TRUE(decoder.Feed(breaks, text));
  EXPECT_FALSE(decoder.Feed("x", text));
  // 2049 pieces of 1048576 breaks make 2148532224, so the bad byte stands on the line after that,
  // past what a signed 32-bit count can hold.
  EXPECT_EQ(decoder.Fault(), "line 2148532225, column 1: 'x' is not a digit or a line break");
}

}  // namespace
}  // namespace velmor
