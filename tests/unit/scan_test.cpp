/*
 * Checks that the encoder's scan paths, the interchangeable ways of turning lines into digit
 * groups, write the same text for the same tables and seed, and that the decoder reads it back.
 * The portable path is the reference, and the others are compared with it line by line, for runs
 * of lines and for output of limited room. The order of random draws is part of the result, so a
 * comparison holds only when both sides start a generator from the same seed and take the lines in
 * the same order. The last test runs the whole program with a path forced through its environment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "encoder/scan.h"
#include "tests/support.h"
#include "text/line_splitter.h"

namespace velmor {
namespace {

// Built-in tables, and tables that put bytes 0 and 255 at the far ends.
std::vector<CodeTables> TableSets() {
  CodeTables reversed{};
  for (std::size_t table = 0; table < kCodeTableCount; ++table) {
    std::iota(reversed[table].begin(), reversed[table].end(), std::uint8_t{0});
    std::reverse(reversed[table].begin(), reversed[table].end());
    // Each table starts 37 places further on than the one before: table 0 begins with 255, table 1
    // with 218. So the same byte sits at a different position in each, and a mix-up of tables
    // shows.
    std::rotate(reversed[table].begin(), reversed[table].begin() + table * 37,
                reversed[table].end());
  }
  return {BuiltInTables(), reversed};
}

// Lines of every length that matters to batches and output lines, holding
// every byte value.
std::vector<std::string> SampleLines() {
  std::vector<std::string> lines;
  // A fixed seed, so that each call returns the same lines; tests call this more than once and
  // count on it.
  RandomGenerator bytes(77);
  for (const std::size_t length : {0u, 1u, 14u, 15u, 16u, 959u, 960u, 961u, 4000u}) {
    std::string line;
    for (std::size_t at = 0; at < length; ++at) {
      line += static_cast<char>(bytes.Next() & 0xFF);
    }
    lines.push_back(line);
  }
  // Enough of every byte that each one is drawn in every table.
  std::string every_byte;
  for (int round = 0; round < 100; ++round) {
    for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  }
  // Must stay last: one test takes it with back().
  lines.push_back(every_byte);
  return lines;
}

// Encodes one line per call with a single generator for them all, so draws carry over from line to
// line. Tests that write many lines at once must start from the same seed to match it.
std::string EncodeAll(const std::vector<std::string>& lines, const CodeTables& tables,
                      ScanPath path, std::uint64_t seed = 2024) {
  RandomGenerator random(seed);
  std::string encoded;
  for (const std::string& line : lines) AppendEncodedLine(encoded, line, tables, random, path);
  return encoded;
}

TEST(ScanPaths, PortableAlwaysAndTheChosenOneAreUsable) {
  const std::vector<ScanPath> usable = UsableScanPaths();
  ASSERT_FALSE(usable.empty());
  EXPECT_EQ(usable.front(), ScanPath::kPortable);
  EXPECT_NE(std::find(usable.begin(), usable.end(), ChosenScanPath()), usable.end());
  for (const ScanPath path : usable) {
    // Each name must lead back to its own path, as a path is forced by name.
    EXPECT_EQ(ScanPathNamed(ScanPathName(path)), path);
  }
  // Names are matched by case, and an empty one names no path.
  EXPECT_EQ(ScanPathNamed("AVX2"), std::nullopt);
  EXPECT_EQ(ScanPathNamed(""), std::nullopt);
}

TEST(ScanPaths, EveryPathFindsEveryPositionOfEveryTable) {
  const std::string line = SampleLines().back();  // every byte, a hundred times
  for (const CodeTables& tables : TableSets()) {
    const std::string_view whole = line;
    for (const ScanPath path : UsableScanPaths()) {
      RandomGenerator random(5);
      // A character takes one group of four digits, so six bytes for each leave room for line ends
      // and the closing group.
      std::string written(line.size() * 6, '-');
      char* const end = WriteLines(path, tables, random, std::span(&whole, 1), written.data());
      written.resize(static_cast<std::size_t>(end - written.data()));
      // Read back by the decoder, the groups are the line again...
      Decoder decoder(tables);
      std::vector<std::string> decoded;
      // The views handed to the callback are copied into strings, so they need not outlive the
      // call.
      const bool read =
          decoder.FeedLines(written, [&](std::string_view back) { decoded.emplace_back(back); });
      EXPECT_TRUE(read && decoder.Finish()) << ScanPathName(path) << ": " << decoder.Fault();
      EXPECT_TRUE(decoded == std::vector<std::string>{line}) << ScanPathName(path);
      // ...and between them they name every position of every table, and the
      // end-of-line group closes them.
      std::string digits = written;
      std::erase_if(digits, [](char byte) { return byte == '\r' || byte == '\n'; });
      std::set<std::string> groups;
      for (std::size_t at = 0; at + kGroupWidth <= digits.size(); at += kGroupWidth) {
        groups.insert(digits.substr(at, kGroupWidth));
      }
      // With five tables of 256 positions that is 1280 groups, plus the end-of-line group: 1281.
      // One fewer means a position that was never drawn or was written as another.
      EXPECT_EQ(groups.size(), kCodeTableCount * kCodeTableSize + 1) << ScanPathName(path);
      EXPECT_TRUE(written.ends_with(kRecordEnd)) << ScanPathName(path);
    }
  }
}

TEST(ScanPaths, EveryPathWritesTheSameGroupsAsThePortableOne) {
  const std::vector<std::string> lines = SampleLines();
  for (const CodeTables& tables : TableSets()) {
    // The same default seed is used on both sides, so a path that draws in another order, or one
    // draw too many, differs from here on.
    const std::string portable = EncodeAll(lines, tables, ScanPath::kPortable);
    for (const ScanPath path : UsableScanPaths()) {
      EXPECT_EQ(EncodeAll(lines, tables, path), portable) << ScanPathName(path);
    }
  }
}

TEST(ScanPaths, ARunOfLinesAtOnceIsWrittenAsLineByLine) {
  // More lines than the kernels take in one call, of odd and even lengths,
  // so that runs start with a half draw waiting and without.
  std::vector<std::string> lines;
  for (int copy = 0; copy < 15; ++copy) {
    // Cuts the ten samples to at most 1, 18, 35 and so on up to 239 characters, 150 lines in all.
    for (const std::string& line : SampleLines()) lines.push_back(line.substr(0, 17 * copy + 1));
  }
  // Taken only once `lines` is complete: adding to it could move the strings and leave the views
  // dangling.
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  for (const CodeTables& tables : TableSets()) {
    const std::string expected = EncodeAll(lines, tables, ScanPath::kPortable);
    for (const ScanPath path : UsableScanPaths()) {
      // The seed EncodeAll uses by default; `expected` was drawn from it.
      RandomGenerator random(2024);
      // The expected size plus slack, so a path may write past the end of its text; the resize
      // below cuts that off.
      std::string written(expected.size() + kScanSlack, '-');
      char* const end = WriteLines(path, tables, random, views, written.data());
      written.resize(static_cast<std::size_t>(end - written.data()));
      EXPECT_EQ(written, expected) << ScanPathName(path);
    }
  }
}

TEST(ScanPaths, LinesThatFitTheRoomAreWrittenAsLineByLineAndNoMore) {
  // Enough short lines that the room is far from full for most of them,
  // with lines longer than one scan among them; rooms that end exactly on
  // a line's room and one byte short of it.
  std::vector<std::string> lines;
  for (int copy = 0; copy < 300; ++copy) {
    for (const std::string& line : SampleLines()) lines.push_back(line.substr(0, copy % 40));
  }
  // These land at indexes 1000 and 2000, so the counts 1001 and 2001 below end exactly on a long
  // line, and 999 stops before the first.
  lines.insert(lines.begin() + 1000, std::string(5000, 'L'));
  lines.insert(lines.begin() + 2000, std::string(12000, 'M'));
  // As the input's buffer holds them: each line with bytes after it that may be read.
  std::string buffer;
  for (const std::string& line : lines) buffer += line + "\r\n";
  buffer.append(64, '\0');
  // Views are taken after the buffer has its final size, since appending could move it. The step
  // of 2 skips each line's CR LF.
  std::vector<std::string_view> views;
  for (std::size_t at = 0; const std::string& line : lines) {
    views.emplace_back(buffer.data() + at, line.size());
    at += line.size() + 2;
  }
  // Both lists hold one entry more than there are lines, so entry `count` is the sum over the
  // first `count` lines and entry 0 is 0.
  std::vector<std::size_t> rooms{0};       // the room of the first n lines
  std::vector<std::size_t> characters{0};  // and their characters
  for (const std::string& line : lines) {
    rooms.push_back(rooms.back() + EncodedRoom(line.size()));
    characters.push_back(characters.back() + line.size());
  }
  const CodeTables tables = BuiltInTables();
  for (const ScanPath path : UsableScanPaths()) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{999},
                                    std::size_t{1001}, std::size_t{2001}, lines.size()}) {
      // Either no byte after the last line is promised as readable, or the 64 zero bytes appended
      // to the buffer; the output must be the same.
      for (const auto& [less, readable_after] :
           {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 64}, std::pair{1, 64}}) {
        // No room at all cannot be one byte less: the unsigned subtraction would wrap to a huge
        // value.
        if (count == 0 && less == 1) continue;
        // One byte short of the room for `count` lines, the last of them must be left out whole:
        // with count 1001 and less 1, 1000 lines are written and the 5000-character one is not.
        const std::size_t fitting = count - static_cast<std::size_t>(less);
        RandomGenerator random(7);
        // Has space for all lines, while the limit passed in is smaller; a path that ignores the
        // limit is caught by the line count below.
        std::string written(rooms.back() + kScanSlack, '-');
        const WrittenLines result = WriteLinesThatFit(path, tables, random, views, written.data(),
                                                      rooms[count] - static_cast<std::size_t>(less),
                                                      static_cast<std::size_t>(readable_after));
        written.resize(static_cast<std::size_t>(result.end - written.data()));
        const std::vector<std::string> expected_lines(lines.begin(),
                                                      lines.begin() + static_cast<long>(fitting));
        EXPECT_EQ(result.lines, fitting) << ScanPathName(path) << " " << count << " " << less;
        EXPECT_EQ(result.characters, characters[fitting]);
        // Starting again from seed 7, the fitting lines alone must give the same text, so the line
        // that did not fit leaves no trace in it.
        EXPECT_TRUE(written == EncodeAll(expected_lines, tables, path, 7))
            << ScanPathName(path) << " " << count << " " << less;
      }
    }
  }
}

TEST(ScanPaths, EveryPathDecodesBackWithTheTablesInUse) {
  const std::vector<std::string> lines = SampleLines();
  std::string expected;
  // The decoder ends each line it gives back with CR LF, the empty one too.
  for (const std::string& line : lines) expected += line + "\r\n";
  for (const CodeTables& tables : TableSets()) {
    for (const ScanPath path : UsableScanPaths()) {
      const std::string encoded = EncodeAll(lines, tables, path);
      std::set<std::string> groups;
      std::string digits;
      for (const char byte : encoded) {
        // Line ends are dropped first, as they would shift the cutting into groups of four.
        if (byte >= '0' && byte <= '9') digits += byte;
      }
      for (std::size_t at = 0; at + 4 <= digits.size(); at += 4)
        groups.insert(digits.substr(at, 4));
      EXPECT_EQ(groups.size(), kCodeTableCount * kCodeTableSize + 1) << "not every group came up";
      Decoder decoder(tables);
      std::string decoded;
      EXPECT_TRUE(decoder.Feed(encoded, decoded)) << decoder.Fault();
      EXPECT_TRUE(decoder.Finish()) << decoder.Fault();
      EXPECT_EQ(decoded, expected) << ScanPathName(path);
    }
  }
}

TEST(ScanPaths, AnyForcedPathOrUnknownNameEncodesTheSheet) {
  testing::TempDir dir;
  std::string sheet;
  for (int line = 0; line < 400; ++line) {
    for (int byte = 1; byte < 256; byte += 1 + line % 5) {
      // Line feeds are not left out, so some lines hold a bare one. That is why the expected lines
      // come from SplitLines and not from this loop.
      if (byte != '\r' && byte != 0x1A) sheet += static_cast<char>(byte);
    }
    sheet += "\r\n";
  }
  testing::WriteFile(dir / "team.txt", sheet);
  const std::vector<std::string> lines = *SplitLines(sheet);
  // Names that match no path stand beside real ones, which this machine may or may not support;
  // the program must finish with status 0 in each case.
  for (const std::string_view forced : {"avx2", "sse41", "sse2", "portable", "", "neon", "AVX2"}) {
    const testing::RunResult run = testing::RunProgram(
        testing::VelmorPath(), {"/N"}, "team.txt\nout.txt\nn", dir.Path().string(),
        {std::string(kScanVariable) + "=" + std::string(forced)});
    EXPECT_EQ(run.status, 0) << forced;
    // Compares the decoded lines and not the encoded text, so it holds whichever path and random
    // draws a run used.
    EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir / "out.txt")), lines)
        << forced;
  }
}

}  // namespace
}  // namespace velmor
