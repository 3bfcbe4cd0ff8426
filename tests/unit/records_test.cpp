/*
 * Runs sheet records through the checker and compares the tallies, the console text and the
 * failures thrown. Records go in by two ways that must agree: ReadSheetRecord takes one line with
 * its number, and CheckSheetLines takes lines lying in a buffer with more bytes after them. The
 * tallies are shared by the whole program, so a test calls ResetTallies before it counts on them.
 * Levels are checked against ToInteger(ValueOf(text)), the plain rule that the faster reading must
 * match, including on which texts it refuses.
 */
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "checker/records.h"
#include "io/fatal.h"
#include "io/files.h"
#include "tests/support.h"
#include "text/value_rule.h"

namespace velmor {
namespace {

using testing::ConsoleCapture;

// What the tallies hold after one record, written as a short summary.
struct Expected {
  std::string_view line;
  // The arrays go by role in the order P, L, D, C, A. What a case does not name is expected to be
  // zero.
  std::array<std::int16_t, kRoleCount> count{};
  std::array<std::int16_t, kRoleCount> level{};
  std::array<std::int16_t, kRoleCount> bonus{};
  std::int16_t cat = 0, mas = 0, tfg = 0, pgp = 0, d = 0;
  bool refused = false;
};

// Lines laid out as the input's buffer holds them, each closed by CR LF,
// followed by the bytes that may be read after the last: commas, digits and
// points, which a reader that looked past a line's end would take for more
// of it.
class BufferedLines {
 public:
  // Starts are kept as offsets and the views are made last, because bytes_ may move in memory
  // while it grows.
  explicit BufferedLines(const std::vector<std::string>& lines) {
    std::vector<std::size_t> starts;
    for (const std::string& line : lines) {
      starts.push_back(bytes_.size());
      bytes_ += line + "\r\n";
    }
    for (std::size_t at = 0; at < kReadableAfterLine; ++at) bytes_ += ",9."[at % 3];
    for (std::size_t index = 0; index < lines.size(); ++index) {
      // The view ends before the CR LF, as a line without its end.
      views_.emplace_back(bytes_.data() + starts[index], lines[index].size());
    }
  }
  // The views point into bytes_, so they hold only while this object is alive and stays where it
  // was built.
  std::span<const std::string_view> Views() const { return views_; }

 private:
  std::string bytes_;
  std::vector<std::string_view> views_;
};

// Reads `line` as the first record of a sheet, alone or from the input's buffer.
void ReadFirstRecord(std::string_view line, bool in_buffer) {
  // Clears what the record before left and starts the line numbers again, so that both ways below
  // report the record as number 1.
  ResetTallies();
  if (in_buffer) {
    const BufferedLines lines({std::string(line)});
    std::size_t checked = 0;
    CheckSheetLines(lines.Views(), checked);
  } else {
    ReadSheetRecord(line, 1);
  }
}

TEST(ReadSheetRecord, RecordsAndTheTalliesTheyMake) {
  // A level is rounded to the nearest whole number, halves to the even one: 6.5 gives 6, 7.5 gives
  // 8 and -0.5 gives 0. "5 D1" is 5 with an exponent, so 50. A record needs a second comma, even
  // with nothing after it, and what follows a third is ignored. A name with a point counts as
  // special only if it matches exactly: ".MASX" and ".TFG" with blanks after it are ordinary
  // names. The special ones leave their mark even when the role is then refused, as ".CAT" alone
  // does.
  const Expected cases[] = {
      {.line = "alfa,p,6", .count = {1, 0, 0, 0, 0}, .level = {6, 0, 0, 0, 0}},
      {.line = "ALFA,D,7", .count = {0, 0, 1, 0, 0}, .level = {0, 0, 7, 0, 0}},
      {.line = "ALFA, Portiere ,6.5", .count = {1, 0, 0, 0, 0}, .level = {6, 0, 0, 0, 0}},
      {.line = "ALFA,c,7.5", .count = {0, 0, 0, 1, 0}, .level = {0, 0, 0, 8, 0}},
      {.line = "ALFA,L,-0.5", .count = {0, 1, 0, 0, 0}},
      {.line = "ALFA,P", .refused = true},
      {.line = "ALFA", .refused = true},
      {.line = "ALFA,,5", .refused = true},
      {.line = "ALFA,   ,5", .refused = true},
      {.line = "ALFA,X,5", .refused = true},
      {.line = "ALFA,P,5,X", .count = {1, 0, 0, 0, 0}, .level = {5, 0, 0, 0, 0}},
      {.line = "ALFA,P,abc", .count = {1, 0, 0, 0, 0}},
      {.line = "ALFA,A,5 D1", .count = {0, 0, 0, 0, 1}, .level = {0, 0, 0, 0, 50}},
      {.line = "ALFA,\tP,5", .refused = true},  // only blanks are skipped
      {.line = ".MAS", .mas = 1},
      {.line = ".mas", .mas = 1},
      {.line = ".MAS,x,y", .mas = 1},
      {.line = " .MAS", .refused = true},
      {.line = ".MASX", .refused = true},
      {.line = ".MASX,A,3", .count = {0, 0, 0, 0, 1}, .level = {0, 0, 0, 0, 3}},
      {.line = ".TFG", .tfg = 1},
      {.line = ".CAT,A,2", .bonus = {0, 0, 0, 0, 2}, .cat = 1},
      {.line = ".CAT", .cat = 1, .refused = true},
      {.line = ".PGP,C,3", .bonus = {0, 0, 0, 3, 0}, .pgp = 3},
      {.line = ".PGP,X,3", .pgp = 3, .refused = true},
      {.line = ".D,D,4", .bonus = {0, 0, 4, 0, 0}, .d = 4},
      {.line = ".d,,4", .d = 4, .refused = true},
      {.line = "   ", .refused = true},
      // Records around 16 and 32 bytes, with commas at either end of a block.
      {.line = "ROSSI MARIO ABC,P,5", .count = {1, 0, 0, 0, 0}, .level = {5, 0, 0, 0, 0}},
      {.line = "ROSSI MARIO,A,12", .count = {0, 0, 0, 0, 1}, .level = {0, 0, 0, 0, 12}},
      {.line = "ROSSI MARIO,A,123", .count = {0, 0, 0, 0, 1}, .level = {0, 0, 0, 0, 123}},
      {.line = "ROSSI MARIO A,P,", .count = {1, 0, 0, 0, 0}},
      {.line = "ROSSI MARIO ABC,", .refused = true},
      {.line = "ROSSI MARIO ABC,\xc1,3", .refused = true},
      {.line = "DE ROSSI MARIO ANTONIO GIUL,L,3",
       .count = {0, 1, 0, 0, 0},
       .level = {0, 3, 0, 0, 0}},
      {.line = "DE ROSSI MARIO ANTONIO GIULI,L,3",
       .count = {0, 1, 0, 0, 0},
       .level = {0, 3, 0, 0, 0}},
      {.line = "DE ROSSI MARIO ANTONIO GIULIO,L,3",
       .count = {0, 1, 0, 0, 0},
       .level = {0, 3, 0, 0, 0}},
      {.line = "DE ROSSI MARIO ANTONIO GIULIO,C,", .count = {0, 0, 0, 1, 0}},
      {.line = "DE ROSSI MARIO ANTONIO GIUSEPPE,D,4",
       .count = {0, 0, 1, 0, 0},
       .level = {0, 0, 4, 0, 0}},
      {.line = "DE ROSSI MARIO ANTONI, portiere     ,6",
       .count = {1, 0, 0, 0, 0},
       .level = {6, 0, 0, 0, 0}},
      {.line = "DE ROSSI MARIO ANTONIO GIUSEPPE!", .refused = true},
      {.line = "DE ROSSI MARIO ANTONIO GIUSEPPE,", .refused = true},
      {.line = ",,,,,,,,,,,,,,,,,,,", .refused = true},
      {.line = "\x95\x82\x8a\xac\xff\x85\x97\x8d\xac\xff\xff\x82\xac\x95\x97,A,3",
       .count = {0, 0, 0, 0, 1},
       .level = {0, 0, 0, 0, 3}},
      {.line = ".PGP,C,3            ", .bonus = {0, 0, 0, 3, 0}, .pgp = 3},
      {.line = ".D,D,1,xxxxxxxxxxxxxxxxxxxxxxxxxxx", .bonus = {0, 0, 1, 0, 0}, .d = 1},
      {.line = ".MASXXXXXXXXXXX,A,3", .count = {0, 0, 0, 0, 1}, .level = {0, 0, 0, 0, 3}},
      {.line = ".MAS,,,,,,,,,,,,,,", .mas = 1},
      {.line = ".TFG                        ,P,1",
       .count = {1, 0, 0, 0, 0},
       .level = {1, 0, 0, 0, 0}},
  };
  for (const Expected& c : cases) {
    for (const bool in_buffer : {false, true}) {
      // A new capture for each run, so that its text holds the output of this record alone.
      ConsoleCapture capture;
      ReadFirstRecord(c.line, in_buffer);
      const SheetTallies& t = Tallies();
      const std::string where = std::string(c.line) + (in_buffer ? " (in the buffer)" : "");
      EXPECT_EQ(t.role_count, c.count) << where;
      EXPECT_EQ(t.role_level, c.level) << where;
      EXPECT_EQ(t.bonus_level, c.bonus) << where;
      EXPECT_EQ(t.cat_flag, c.cat) << where;
      EXPECT_EQ(t.mas_flag, c.mas) << where;
      EXPECT_EQ(t.tfg_flag, c.tfg) << where;
      EXPECT_EQ(t.pgp_total, c.pgp) << where;
      EXPECT_EQ(t.d_total, c.d) << where;
      const std::string error =
          "Record  1 : " + std::string(c.line) + "\r\n*ERROR* Ruolo non corretto\r\n";
      // A refused record is shown as it was typed, not in capitals, and an accepted one must print
      // nothing.
      EXPECT_EQ(capture.Text(), c.refused ? error : "") << where;
    }
  }
}

TEST(ReadSheetRecord, LevelsAgreeWithTheValueRule) {
  ConsoleCapture capture;
  std::vector<std::string> plain = {"0",      "5",      "9999",   "0000",      "5.",     ".5",
                                    "0.5",    "1.5",    "2.5",    "7.49",      "7.50",   "7.51",
                                    "6.4999", "6.5000", "6.5001", "9999.9999", "0.0001", ".0"};
  // Steps of 7 give 1429 whole numbers, and with seven endings 10003 texts, which reach both even
  // and odd numbers before a half.
  for (int whole = 0; whole < 10000; whole += 7) {
    for (const std::string_view fraction : {"", ".", ".5", ".05", ".45", ".55", ".9999"}) {
      plain.push_back(std::to_string(whole) + std::string(fraction));
    }
  }
  // Plain numbers are read the quick way; everything else as the value rule
  // reads it.
  for (const std::string_view other :
       {"",      ".",       " 5",    "5 ",      "+5",      "-5",   "5e1",           "5d1",  "5%",
        "5&",    "&H10",    "12345", "1.23456", "5.5.5",   "5,X",  "ABC",           "5 D1", "..5",
        "1\t",   "5 punti", "-3",    " 4.5",    "6#",      "7%",   "10 (capitano)", "3 D0", "1+5",
        "- 5",   "5 3",     "5\r3",  "-0.5",    "-2.5",    "+7.5", "-.5",           "5 e",  "\t5",
        " &H1F", "0005",    "00005", "5&",      "-9999.5", "5,3"}) {
    plain.emplace_back(other);
  }
  // The value rule looks at 255 bytes of a number at most.
  plain.push_back("5" + std::string(253, ' ') + "3");
  // Here the 3 is byte 256 and is not looked at, while in the text before it is byte 255 and is.
  plain.push_back("5" + std::string(254, ' ') + "3");
  // From the input's buffer twice over, so that levels are found among those
  // read before too; no line there holds a CR.
  for (const bool in_buffer : {false, true, true}) {
    for (const std::string& text : plain) {
      if (in_buffer && text.find('\r') != std::string::npos) continue;
      ReadFirstRecord("ROSSI,D," + text, in_buffer);
      // The rule gets the whole text, even where the record has a further comma: in "5,X" both
      // stop at the comma and give 5.
      EXPECT_EQ(Tallies().role_level[kDefender], ToInteger(ValueOf(text))) << text;
      EXPECT_EQ(Tallies().role_count[kDefender], 1) << text;
    }
  }
  EXPECT_EQ(capture.Text(), "") << "no record was refused";
}

// The level a record gets from `text`, or the failure that refuses it.
std::pair<std::int16_t, std::optional<Failure>> RecordLevel(const std::string& text,
                                                            bool in_buffer) {
  try {
    ReadFirstRecord("ROSSI,D," + text, in_buffer);
  } catch (const RefusedValue& caught) {
    // A refused text is given level 0 on both sides, so that two pairs are equal when the failures
    // are. The tallies are not read after a throw.
    return {0, caught.failure};
  }
  return {Tallies().role_level[kDefender], std::nullopt};
}

// The same, as the value rule reads `text` alone.
std::pair<std::int16_t, std::optional<Failure>> RuleLevel(const std::string& text) {
  try {
    // Both calls are inside the try, since a number can be well formed and still not fit in 16
    // bits.
    return {ToInteger(ValueOf(text)), std::nullopt};
  } catch (const RefusedValue& caught) {
    return {0, caught.failure};
  }
}

TEST(ReadSheetRecord, ExponentsAndRadixNumbersAgreeWithTheValueRule) {
  ConsoleCapture capture;
  std::vector<std::string> texts;
  // Halves and near-halves after the point moves, on both sides of 32767.
  for (const std::string_view mantissa :
       {"0", "1", "5", "15", "25", "35", "3276", "3277", "-25", "+45", "2.5", "0.05", ".5", "5.",
        "9999.9999", "1.2345", "7.49", "-0.5", " 12"}) {
    for (const std::string_view letter : {"E", "e", "D", "d", " E", "  D"}) {
      for (const std::string_view exponent :
           {"0", "1", "4", "9", "-1", "-2", "-4", "-8", "-9", "+1", "+3"}) {
        // For example "25E-1" is 2.5 and "35E-1" is 3.5, two halves that round to 2 and 4, while
        // "3276E1" is 32760 and fits and "3277E1" is 32770 and overflows.
        texts.push_back(std::string(mantissa) + std::string(letter) + std::string(exponent));
      }
    }
  }
  // What may follow an exponent: the end, a byte it ignores, a suffix it
  // refuses, or blanks and digits that go on with it.
  for (const std::string_view after :
       {"#", " punti", "%", "&", " %", " 2", "\t1", "5", ".5", "x"}) {
    // One beginning has a negative exponent and a half as its value, the other a blank before the
    // letter. A digit added to the first makes a longer exponent, "25E-15".
    texts.push_back("25E-1" + std::string(after));
    texts.push_back("3 D1" + std::string(after));
  }
  for (const std::string_view radix :
       {"&H1F",    "&h1f",   "&HfF",    "&O17",   "&o17",    "&17",        "&H7FFF",
        "&H8000",  "&HFFFF", "&H10000", "&O7777", "&O77777", "&O177777",   "&H",
        "&O",      "&",      "&8",      "&O8",    "&H-1",    "&H+1",       "&H1F&",
        "&HFFFF&", "&H1F%",  "&H1G",    " &H1F",  "&H 1",    "&HFF punti", "&12345"}) {
    texts.emplace_back(radix);
  }
  // From the input's buffer twice over, so that levels are found among those
  // read before too.
  for (const bool in_buffer : {false, true, true}) {
    for (const std::string& text : texts) {
      // Compares the failure as well as the level, so a text refused for another reason is a
      // mismatch too.
      EXPECT_EQ(RecordLevel(text, in_buffer), RuleLevel(text)) << text;
    }
  }
  EXPECT_EQ(capture.Text(), "") << "no record was refused";
}

TEST(CheckSheetLines, LevelsReadBeforeAreKnownByTheirWholeText) {
  // Texts that share their first eight bytes, or all but their last, and
  // some too long to be kept; then more texts than are kept, sharing their
  // first or their last eight bytes, so that many meet where they are kept.
  std::vector<std::string> texts = {
      "5",    "5 ",    "55", "5.5", "7 punti e mezzo!", "7 punti e mezzo!!", "1E1", "1E1 ",
      "&H1F", "&H1F1", "-3", "-"};
  for (int number = 0; number < 2000; ++number) {
    // Adding 10000 and cutting the first digit keeps leading zeros, so 7 becomes "0007" and the
    // texts are equally long.
    const std::string digits = std::to_string(10000 + number).substr(1);
    // Twelve bytes: these share their first eight, which are blank, and the ones on the next line
    // share their last eight.
    texts.push_back("        " + digits);
    texts.push_back(digits + "        ");
  }
  std::vector<std::string> lines;
  // In the second round the texts have been read before, so a level kept for one text and given to
  // another shows up as a wrong sum.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) lines.push_back("R,A," + text);
  }
  const BufferedLines buffered(lines);
  ResetTallies();
  int expected = 0;
  std::size_t checked = 0;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    // One line at a time, so that a wrong level is reported with its own line and round; checked
    // goes on counting across the calls.
    CheckSheetLines(buffered.Views().subspan(index, 1), checked);
    // The sum is kept in an int and cut to 16 bits for the comparison, because the tally wraps
    // many times over these lines.
    expected += ToInteger(ValueOf(texts[index % texts.size()]));
    ASSERT_EQ(Tallies().role_level[kAttacker], static_cast<std::int16_t>(expected))
        << lines[index] << " in round " << index / texts.size() + 1;
  }
  EXPECT_EQ(checked, lines.size());
}

TEST(ReadSheetRecord, SumsAndCountsWrapAt16Bits) {
  ConsoleCapture capture;
  ResetTallies();
  ReadSheetRecord("A,D,30000", 1);
  ReadSheetRecord("B,D,30000", 2);
  // 60000 - 65536 = -5536.
  EXPECT_EQ(Tallies().role_level[kDefender], -5536);
  // Levels of 0 leave the sum alone, so that the count is what goes past 32767, to -32768.
  for (int n = 0; n < 32768; ++n) ReadSheetRecord("X,L,0", 1);
  EXPECT_EQ(Tallies().role_count[kSweeper], -32768);
}

TEST(ReportRecordError, ShowsTheLineAsReadAndMovesALongOneDown) {
  ConsoleCapture capture;
  ResetTallies();
  const std::string long_line = "Lungo," + std::string(70, 'x');
  ReadSheetRecord(long_line, 12);
  ReadSheetRecord("MixedCase,Z,1", -5);
  // The first line has 76 characters and would pass column 80 after "Record  12 : ", so it starts
  // on a row of its own; the second fits. A number that is not negative has a blank where the
  // minus would stand.
  EXPECT_EQ(capture.Text(), "Record  12 : \r\n" + long_line +
                                "\r\n*ERROR* Ruolo non corretto\r\n"
                                "Record -5 : MixedCase,Z,1\r\n*ERROR* Ruolo non corretto\r\n");
}

TEST(CheckSheetLine, NumbersEveryLineAndStartsAgainWithEachSheet) {
  ConsoleCapture capture;
  ResetTallies();
  // Empty lines are counted but not checked as records, so B is number 3 and C number 6, and
  // neither the blanks nor A add an error.
  for (const std::string_view line : {"A,P,1", "", "B,X,2", "", "", "C,Y,3"}) CheckSheetLine(line);
  EXPECT_EQ(ErrorLineCount(), 2);
  EXPECT_EQ(Tallies().role_count[kGoalkeeper], 1);
  EXPECT_EQ(capture.Text(),
            "Record  3 : B,X,2\r\n*ERROR* Ruolo non corretto\r\n"
            "Record  6 : C,Y,3\r\n*ERROR* Ruolo non corretto\r\n");
  ResetTallies();
  EXPECT_EQ(ErrorLineCount(), 0);
  // The capture still holds the errors of the first sheet, so only the text after this point is
  // compared.
  const std::size_t before = capture.Text().size();
  CheckSheetLine("D,Z,4");
  EXPECT_EQ(capture.Text().substr(before), "Record  1 : D,Z,4\r\n*ERROR* Ruolo non corretto\r\n");
}

TEST(ReadSheetRecord, RefusedValueIsFatalAndAddsNothing) {
  ResetTallies();
  // 40000, 32770 from "3277E1" and 65535 from "&HFFFF&" do not fit in 16 bits. A "%" after a
  // number that is too large or has an exponent is a type mismatch instead.
  for (const auto& [line, failure] : {std::pair{".MAS,P,40000", Failure::kOverflow},
                                      std::pair{"A,P,40000%", Failure::kTypeMismatch},
                                      std::pair{"A,P,3277E1", Failure::kOverflow},
                                      std::pair{"A,P,25E-1%", Failure::kTypeMismatch},
                                      std::pair{"A,P,&HFFFF&", Failure::kOverflow}}) {
    try {
      ReadSheetRecord(line, 1);
      // Reached only if nothing was thrown, which would otherwise let the case pass unseen.
      ADD_FAILURE() << line;
    } catch (const RefusedValue& caught) {
      EXPECT_EQ(caught.failure, failure) << line;
    }
  }
  // The value is read before a tally changes: even ".MAS", which needs no role, sets no flag when
  // its number is refused.
  EXPECT_EQ(Tallies().mas_flag, 0);
  EXPECT_EQ(Tallies().role_count[kGoalkeeper], 0);
}

}  // namespace
}  // namespace velmor
