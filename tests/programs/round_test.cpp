// A league round through the real velmor-decode: every kind of sheet named
// on its summary line, the teams that sent nothing, and the round as a table.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// `text`'s lines (each ended by CR LF) encoded with `tables`, as velmor does.
std::string Encoded(const std::string& text, const CodeTables& tables, std::uint64_t seed) {
  RandomGenerator random(seed);
  std::string encoded;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    AppendEncodedLine(encoded, text.substr(start, end - start), tables, random);
    // Steps over the CR LF, which the encoder is not given. The text must end in one, or npos + 2
    // would wrap to 1 and the loop would not end.
    start = end + 2;
  }
  return encoded;
}

// A key that is not the built-in one, the same in every run.
CodeTables OtherKey() {
  return *ShuffledTables([](std::span<unsigned char> into) {
    // Static, so that each call of the lambda goes on in the sequence; a local generator would
    // start again from 77 and fill every span with the same first bytes.
    static RandomGenerator source(77);
    for (unsigned char& byte : into) byte = static_cast<unsigned char>(source.Next());
    return true;
  });
}

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  // Changes the first match alone. `from` must occur in the text: replace throws std::out_of_range
  // when given npos.
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The fields of one CSV row without quoted fields.
std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> fields;
  // Stops at the first CR, so a row may be passed with its line end and whatever follows it.
  std::stringstream stream(row.substr(0, row.find('\r')));
  for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
  // getline yields nothing after a final comma: "a,b," would give two fields, and the empty third
  // one is added here.
  if (row.starts_with(",") || row.find(",\r") != std::string::npos) fields.emplace_back();
  return fields;
}

// A round of every kind of sheet: legal, one error, four errors with a
// record's, a failing value, a fault, another league's key, and a sheet of
// a team that is not on the list; Torino sent nothing.
class Round : public ::testing::Test {
 protected:
  void SetUp() override {
    // WriteFile's targets below are in this folder, so it has to be there first.
    std::filesystem::create_directory(dir_.Path() / "round7");
    const std::string team = ReadFile(testing::ExamplesFolder() + "team.txt");
    Sheet("juve", team);
    // The first goalkeeper becomes a defender, which leaves 0 goalkeepers and 4 defenders where
    // the legal team has 1 and 3.
    Sheet("lazio", Replaced(team, ",P,", ",D,"));
    Sheet("roma", ReadFile(testing::ExamplesFolder() + "errors.txt"));
    // The value is too large for the check, which refuses the sheet at this record, the seventh,
    // instead of counting errors.
    Sheet("siena", Replaced(team, "MORO,C,7", "MORO,C,99999"));
    WriteFile(dir_ / "round7/parma.enc", "0001\r\n10011x");
    WriteFile(dir_ / "round7/genoa.enc", Encoded(team, OtherKey(), 3));
    Sheet("extra", team);
    // The list also tries its own format: a # line and an empty line name no team, case does not
    // matter when JUVE is matched with juve.enc, and the blanks around Torino are dropped.
    WriteFile(dir_ / "teams.txt",
              "# round 7\r\nJUVE\r\nLazio\r\n\r\nroma\r\nSiena\r\nParma\r\n"
              "Genoa\r\n  Torino  \r\n");
  }

  void Sheet(const std::string& name, const std::string& text) {
    // The length of the name serves as the seed, so a sheet is encoded alike in each run: 4 for
    // juve, 5 for lazio.
    WriteFile(dir_ / ("round7/" + name + ".enc"), Encoded(text, BuiltInTables(), name.size()));
  }

  RunResult Decode(const std::vector<std::string>& arguments) {
    // Runs in the temporary folder, so the relative names given as arguments are the ones expected
    // in the output.
    return RunProgram(testing::DecodePath(), arguments, {}, dir_.Path().string());
  }

  // The summary and the table keep this order, with the missing teams after it. juve comes first
  // because the tests find the start of the summary by its name.
  const std::vector<std::string> files_ = {
      "round7/juve.enc",  "round7/lazio.enc", "round7/roma.enc", "round7/siena.enc",
      "round7/parma.enc", "round7/genoa.enc", "round7/extra.enc"};
  TempDir dir_;
};

// `words` is a copy, so the options can be put ahead of `files_` without changing either list.
std::vector<std::string> With(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

TEST_F(Round, EachSummaryLineNamesItsProblemsAndEachMissingTeamIsListed) {
  const RunResult run = Decode(With({"--check", "--teams", "teams.txt"}, files_));
  // The colon and blank tell the summary line from the section heading "== round7/juve.enc", and
  // as juve is the first sheet, all of the summary follows from here.
  const std::string summary = run.out.substr(run.out.rfind("round7/juve.enc: "));
  // The total is the seven teams listed plus extra, which is counted though not on the list: 2 ok
  // (juve and extra), 2 with errors, 1 refused, 2 not decoded and 1 missing make 8.
  EXPECT_EQ(summary,
            "round7/juve.enc: ok\r\n"
            "round7/lazio.enc: 1 error: Numero -portieri- invalido\r\n"
            "round7/roma.enc: 4 errors: record 4 Ruolo non corretto; Numero -difensori- "
            "invalido; Non ci sono 11 giocatori; Regola del triplo fallita fra Di e At\r\n"
            "round7/siena.enc: Overflow at record 7: MORO,C,99999\r\n"
            "round7/parma.enc: not decoded: line 2, column 6\r\n"
            "round7/genoa.enc: not decoded: wrong tables?\r\n"
            "round7/extra.enc: ok: not on the team list\r\n"
            "Torino: missing\r\n"
            "8 teams: 2 ok, 2 with errors, 1 refused, 2 not decoded, 1 missing\r\n");
  // Sheets with errors alone give 3, as other tests here show; a sheet not decoded or a team
  // missing turns that into 1.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");

  // A missing team alone makes the status 1; without a list nobody is missing.
  WriteFile(dir_ / "two.txt", "Juve\nTorino\n");
  // This list ends its lines with LF alone, where teams.txt has CR LF; both are read.
  const RunResult missing = Decode({"--check", "--teams", "two.txt", "round7/juve.enc"});
  EXPECT_TRUE(missing.out.ends_with(
      "round7/juve.enc: ok\r\nTorino: missing\r\n2 teams: 1 ok, 0 with errors, 0 refused, 0 not "
      "decoded, 1 missing\r\n"))
      << missing.out;
  EXPECT_EQ(missing.status, 1);
  // Without a list the total counts sheets, not teams, and has no "missing" figure.
  const RunResult plain = Decode({"--check", "round7/juve.enc"});
  EXPECT_TRUE(plain.out.ends_with(
      "round7/juve.enc: ok\r\n1 sheet: 1 ok, 0 with errors, 0 refused, 0 not decoded\r\n"));
  EXPECT_EQ(plain.status, 0);
  // The sections are the same with a list as without.
  const RunResult sections = Decode(With({"--check"}, files_));
  // Compares all that comes before the first summary line, since the summaries themselves differ
  // by the list's remarks.
  EXPECT_EQ(sections.out.substr(0, sections.out.find("round7/juve.enc: ")),
            run.out.substr(0, run.out.find("round7/juve.enc: ")));
  const RunResult no_list = Decode({"--check", "--teams", "none.txt", "round7/juve.enc"});
  // A list that cannot be read gives status 1, not the 2 of a wrong command line.
  EXPECT_EQ(no_list.err, "velmor-decode: none.txt: File not found\n");
  EXPECT_EQ(no_list.status, 1);
}

TEST_F(Round, TheTableHasARowPerSheetAndPerMissingTeam) {
  const RunResult run = Decode(With({"--check", "--csv", "--teams", "teams.txt"}, files_));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  // Stands for the 20 figure columns after `problems`, each left empty: one comma before each.
  // With the 4 columns in front, a row has 24 fields.
  const std::string empty_figures(20, ',');
  // A refused sheet has 0 errors, while one not decoded or missing leaves that field empty. Sheets
  // with errors still get their figures, and a problem is quoted only where it holds a comma.
  EXPECT_EQ(run.out,
            "file,status,errors,problems,goalkeepers,sweepers,defenders,midfielders,attackers,"
            "level_p,level_l,level_d,level_c,level_a,bonus_p,bonus_l,bonus_d,bonus_c,bonus_a,"
            "cat,tfg,d,pgp,masseur\r\n"
            "round7/juve.enc,ok,0,,1,1,3,4,2,6,5,19,28,15,0,0,0,3,2,1,0,0,2,1\r\n"
            "round7/lazio.enc,errors,1,Numero -portieri- invalido,0,1,4,4,2,0,5,25,28,15,0,0,0,3,"
            "2,1,0,0,2,1\r\n"
            "round7/roma.enc,errors,4,record 4 Ruolo non corretto; Numero -difensori- invalido; "
            "Non ci sono 11 giocatori; Regola del triplo fallita fra Di e At,1,1,1,2,2,6,5,7,15,"
            "38,0,0,0,0,0,0,0,0,0,0\r\n"
            "round7/siena.enc,refused,0,\"Overflow at record 7: MORO,C,99999\"" +
                empty_figures +
                "\r\n"
                "round7/parma.enc,not decoded,,\"line 2, column 6\"" +
                empty_figures +
                "\r\n"
                "round7/genoa.enc,wrong tables,,wrong tables?" +
                empty_figures +
                "\r\n"
                "round7/extra.enc,ok,0,not on the team list,1,1,3,4,2,6,5,19,28,15,0,0,0,3,2,1,0,0,"
                "2,1\r\n"
                "Torino,missing,," +
                empty_figures + "\r\n");
  // The status is the one the summary gives.
  EXPECT_EQ(Decode({"--check", "--csv", "round7/lazio.enc"}).status, 3);
  EXPECT_EQ(Decode({"--check", "--csv", "round7/juve.enc"}).status, 0);
}

TEST_F(Round, ATableRowHoldsTheFiguresOfTheSheetsReport) {
  // A sheet with every figure: bonus levels, TFG, D and PGP totals.
  Sheet("figures",
        "ROSSI,P,6\r\nVERDI,D,7\r\nNERI,D,6\r\nGIALLI,D,6\r\nBLU,D,5\r\nBRUNO,C,8\r\n"
        "MORO,C,7\r\nRUSSO,C,7\r\nFERRARI,C,6\r\nESPOSITO,A,7\r\nROMANO,A,8\r\n.TFG\r\n"
        ".PGP,A,2\r\n.D,D,4\r\n.CAT,C,1\r\n.D,P,3\r\n");
  const RunResult report = Decode({"--check", "round7/figures.enc"});
  const RunResult table = Decode({"--check", "--csv", "round7/figures.enc"});
  // Skips the header row; the one sheet's row is all that follows.
  const std::string row = table.out.substr(table.out.find("\r\n") + 2);
  const std::vector<std::string> f = Fields(row);
  // ASSERT, because the lines below index up to f[23] and would read past the end of a shorter
  // row.
  ASSERT_EQ(f.size(), 24u) << row;
  // The report's own lines, built from the row's figures.
  const auto level = [&](std::size_t role) {
    // Levels are in fields 9 to 13 and bonuses in 14 to 18, in the order P, L, D, C, A. Both are
    // padded to two places and a zero bonus is left out: level 6 with bonus 3 reads " 6 + 3".
    std::string text = (f[9 + role].size() < 2 ? " " : "") + f[9 + role];
    if (f[14 + role] != "0")
      text += " +" + std::string(f[14 + role].size() < 2 ? " " : "") + f[14 + role];
    return text;
  };
  // Sweepers and defenders are added into one digit, the other two are joined on as text: 0 + 4
  // defenders, 4 midfielders and 2 attackers make 442.
  const std::string formation = "Modulo: " + std::to_string(std::stoi(f[5]) + std::stoi(f[6])) +
                                f[7] + f[8] + (f[19] == "1" ? " CAT" : "") +
                                (f[20] == "1" ? " TFG" : "") + " \r\n";
  const std::string levels = "Livelli: " + level(0) + " - " + level(1) + " - " + level(2) + " - " +
                             level(3) + " - " + level(4) + " \r\n";
  // The lines are searched as one string, so they must also follow each other in the report with
  // nothing between them.
  EXPECT_NE(report.out.find(formation + levels + "D: " + f[21] + " \r\nPGP: " + f[22] + " \r\n"),
            std::string::npos)
      << report.out << row;
  EXPECT_EQ(f[4], "1");
  EXPECT_EQ(f[20], "1");
  // The sum of the sheet's two .D records, 4 and 3.
  EXPECT_EQ(f[21], "7");
  EXPECT_EQ(f[23], "0");
  EXPECT_NE(report.out.find("Non c'\x8A massaggiatore"), std::string::npos);
}

TEST_F(Round, NamesWithCommasQuotesAndAccentsAreQuotedInUtf8) {
  const std::string team = ReadFile(testing::ExamplesFolder() + "team.txt");
  const struct {
    std::string file;
    std::string field;
  } cases[] = {
      {"round7/a,b.enc", "\"round7/a,b.enc\""},
      {"round7/say \"hi\".enc", "\"round7/say \"\"hi\"\".enc\""},
      {"round7/citt\x85.enc", "round7/citt\xc3\xa0.enc"},        // code page 437
      {"round7/perch\xc3\xa9.enc", "round7/perch\xc3\xa9.enc"},  // UTF-8 already
  };
  // A comma or a quote puts the name in quotes, with inner quotes doubled; an accent alone does
  // not. The same team is used each time, so the rest of the row stays the same.
  for (const auto& c : cases) {
    WriteFile(dir_ / c.file, Encoded(team, BuiltInTables(), 1));
    const RunResult run = Decode({"--check", "--csv", c.file});
    const std::string row = run.out.substr(run.out.find("\r\n") + 2);
    EXPECT_EQ(row, c.field + ",ok,0,,1,1,3,4,2,6,5,19,28,15,0,0,0,3,2,1,0,0,2,1\r\n") << c.file;
  }
  // A team list in code page 437 names a team whose file is in UTF-8.
  WriteFile(dir_ / "list.txt", "CITT\x85\nPerch\x82\n");
  // The list's byte 0x82 and the file's two UTF-8 bytes are the same letter, so the team must be
  // matched across both the encodings and the capital P.
  const RunResult listed =
      Decode({"--check", "--csv", "--teams", "list.txt", "round7/perch\xc3\xa9.enc"});
  EXPECT_TRUE(listed.out.ends_with("CITT\xc3\xa0,missing,," + std::string(20, ',') + "\r\n"))
      << listed.out;
  EXPECT_EQ(listed.out.find("not on the team list"), std::string::npos) << listed.out;
  // The capital P is the list's spelling, so finding it would mean that the team was reported as
  // missing.
  EXPECT_EQ(listed.out.find("Perch"), std::string::npos) << listed.out;
}

TEST_F(Round, ARedirectedCheckWritesOnlyWhereItIsSent) {
  // Typed at a terminal, with the output sent to a file: the terminal
  // shows none of the sections or the summary.
  testing::PtySession session({"--check", "round7/juve.enc", "round7/lazio.enc"},
                              dir_.Path().string(), {"LANG=C.UTF-8"}, dir_ / "round.txt",
                              testing::DecodePath());
  // Status 3 comes from lazio's error. Waiting for the exit also makes sure that round.txt is
  // complete before it is read.
  EXPECT_EQ(session.WaitForExit(), 3);
  EXPECT_EQ(session.Screen(), "");
  const std::string report = ReadFile(dir_ / "round.txt");
  EXPECT_TRUE(report.starts_with("== round7/juve.enc\r\n")) << report;
  EXPECT_TRUE(report.ends_with("2 sheets: 1 ok, 1 with errors, 0 refused, 0 not decoded\r\n"));
}

TEST_F(Round, TeamsAndTableAreForTheCheckAlone) {
  // In turn: each option without --check, --teams taking the sheet's name as its list so that no
  // sheet is left, and --csv given twice.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--csv", "round7/juve.enc"},
        std::vector<std::string>{"--teams", "teams.txt", "round7/juve.enc"},
        std::vector<std::string>{"--check", "--teams", "round7/juve.enc"},
        std::vector<std::string>{"--check", "--csv", "--csv", "round7/juve.enc"}}) {
    const RunResult run = Decode(words);
    // Status 2 marks a wrong command line, found before a sheet's report is written, so standard
    // output stays empty.
    EXPECT_EQ(run.status, 2) << words[0] << " " << words[1];
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace velmor
