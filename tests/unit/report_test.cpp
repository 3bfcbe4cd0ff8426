/*
 * Feeds small made-up sheets to the checker record by record and compares the summary it prints:
 * error lines first, then formation, level sums, bonuses and the masseur line. The tallies live
 * outside the tests and carry over from sheet to sheet, so ReportFor clears them, reads the
 * records and only then prints. Tail builds the expected part after the errors, and With adds
 * records to a base sheet.
 */
#include <gtest/gtest.h>

#include "checker/records.h"
#include "checker/report.h"
#include "tests/support.h"

namespace velmor {
namespace {

// The report printed for a sheet of `records`; every *ERROR* line printed is counted.
std::string ReportFor(const std::vector<std::string>& records) {
  // Capturing starts before the records are read, so error lines printed while reading are counted
  // too.
  testing::ConsoleCapture capture;
  ResetTallies();
  std::int16_t number = 0;
  for (const std::string& record : records) ReadSheetRecord(record, ++number);
  // Where the summary starts: what reading the records printed is cut from the result, though not
  // from the error count.
  const std::size_t before = capture.Text().size();
  PrintSummary();
  const std::string& text = capture.Text();
  int error_lines = 0;
  for (std::size_t at = text.find("*ERROR*"); at != std::string::npos;
       at = text.find("*ERROR*", at + 1)) {
    // Only a mark at the start of a line counts, so a record quoted inside a message cannot add to
    // the number.
    if (at == 0 || text[at - 1] == '\n') ++error_lines;
  }
  EXPECT_EQ(ErrorLineCount(), error_lines) << text;
  return text.substr(before);
}

// The levels run keeper, sweeper, defenders, midfielders, forwards. With `masseur` true the
// closing line is left out, as it reports that there is none.
std::string Tail(std::string_view formation, std::string_view levels, std::string_view d = " 0",
                 std::string_view pgp = " 0", bool masseur = false) {
  return " \r\nModulo: " + std::string(formation) + " \r\nLivelli: " + std::string(levels) +
         " \r\nD:" + std::string(d) + " \r\nPGP:" + std::string(pgp) + " \r\n \r\n" +
         (masseur ? "" : "Non c'\x8A massaggiatore\r\n");
}

// The sums behind the expected levels: keeper 6, sweeper 5, defenders 7+6+6 = 19, midfielders
// 8+7+7+6 = 28, forwards 7+8 = 15. The sweeper counts as a defender in the formation, so 3+1 gives
// the first 4 of 442. Entry 1 must stay the sweeper, as a later test replaces it by index.
const std::vector<std::string> kElevenPlayers = {
    "ROSSI,P,6", "BIANCHI,L,5", "VERDI,D,7",   "NERI,D,6",     "GIALLI,D,6", "BRUNO,C,8",
    "MORO,C,7",  "RUSSO,C,7",   "FERRARI,C,6", "ESPOSITO,A,7", "ROMANO,A,8",
};

std::vector<std::string> With(std::vector<std::string> records, std::vector<std::string> more) {
  records.insert(records.end(), more.begin(), more.end());
  return records;
}

// No sweeper is no error, and equal sums of 0 break no rule of three.
TEST(PrintSummary, EmptySheet) {
  EXPECT_EQ(ReportFor({}),
            "*ERROR* Numero -portieri- invalido\r\n"
            "*ERROR* Numero -difensori- invalido\r\n"
            "*ERROR* Numero -centrocampisti- invalido\r\n"
            "*ERROR* Numero -attaccanti- invalido\r\n"
            "*ERROR* Non ci sono 11 giocatori\r\n" +
                Tail("000", " 0 -  0 -  0 -  0 -  0"));
}

TEST(PrintSummary, ValidElevenWithAndWithoutMasseur) {
  EXPECT_EQ(ReportFor(kElevenPlayers), Tail("442", " 6 -  5 - 19 - 28 - 15"));
  // A bonus is shown after its group's sum, not added to it: .CAT,C,3 turns 28 into "28 + 3". The
  // .D and .PGP values show up again on their own lines.
  EXPECT_EQ(ReportFor(With(kElevenPlayers, {".MAS", ".CAT,C,3", ".D,P,2", ".PGP,A,4"})),
            Tail("442 CAT", " 6 + 2 -  5 - 19 - 28 + 3 - 15 + 4", " 2", " 4", true));
}

TEST(PrintSummary, TwelvePlayers) {
  EXPECT_EQ(ReportFor(With(kElevenPlayers, {"VIOLA,D,6"})),
            "*ERROR* Non ci sono 11 giocatori\r\n" + Tail("542", " 6 -  5 - 25 - 28 - 15"));
}

TEST(PrintSummary, CountRulesOneByOne) {
  // Eleven players, so that the sweeper rule alone fails; 2 sweepers and 2 defenders make the 4 of
  // 424.
  const std::vector<std::string> two_sweepers = {"P,P,1", "L,L,1", "M,L,1", "D,D,1",
                                                 "E,D,1", "C,C,1", "F,C,1", "A,A,1",
                                                 "B,A,1", "G,A,1", "H,A,1"};
  EXPECT_EQ(ReportFor(two_sweepers),
            "*ERROR* Numero -liberi- invalido\r\n" + Tail("424", " 1 -  2 -  2 -  2 -  4"));
  const std::vector<std::string> two_keepers = {"P,P,1", "Q,P,1", "D,D,1", "E,D,1",
                                                "F,D,1", "C,C,1", "G,C,1", "H,C,1",
                                                "A,A,1", "B,A,1", "I,A,1"};
  EXPECT_EQ(ReportFor(two_keepers),
            "*ERROR* Numero -portieri- invalido\r\n" + Tail("333", " 2 -  0 -  3 -  3 -  3"));
}

TEST(PrintSummary, TfgWithAndWithoutSweeper) {
  std::vector<std::string> no_sweeper = kElevenPlayers;
  no_sweeper[1] = "BIANCHI,D,5";
  EXPECT_EQ(ReportFor(With(no_sweeper, {".TFG"})), Tail("442 TFG", " 6 -  0 - 24 - 28 - 15"));
  // TFG is refused once a sweeper is there. CAT is printed before TFG although its record comes
  // later.
  EXPECT_EQ(ReportFor(With(kElevenPlayers, {".TFG", ".CAT,A,1"})),
            "*ERROR* TFG con il libero\r\n" + Tail("442 CAT TFG", " 6 -  5 - 19 - 28 - 15 + 1"));
}

TEST(PrintSummary, RuleOfThreeIsStrict) {
  // Defenders add up to 10, so midfielders may reach 3 x 10 = 30 but not 31. The keeper's 1 takes
  // no part, or both sheets would fail.
  const std::vector<std::string> base = {"P,P,1", "D,D,5", "E,D,5", "A,A,10", "B,A,10"};
  const std::string errors = "*ERROR* Non ci sono 11 giocatori\r\n";
  EXPECT_EQ(ReportFor(With(base, {"C,C,15", "F,C,16"})),
            errors + "*ERROR* Regola del triplo fallita fra Di e Ce\r\n" +
                Tail("222", " 1 -  0 - 10 - 31 - 20"));
  EXPECT_EQ(ReportFor(With(base, {"C,C,15", "F,C,15"})),
            errors + Tail("222", " 1 -  0 - 10 - 30 - 20"));
}

TEST(PrintSummary, EveryRuleOfThreeMessage) {
  const auto messages = [](const std::vector<std::string>& sheet) {
    std::string report = ReportFor(sheet);
    return report.substr(0, report.find(" \r\nModulo"));
  };
  const std::string count = "*ERROR* Non ci sono 11 giocatori\r\n";
  const std::string prefix = "*ERROR* Regola del triplo fallita fra ";
  const std::vector<std::string> base = {"P,P,1", "D,D,1", "E,D,1", "C,C,1",
                                         "F,C,1", "A,A,1", "B,A,1"};
  // Defenders reach 1+1+20 = 22, above 3 x 2 for both other groups, so two messages come, each
  // naming the weaker group first.
  EXPECT_EQ(messages(With(base, {"G,D,20"})),
            count + prefix + "Ce e Di\r\n" + prefix + "At e Di\r\n");
  EXPECT_EQ(messages(With(base, {"G,C,20"})),
            count + prefix + "Di e Ce\r\n" + prefix + "At e Ce\r\n");
  EXPECT_EQ(messages(With(base, {"G,A,20"})),
            count + prefix + "Di e At\r\n" + prefix + "Ce e At\r\n");
}

TEST(PrintSummary, FieldsThatOverflowAndHiddenNegativeBonus) {
  std::vector<std::string> ten_defenders = {"P,P,123", "A,A,-3",    "B,A,1",  "C,C,1",
                                            "F,C,1",   ".CAT,L,-5", ".D,D,-2"};
  for (int n = 0; n < 10; ++n) ten_defenders.push_back("D" + std::to_string(n) + ",D,1");
  const std::string report = ReportFor(ten_defenders);
  // A number too wide for its field is printed whole after a "%": 10 defenders in a one-digit
  // field give "%10", then 2 and 2.
  EXPECT_NE(report.find("Modulo: %1022 CAT \r\n"), std::string::npos) << report;
  // Forwards add up to -3+1 = -2, which just fits two places. The negative bonuses on sweeper and
  // defenders are not shown beside the sums, yet D still prints -2.
  EXPECT_NE(report.find("Livelli: %123 -  0 - 10 -  2 - -2 \r\nD:-2 \r\n"), std::string::npos)
      << report;
}

TEST(PrintSummary, SumsWrapAt16Bits) {
  // Defenders: 60000 - 65536 = -5536.
  const std::string report = ReportFor({"D,D,30000", "E,D,30000", "C,C,11000", "A,A,11000"});
  EXPECT_NE(report.find("Livelli:  0 -  0 - %-5536 - %11000 - %11000 \r\n"), std::string::npos)
      << report;
  // 3 x 11000 wraps to -32536, below every other group.
  EXPECT_NE(report.find("fra Ce e Di\r\n"), std::string::npos);
  // Without the wrap, 33000 would be above 11000 and this message would not come.
  EXPECT_NE(report.find("fra Ce e At\r\n"), std::string::npos);
}

}  // namespace
}  // namespace velmor
