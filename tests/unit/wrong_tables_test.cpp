// Sheets read with the wrong tables, through the real velmor-decode: caught
// when the key differs, never when it is the sheet's own, whatever the text
// and however often its lines repeat.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "decoder/wrong_tables.h"
#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "encoder/random.h"
#include "encoder/table_file.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

RandomGenerator& KeySource() {
  static RandomGenerator source(41);
  return source;
}

// A league's own key, a new one each call, the same in every run of the test.
CodeTables LeagueKey() {
  return *ShuffledTables([](std::span<unsigned char> into) {
    for (unsigned char& byte : into) byte = static_cast<unsigned char>(KeySource().Next());
    return true;
  });
}

// `lines` encoded with `tables`, as velmor does.
std::string EncodedLines(const std::vector<std::string>& lines, const CodeTables& tables,
                         std::uint64_t seed) {
  RandomGenerator random(seed);
  std::string encoded;
  for (const std::string& line : lines) AppendEncodedLine(encoded, line, tables, random);
  return encoded;
}

// `text`'s lines (each ended by CR LF) encoded with `tables`.
std::string Encoded(const std::string& text, const CodeTables& tables, std::uint64_t seed) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return EncodedLines(lines, tables, seed);
}

// Draws from a list.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : random_(seed) {}
  std::size_t Below(std::size_t count) { return static_cast<std::size_t>(random_.Next() % count); }
  template <typename List>
  const auto& From(const List& list) {
    return list[Below(std::size(list))];
  }

 private:
  RandomGenerator random_;
};

// A team sheet as a league's members write them: players of every role with
// names in plain letters, code page 437 or UTF-8, levels of every form, the
// keywords, now and then an empty line or a record in lower case.
std::string RandomSheet(std::uint64_t seed) {
  Draw draw(seed);
  const std::array<std::string_view, 14> names = {
      "ROSSI", "BIANCHI",  "VERDI",      "NERI",         "D'ANGELO", "DE LUCA", "MORO",
      "BRUNO", "ESPOSITO", "Niccol\x95", "Fabr\xc3\xa9", "Gallo",    "Colombo", "RICCI"};
  const std::array<std::string_view, 9> levels = {"6",  "7",   "12",  "6.5", "-3",
                                                  "30", "1e1", "abc", "5%"};
  std::string sheet;
  const std::size_t players = 11 + draw.Below(10);
  for (std::size_t player = 0; player < players; ++player) {
    std::string record = std::string(draw.From(names)) + "," +
                         draw.From(std::array{"P", "L", "D", "C", "A", "d", "c"}) + "," +
                         std::string(draw.From(levels));
    sheet += record + "\r\n";
    if (draw.Below(8) == 0) sheet += "\r\n";
  }
  const std::array<std::string_view, 5> keywords = {".MAS", ".TFG", ".CAT,C,3", ".PGP,A,2",
                                                    ".D,D,1"};
  for (std::size_t count = draw.Below(4); count > 0; --count)
    sheet += std::string(draw.From(keywords)) + "\r\n";
  return sheet;
}

// Any other text a user may encode: prose with punctuation, figures, accents
// in UTF-8 or an 8-bit set, a line of code, a table with tabs.
std::string RandomText(std::uint64_t seed) {
  Draw draw(seed);
  const std::array<std::string_view, 16> words = {
      "la",         "squadra",     "gioca",         "domenica", "alle",
      "15:30",      "(in casa)",   "perch\xc3\xa9", "citt\x85", "\xd0\xc1\xd2\xcb",
      "x[i] == 3;", "{ y += 2; }", "\"ok\"",        "50%",      "e/o",
      "#1!"};
  std::string text;
  const std::size_t lines = 1 + draw.Below(20);
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t length = draw.Below(12);
    for (std::size_t word = 0; word < length; ++word) {
      if (word > 0) text += draw.Below(6) == 0 ? "\t" : " ";
      text += draw.From(words);
    }
    text += draw.From(std::array{"", ".", ",", "?", ":"});
    text += "\r\n";
  }
  return text;
}

// Lines of the shapes that fooled a rule by the look of the text: random
// bytes, runs of one control byte, and code page 437's box drawing.
std::vector<std::string> OddLines(int shape, std::uint64_t seed) {
  Draw draw(seed);
  std::vector<std::string> lines(1 + draw.Below(30));
  for (std::string& line : lines) {
    const std::size_t length = draw.Below(60);
    const auto control = static_cast<char>(1 + draw.Below(31));
    for (std::size_t at = 0; at < length; ++at) {
      switch (shape) {
        case 0:
          line += static_cast<char>(draw.Below(256));
          break;
        case 1:
          line += control == '\r' || control == '\n' ? '\x01' : control;
          break;
        default:
          line += static_cast<char>(0xB3 + draw.Below(0xDA - 0xB3 + 1));
          break;
      }
    }
  }
  return lines;
}

class WrongTables : public ::testing::Test {
 protected:
  RunResult Decode(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}) {
    return RunProgram(testing::DecodePath(), arguments, {}, dir_.Path().string(), environment);
  }
  // Checks `files` in one run and expects none of them to be taken for
  // another key's.
  void ExpectNoneFlagged(const std::vector<std::string>& files) {
    std::vector<std::string> arguments{"--check"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const RunResult check = Decode(arguments);
    EXPECT_EQ(check.out.find("wrong tables"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(std::to_string(files.size()) + " sheets: "), std::string::npos);
    EXPECT_EQ(check.out.find(": not decoded"), std::string::npos) << check.out;
    EXPECT_TRUE(check.out.ends_with(" 0 not decoded\r\n"));
  }
  TempDir dir_;
};

TEST_F(WrongTables, SheetsOfALeagueKeyCheckedWithTheBuiltInTablesAreCaught) {
  ASSERT_EQ(Decode({"--new-tables", "league.tab"}).status, 0);
  std::string long_sheet;
  for (int round = 0; round < 3; ++round)
    long_sheet += ReadFile(testing::ExamplesFolder() + "team.txt");
  WriteFile(dir_ / "long.txt", long_sheet);
  const std::vector<std::string> sheets = {testing::ExamplesFolder() + "team.txt",
                                           testing::ExamplesFolder() + "errors.txt", "long.txt"};
  std::vector<std::string> files;
  std::string script;
  for (std::size_t index = 0; index < sheets.size(); ++index) {
    files.push_back("sheet" + std::to_string(index) + ".enc");
    script += sheets[index] + "\n" + files.back() + (index + 1 < sheets.size() ? "\ny\n" : "\nn");
  }
  const RunResult encoded = RunProgram(testing::VelmorPath(), {}, script, dir_.Path().string(),
                                       {"VELMOR_TABLES=league.tab"});
  ASSERT_EQ(encoded.err, "");

  std::vector<std::string> arguments{"--check"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const RunResult check = Decode(arguments);
  std::string expected;
  for (const std::string& file : files) {
    expected += "== " + file + "\r\n";
    expected += "velmor-decode: " + file + ": ";
    expected += std::string(kWrongTablesWords) + "\r\n";
  }
  for (const std::string& file : files) expected += file + ": not decoded: wrong tables?\r\n";
  expected += "3 sheets: 0 ok, 0 with errors, 0 refused, 3 not decoded\r\n";
  EXPECT_EQ(check.out, expected);
  EXPECT_EQ(check.status, 1);
  arguments.insert(arguments.begin(), {"--tables", "league.tab"});
  const RunResult keyed = Decode(arguments);
  EXPECT_EQ(keyed.out.find("wrong tables"), std::string::npos) << keyed.out;
  EXPECT_EQ(keyed.out.find("key not checked"), std::string::npos) << keyed.out;
  const RunResult right = Decode({"--tables", "league.tab", files[0]});
  EXPECT_EQ(right.err, "");
  EXPECT_EQ(right.status, 0);
}

TEST_F(WrongTables, EveryElevenPlayerSheetUnderAnotherKeyIsCaught) {
  std::vector<std::string> arguments{"--check"};
  constexpr int kSheets = 300;
  for (int index = 0; index < kSheets; ++index) {
    const std::string file = "s" + std::to_string(index) + ".enc";
    // Eleven players and nothing else: the shortest legal sheet there is.
    std::string sheet = RandomSheet(1000 + index);
    std::vector<std::string> lines;
    for (std::size_t start = 0; lines.size() < 11;) {
      const std::size_t end = sheet.find("\r\n", start);
      if (end > start) lines.push_back(sheet.substr(start, end - start));
      start = end + 2;
    }
    WriteFile(dir_ / file, EncodedLines(lines, LeagueKey(), index));
    arguments.push_back(file);
  }
  const RunResult check = Decode(arguments);
  EXPECT_TRUE(
      check.out.ends_with("300 sheets: 0 ok, 0 with errors, 0 refused, 300 not decoded\r\n"))
      << check.out.substr(check.out.size() - 300);
  EXPECT_EQ(check.status, 1);
}

TEST_F(WrongTables, NoSheetOrTextReadWithItsOwnTablesIsFlagged) {
  // The example sheets as velmor encodes them, with the built-in tables.
  std::string script;
  for (const std::string_view name : {"team", "errors"}) {
    script +=
        testing::ExamplesFolder() + std::string(name) + ".txt\n" + std::string(name) + ".enc\n";
    script += name == "team" ? "y\n" : "n";
  }
  ASSERT_EQ(RunProgram(testing::VelmorPath(), {}, script, dir_.Path().string()).err, "");
  std::vector<std::string> files = {"team.enc", "errors.enc"};
  // Random sheets and texts, each drawn and encoded afresh.
  for (int index = 0; index < 150; ++index) {
    for (const bool sheet : {true, false}) {
      const std::string file = (sheet ? "sheet" : "text") + std::to_string(index) + ".enc";
      const std::string text = sheet ? RandomSheet(index) : RandomText(index);
      WriteFile(dir_ / file, Encoded(text, BuiltInTables(), 7000 + index));
      files.push_back(file);
    }
  }
  // Random bytes, lines of one control byte, box drawing: 200 of each.
  for (int shape = 0; shape < 3; ++shape) {
    for (int index = 0; index < 200; ++index) {
      const std::string file = "odd" + std::to_string(shape) + "-" + std::to_string(index) + ".enc";
      WriteFile(dir_ / file, EncodedLines(OddLines(shape, 100 * index + shape), BuiltInTables(),
                                          9000 + 10 * index + shape));
      files.push_back(file);
    }
  }
  ExpectNoneFlagged(files);
}

TEST_F(WrongTables, CopiesOfAnEncodedFileAreNeverFlagged) {
  const std::string team =
      Encoded(ReadFile(testing::ExamplesFolder() + "team.txt"), BuiltInTables(), 11);
  std::vector<std::string> files;
  for (const int copies : {1, 2, 5, 10, 50, 200}) {
    std::string text;
    for (int copy = 0; copy < copies; ++copy) text += team;
    files.push_back("team" + std::to_string(copies) + ".enc");
    WriteFile(dir_ / files.back(), text);
  }
  // A 20,000-line file three times over, and box drawing ten times over.
  std::string sheet;
  for (int index = 0; sheet.size() < 400'000; ++index) sheet += RandomSheet(index);
  std::string big = Encoded(sheet, BuiltInTables(), 12);
  WriteFile(dir_ / "big3.enc", big + big + big);
  const std::string odd = EncodedLines(OddLines(2, 5), BuiltInTables(), 13);
  std::string odd_copies;
  for (int copy = 0; copy < 10; ++copy) odd_copies += odd;
  WriteFile(dir_ / "odd10.enc", odd_copies);
  files.insert(files.end(), {"big3.enc", "odd10.enc"});
  ExpectNoneFlagged(files);
  for (const std::string& file : files) {
    const RunResult plain = Decode({file});
    EXPECT_EQ(plain.status, 0) << file;
    EXPECT_EQ(plain.err.find("wrong tables"), std::string::npos) << file;
  }
}

TEST_F(WrongTables, ATextTooShortToTellSaysSo) {
  // One line of a few letters cannot show a spread either way; eleven of
  // one character drawn from one table can, under any key.
  WriteFile(dir_ / "short.enc", Encoded("ROSSI,P,6\r\n", LeagueKey(), 1));
  const RunResult check = Decode({"--check", "short.enc"});
  EXPECT_NE(check.out.find("velmor-decode: short.enc: " + std::string(kKeyNotCheckedWords) +
                           "\r\nshort.enc: "),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find(": key not checked\r\n1 sheet: "), std::string::npos) << check.out;
  const RunResult plain = Decode({"short.enc"});
  EXPECT_EQ(plain.err, "velmor-decode: short.enc: " + std::string(kKeyNotCheckedWords) + "\n");
  EXPECT_EQ(plain.status, 0);
  const RunResult table = Decode({"--check", "--csv", "short.enc"});
  EXPECT_NE(table.out.find("key not checked"), std::string::npos) << table.out;
}

}  // namespace
}  // namespace velmor
