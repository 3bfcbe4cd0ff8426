// velmor-decode --check against velmor itself: sheets encoded by velmor and
// checked in one call give the reports velmor printed for them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>
#include <utility>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// What velmor prints between these two markers is a sheet's section. `Between` leaves both markers
// out, so a section starts after the CR LF of the first and stops before the dots of the second.
constexpr std::string_view kMumble = "mumble mumble.......\r\n";
constexpr std::string_view kYeah = ".........Yeah!";

// Eleven players and a bonus, one of them with a name wider than the console.
const std::string kLegalSheet =
    "ROSSI,P,6\r\nBIANCHI,L,5\r\nVERDI,D,7\r\n\r\n" + std::string(90, 'N') +
    ",D,6\r\nGIALLI,D,6\r\nBRUNO,C,8\r\nMORO,C,7\r\nRUSSO,C,7\r\nFERRARI,C,6\r\n"
    "ESPOSITO,A,7\r\nROMANO,A,8\r\n.CAT,C,3\r\n";
// Bad roles in records that hold a LF, a LF and CR, and a line wider than
// the console, after empty lines, and too few players for the rules.
const std::string kBrokenSheet = "ROSSI,P,6\r\nNERI\nX,X,6\r\n\r\n" + std::string(90, 'L') +
                                 ",Z,1\r\nVERDI,D,7\r\nA\n\rB,Q,2\r\n.MAS\r\nBRUNO,C,8\r\n"
                                 "ESPOSITO,A,30\r\n";
// A record error, then a level too large for 16 bits in record 5.
const std::string kOverflowSheet = "ROSSI,P,6\r\n\r\nBAD,Q,1\r\n\r\nBIG,A,40000\r\nAFTER,X,1\r\n";
// The level 1.5% ends velmor's check with a type mismatch in the first record. The sheet is also
// short enough that `--check` adds the `NotChecked` line after its section.
const std::string kMismatchSheet = "ROSSI,P,1.5%\r\n";
// The line after the section of a sheet too short for its key to be checked.
std::string NotChecked(const std::string& file) {
  return "velmor-decode: " + file +
         ": the key could not be checked: too few of the text's characters recur\r\n";
}

// The words of the broken sheet's summary line: each error line's message.
const std::string kBrokenWords =
    ": 9 errors: record 2 Ruolo non corretto; record 4 Ruolo non corretto; record 6 Ruolo non "
    "corretto; Numero -difensori- invalido; Numero -centrocampisti- invalido; Numero "
    "-attaccanti- invalido; Non ci sono 11 giocatori; Regola del triplo fallita fra Di e At; "
    "Regola del triplo fallita fra Ce e At\r\n";

// The text of `text` between the end of `from` and the start of `to`.
std::string Between(const std::string& text, std::string_view from, std::string_view to) {
  // The search for `to` starts behind the end of `from`, so an earlier copy of `to` is never taken
  // for the end.
  const std::size_t start = text.find(from);
  // A missing `from` is passed on as npos, so the one test below covers both markers.
  const std::size_t end = start == std::string::npos ? start : text.find(to, start + from.size());
  if (end == std::string::npos) {
    // ADD_FAILURE marks the test as failed and goes on, which suits a function that returns a
    // value; the ASSERT macros need one that returns void. The caller then compares against an
    // empty string.
    ADD_FAILURE() << "no '" << from << "' ... '" << to << "' in:\n" << text;
    return {};
  }
  return text.substr(start + from.size(), end - start - from.size());
}

// Counts the marker only at the start of a row, so a record that happens to contain `*ERROR*` in
// its text adds nothing.
int ErrorLines(std::string_view section) {
  int count = 0;
  for (std::size_t at = section.find("*ERROR*"); at != std::string_view::npos;
       at = section.find("*ERROR*", at + 1)) {
    // The test for position 0 has to come first, since there is no character before it to look at.
    // Rows end in CR LF, so the character before a new row is the LF.
    if (at == 0 || section[at - 1] == '\n') ++count;
  }
  return count;
}

// Four sheets encoded by velmor, with the section velmor's own run of each
// leads one to expect.
class SheetCheck : public ::testing::Test {
 protected:
  // Leaves four encoded sheets and one damaged file in the folder, and the expected sections in
  // `section_`. The tests name the `.enc` files, so the velmor runs that write them have to come
  // first.
  void SetUp() override {
    Expect("legal", kLegalSheet);
    Expect("broken", kBrokenSheet);
    ExpectFailing("overflow", kOverflowSheet, "Overflow", 5);
    ExpectFailing("mismatch", kMismatchSheet, "Type mismatch", 1);
    WriteFile(dir_ / "bad.enc", "0001\r\n10011x");
  }

  RunResult Velmor(const std::string& name, const std::vector<std::string>& arguments = {}) {
    // The input answers velmor's three questions in turn: the sheet, the encoded file and `n` to
    // stop. The names are relative, so the run has to start in the scratch folder.
    return RunProgram(testing::VelmorPath(), arguments, name + ".txt\n" + name + ".enc\nn",
                      dir_.Path().string());
  }

  // A sheet velmor checks and encodes in one run.
  void Expect(const std::string& name, const std::string& sheet) {
    // The sheet must be on disk before velmor runs, as the first answer names it.
    WriteFile(dir_ / (name + ".txt"), sheet);
    const RunResult run = Velmor(name);
    // Status 0 also holds for a sheet with rule errors: velmor reports them and still encodes.
    // Only `--check` turns them into status 3.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    section_[name] = Between(run.out, kMumble, kYeah);
  }

  // A sheet whose failing value ends velmor's check, so only /N encodes it
  // whole; its section is velmor's text up to the fatal report.
  void ExpectFailing(const std::string& name, const std::string& sheet, std::string_view failure,
                     int record) {
    WriteFile(dir_ / (name + ".txt"), sheet);
    const RunResult checked = Velmor(name);
    ASSERT_EQ(checked.status, 1) << checked.out;
    const std::string ending = " at record " + std::to_string(record);
    // velmor prints a CR LF, the failure and `in line`, while `--check` prints the failure and `at
    // record`. So the text is cut before that CR LF and the other wording is put in its place, for
    // example `Overflow at record 5`.
    section_[name] = Between(checked.out, kMumble, "\r\n" + std::string(failure) + " in line ") +
                     std::string(failure) + ending + "\r\n";
    summary_[name] = std::string(failure) + ending;
    // This second run has to follow the checked one, because it writes the same `.enc` file again,
    // this time with every record.
    ASSERT_EQ(Velmor(name, {"/N"}).status, 0);
  }

  RunResult Check(const std::vector<std::string>& files, std::string_view input = {},
                  const std::vector<std::string>& environment = {}) {
    std::vector<std::string> arguments{"--check"};
    // `files` is passed on word for word, so a test can also put options such as `--tables
    // league.tab` in it.
    arguments.insert(arguments.end(), files.begin(), files.end());
    return RunProgram(testing::DecodePath(), arguments, input, dir_.Path().string(), environment);
  }

  TempDir dir_;
  // Keyed by the sheet's name without `.enc`. GoogleTest builds a new fixture for each test, so a
  // sheet added by one test is not seen by another.
  std::map<std::string, std::string> section_;
  std::map<std::string, std::string> summary_;
};

TEST_F(SheetCheck, EachSectionIsWhatVelmorPrintedForTheSheet) {
  // These first checks guard the expectations themselves: two empty sections would otherwise agree
  // with too little output.
  EXPECT_EQ(ErrorLines(section_["legal"]), 0);
  // Three bad roles, in records 2, 4 and 6, and six broken rules for the sheet as a whole make
  // nine.
  EXPECT_EQ(ErrorLines(section_["broken"]), 9);
  // 0x8A is the letter è in code page 437. When the output is not a terminal, this byte comes
  // through as it is.
  EXPECT_NE(section_["legal"].find("Non c'\x8A massaggiatore\r\n"), std::string::npos);
  // Only CR LF ends a record, so `A`, LF, CR, `B,Q,2` is one record. Its LF is printed as CR LF
  // and its own CR follows. The second blank after `Record` stands where a negative number has its
  // minus sign.
  EXPECT_NE(section_["broken"].find("Record  6 : A\r\n\rB,Q,2\r\n"), std::string::npos);

  const RunResult run = Check({"legal.enc", "broken.enc", "overflow.enc", "mismatch.enc"});
  // The sections come first, in the order of the arguments, then one summary line for each sheet,
  // then the totals. A refused sheet is counted apart from those with errors, even though the
  // overflow sheet also has a bad role in record 3.
  EXPECT_EQ(run.out,
            "== legal.enc\r\n" + section_["legal"] + "== broken.enc\r\n" + section_["broken"] +
                "== overflow.enc\r\n" + section_["overflow"] + "== mismatch.enc\r\n" +
                section_["mismatch"] + NotChecked("mismatch.enc") +
                "legal.enc: ok\r\n"
                "broken.enc" +
                kBrokenWords +
                "overflow.enc: Overflow at record 5: BIG,A,40000\r\n"
                "mismatch.enc: Type mismatch at record 1: ROSSI,P,1.5%: key not checked\r\n"
                "4 sheets: 1 ok, 1 with errors, 2 refused, 0 not decoded\r\n");
  // Reports about the sheets go to standard output, in their place among the sections; standard
  // error stays empty.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 3);
}

TEST_F(SheetCheck, ASectionLongerThanTheConsoleBufferIsCountedWhole) {
  std::string sheet;
  // All 800 records have the unknown role Q, so each gives one error line.
  for (int record = 1; record <= 800; ++record) sheet += "X" + std::to_string(record) + ",Q,1\r\n";
  Expect("crowded", sheet);
  const std::string& section = section_["crowded"];
  // The error rows alone are 28 bytes each with their CR LF, and 800 of them make 22,400 bytes, so
  // the limit is passed with room to spare.
  EXPECT_GT(section.size(), 16384u);
  // 800 bad roles and five errors about the sheet as a whole.
  EXPECT_EQ(ErrorLines(section), 805);
  const RunResult run = Check({"crowded.enc"});
  const std::string totals = "1 sheet: 0 ok, 1 with errors, 0 refused, 0 not decoded\r\n";
  // The cut below relies on this prefix, so the test stops here if it is missing. The 16 added
  // there is the length of `== crowded.enc` and its CR LF.
  ASSERT_TRUE(run.out.starts_with("== crowded.enc\r\n" + section)) << run.out;
  // The summary line lists the first of the errors and counts the others.
  const std::string line = run.out.substr(section.size() + 16);
  EXPECT_TRUE(
      line.starts_with("crowded.enc: 805 errors: record 1 Ruolo non corretto; record 2 "
                       "Ruolo non corretto; record 3 "))
      << line;
  // The summary line is kept short however many errors there are. If it had no LF at all, `find`
  // would give npos, which fails this check too.
  EXPECT_LT(line.find('\n'), 2300u);
  EXPECT_NE(line.find("record 50 Ruolo non corretto; "), std::string::npos);
  // The number of errors left out is not fixed by the test. `totals` can join the pattern as it
  // is, since it has no character with a special meaning in a regular expression.
  EXPECT_TRUE(
      std::regex_search(line, std::regex("; and [0-9]+ more error lines\r\n" + totals + "$")))
      << line;
  EXPECT_EQ(run.status, 3);
}

TEST_F(SheetCheck, FilesThatCannotBeDecodedDoNotStopTheOthers) {
  const RunResult run = Check({"bad.enc", "legal.enc", "missing.enc", "broken.enc"});
  // A file that cannot be decoded still has its header, with the fault in place of a section, and
  // its own summary line. The summary keeps only the position or the reason.
  EXPECT_EQ(run.out,
            "== bad.enc\r\n"
            "velmor-decode: bad.enc: line 2, column 6: 'x' is not a digit or a line break\r\n"
            "== legal.enc\r\n" +
                section_["legal"] +
                "== missing.enc\r\n"
                "velmor-decode: missing.enc: File not found\r\n"
                "== broken.enc\r\n" +
                section_["broken"] +
                "bad.enc: not decoded: line 2, column 6\r\n"
                "legal.enc: ok\r\n"
                "missing.enc: not decoded: File not found\r\n"
                "broken.enc" +
                kBrokenWords + "4 sheets: 1 ok, 1 with errors, 0 refused, 2 not decoded\r\n");
  // The broken sheet alone would give 3; a file that could not be decoded outranks it.
  EXPECT_EQ(run.status, 1);
}

TEST_F(SheetCheck, WildcardsAreExpandedByTheProgramOnlyOnWindows) {
  const std::filesystem::path round = dir_.Path() / "round";
  // This makes `round` and, inside it, a folder whose name fits the pattern. Only files may be
  // picked up.
  std::filesystem::create_directories(round / "old.enc");
  // The copies are made in another order than the one expected below, so the program has to sort
  // the names. On Windows a search can also match a file's 8.3 short name, in which `.encoded`
  // shrinks to three letters. The first pair spells out its type, and the braces after it take
  // theirs from that.
  for (const auto& [from, to] : {std::pair{"broken.enc", "toro.enc"},
                                 {"legal.enc", "Juve.enc"},
                                 {"overflow.enc", "lazio.enc"},
                                 {"legal.enc", "long.encoded"}}) {
    std::filesystem::copy_file(dir_.Path() / from, round / to);
  }
  const RunResult run = Check({"round/*.enc", "round/*.zz"});
  // On Linux the shell expands wildcards, so a word that reaches the program
  // with one is a name like any other; the folder and the longer name never match.
  const std::string unmatched =
      testing::TestingWindowsBuild() ? "no file matches" : "File not found";
  const std::string no_match = "== round/*.zz\r\nvelmor-decode: round/*.zz: " + unmatched + "\r\n";
  if (testing::TestingWindowsBuild()) {
    // The first pattern gives three sheets, and the one without a match counts as a fourth, not
    // decoded. Each name keeps the folder as it was typed.
    EXPECT_EQ(run.out, "== round/Juve.enc\r\n" + section_["legal"] + "== round/lazio.enc\r\n" +
                           section_["overflow"] + "== round/toro.enc\r\n" + section_["broken"] +
                           no_match +
                           "round/Juve.enc: ok\r\n"
                           "round/lazio.enc: Overflow at record 5: BIG,A,40000\r\n"
                           "round/toro.enc" +
                           kBrokenWords +
                           "round/*.zz: not decoded: no file matches\r\n"
                           "4 sheets: 1 ok, 1 with errors, 1 refused, 1 not decoded\r\n");
  } else {
    EXPECT_EQ(run.out, "== round/*.enc\r\nvelmor-decode: round/*.enc: File not found\r\n" +
                           no_match +
                           "round/*.enc: not decoded: File not found\r\n"
                           "round/*.zz: not decoded: File not found\r\n"
                           "2 sheets: 0 ok, 0 with errors, 0 refused, 2 not decoded\r\n");
  }
  // Both branches have at least one name that could not be decoded, hence 1 on either system.
  EXPECT_EQ(run.status, 1);
}

TEST_F(SheetCheck, ExitStatusTellsTheWorstOutcome) {
  struct Case {
    std::vector<std::string> files;
    int status;
  };
  // Status 1, for a file not decoded, beats 3, for errors or a refusal, and 3 beats 0. The last
  // case has its undecodable file in the middle, so neither the first nor the last outcome
  // decides, nor the highest number. Naming a file twice is allowed.
  const Case cases[] = {
      {{"legal.enc"}, 0},
      {{"legal.enc", "legal.enc"}, 0},
      {{"legal.enc", "broken.enc"}, 3},
      {{"overflow.enc", "legal.enc"}, 3},
      {{"mismatch.enc"}, 3},
      {{"legal.enc", "missing.enc"}, 1},
      {{"broken.enc", "bad.enc", "overflow.enc"}, 1},
  };
  for (const Case& c : cases) {
    const RunResult run = Check(c.files);
    EXPECT_EQ(run.status, c.status) << c.files.front() << " ...\n" << run.out;
  }
}

TEST_F(SheetCheck, StandardInputAndTheLeaguesKey) {
  // The name `-` stands for standard input and is also what the header and the summary line show.
  const RunResult from_input = Check({"-"}, testing::ReadFile(dir_ / "broken.enc"));
  EXPECT_EQ(from_input.out, "== -\r\n" + section_["broken"] + "-" + kBrokenWords +
                                "1 sheet: 0 ok, 1 with errors, 0 refused, 0 not decoded\r\n");
  // Two digits are less than a group. The fault is placed where the unfinished group begins,
  // column 1, and not where the text stops; the file after it is still checked.
  const RunResult undecodable = Check({"-", "legal.enc"}, "12");
  EXPECT_EQ(undecodable.out,
            "== -\r\nvelmor-decode: standard input: line 1, column 1: the text ends inside a "
            "group\r\n== legal.enc\r\n" +
                section_["legal"] +
                "-: not decoded: line 1, column 1\r\nlegal.enc: ok\r\n"
                "2 sheets: 1 ok, 0 with errors, 0 refused, 1 not decoded\r\n");

  ASSERT_EQ(
      RunProgram(testing::DecodePath(), {"--new-tables", "league.tab"}, {}, dir_.Path().string())
          .status,
      0);
  // velmor reads the same sheet as in SetUp but takes its tables from the environment, so only the
  // encoded text differs and the `legal` section still applies.
  const RunResult encoded = RunProgram(testing::VelmorPath(), {}, "legal.txt\nkeyed.enc\nn",
                                       dir_.Path().string(), {"VELMOR_TABLES=league.tab"});
  ASSERT_EQ(encoded.status, 0);
  const std::string expected = "== keyed.enc\r\n" + section_["legal"] +
                               "keyed.enc: ok\r\n"
                               "1 sheet: 1 ok, 0 with errors, 0 refused, 0 not decoded\r\n";
  // The option and the environment variable are two ways to the same tables and must give the same
  // report.
  EXPECT_EQ(Check({"--tables", "league.tab", "keyed.enc"}).out, expected);
  EXPECT_EQ(Check({"keyed.enc"}, {}, {"VELMOR_TABLES=league.tab"}).out, expected);
  // Without either, the text cannot be read, and the summary suggests the tables as the cause.
  EXPECT_TRUE(Check({"keyed.enc"})
                  .out.ends_with("keyed.enc: not decoded: wrong tables?\r\n"
                                 "1 sheet: 0 ok, 0 with errors, 0 refused, 1 not decoded\r\n"))
      << "the built-in tables do not read it";
}

TEST_F(SheetCheck, CommandLinesItDoesNotUnderstand) {
  // No file at all, an output option, the option that makes tables, and an unknown option. The
  // first list names its type so that the others can be deduced from it.
  for (const std::vector<std::string>& files : {std::vector<std::string>{},
                                                {"legal.enc", "-o", "out"},
                                                {"--new-tables", "k.tab", "a"},
                                                {"legal.enc", "-x"}}) {
    const RunResult run = Check(files);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    // `rfind` from position 0 can only match at the very start, so this asks whether the message
    // begins with the program's name.
    EXPECT_EQ(run.err.rfind("velmor-decode: ", 0), 0u) << run.err;
  }
}

TEST_F(SheetCheck, OnATerminalTheSectionIsVelmorsScreen) {
  // The lambda ends the velmor session before the second one starts. It uses EXPECT because ASSERT
  // cannot return from a function that has a value to give.
  const std::string screen_of_velmor = [&] {
    PtySession session({}, dir_.Path().string());
    EXPECT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("broken.txt\r");
    EXPECT_TRUE(session.WaitFor("Output file ? "));
    session.Type("again.enc\r");
    EXPECT_TRUE(session.WaitFor("Continuo? (y/n)"));
    session.Type("n");
    EXPECT_EQ(session.WaitForExit(), 0);
    return Between(session.Screen(), kMumble, kYeah);
  }();
  EXPECT_NE(screen_of_velmor.find("\xe2\x99\xaa"), std::string::npos)
      << "the CR in a record shows as code page 437's glyph in UTF-8";

  // A file name is shown in the terminal's own encoding, not as code page 437.
  const std::string utf8_name = "squadra\xc3\xa8.enc";
  // The bytes C3 A8 are è in UTF-8. Read as code page 437 they would show as two other characters.
  std::filesystem::copy_file(dir_ / "legal.enc", dir_ / utf8_name);
  PtySession session({"--check", "broken.enc", utf8_name}, dir_.Path().string(), {"LANG=C.UTF-8"},
                     {}, testing::DecodePath());
  EXPECT_EQ(session.WaitForExit(), 3);
  // velmor-decode leaves the terminal's settings alone, so the terminal puts
  // its own CR before each LF of the CR LF both programs write.
  std::string screen = session.Screen();
  // Each pass drops one CR, so CR CR LF becomes the CR LF that velmor's own screen has. Without
  // this the two screens could not be compared byte for byte.
  for (std::size_t at = screen.find("\r\r\n"); at != std::string::npos;
       at = screen.find("\r\r\n", at)) {
    screen.erase(at, 1);
  }
  // The header of the next sheet marks the end of this section, so the order of the two arguments
  // matters.
  EXPECT_EQ(Between(screen, "== broken.enc\r\n", "== " + utf8_name + "\r\n"), screen_of_velmor);
  // The è of the message is byte 8A in a plain run and is turned into UTF-8 here, while the same
  // letter in the file name goes through untouched.
  EXPECT_NE(screen.find("Non c'\xc3\xa8 massaggiatore\r\n \r\nbroken.enc" + kBrokenWords +
                        utf8_name + ": ok\r\n"),
            std::string::npos)
      << screen;
}

// `lines` encoded with the built-in tables.
std::string Encoded(const std::vector<std::string>& lines) {
  RandomGenerator random(3);
  std::string encoded;
  // All lines go into one string and share one generator, so its state carries on from line to
  // line.
  for (const std::string& line : lines) AppendEncodedLine(encoded, line, BuiltInTables(), random);
  return encoded;
}

TEST_F(SheetCheck, RecordNumbersAreTheSheetsOwnLines) {
  // A bad role in record 32769, which velmor's 16 bits show as -32767, and
  // a level too large in record 40000.
  std::vector<std::string> lines(39999);
  // Index 32768 is record 32769, and 32769 - 65536 = -32767. The 39,999 lines put the next one
  // added at record 40000.
  lines[32768] = "X,Q,1";
  lines.push_back("BIG,A,40000");
  lines.push_back("AFTER,Q,1");
  WriteFile(dir_ / "long.enc", Encoded(lines));
  const RunResult run = Check({"long.enc"});
  // The 16-bit number shows only in the section, where velmor's form is kept; the refusal gives
  // the true 40000. Nothing of the record after it appears, as the check ends there.
  EXPECT_EQ(run.out,
            "== long.enc\r\n \r\nRecord -32767 : X,Q,1\r\n*ERROR* Ruolo non corretto\r\n"
            "Overflow at record 40000\r\n" +
                NotChecked("long.enc") +
                "long.enc: Overflow at record 40000: BIG,A,40000: key not checked\r\n"
                "1 sheet: 0 ok, 0 with errors, 1 refused, 0 not decoded\r\n");
  EXPECT_EQ(run.status, 3);
}

TEST_F(SheetCheck, AFaultAfterTheHeldLinesEndsTheSectionWithItsMessage) {
  std::vector<std::string> lines(100'000, "X,Q,1");
  WriteFile(dir_ / "late.enc", Encoded(lines) + "12");
  const RunResult run = Check({"late.enc"});
  const std::string start =
      "== late.enc\r\n \r\nRecord  1 : X,Q,1\r\n*ERROR* Ruolo non corretto\r\n";
  // Unlike `bad.enc`, whose fault replaces the whole section, this file has rows printed before
  // the fault is met.
  EXPECT_EQ(run.out.substr(0, start.size()), start);
  // The fault comes straight after the last bad role: the rules for the whole sheet are not
  // applied to a text that breaks off.
  EXPECT_TRUE(
      run.out.ends_with("*ERROR* Ruolo non corretto\r\nvelmor-decode: late.enc: line "
                        "100001, column 1: the text ends inside a group\r\n"
                        "late.enc: not decoded: line 100001, column 1\r\n"
                        "1 sheet: 0 ok, 0 with errors, 0 refused, 1 not decoded\r\n"))
      << run.out.substr(run.out.size() - 200);
  EXPECT_EQ(run.status, 1);
}

TEST_F(SheetCheck, ANameIsOneSummaryLine) {
  // The LF would split the summary line, and Esc [2J clears a terminal's screen. Each control
  // character becomes one `?`, while the printable `[2J` stays.
  const std::string name = "two\nlines\x1b[2J.enc";
  std::filesystem::copy_file(dir_ / "legal.enc", dir_ / name);
  const RunResult run = Check({name});
  EXPECT_TRUE(
      run.out.ends_with("\r\ntwo?lines?[2J.enc: ok\r\n"
                        "1 sheet: 1 ok, 0 with errors, 0 refused, 0 not decoded\r\n"))
      << run.out;
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {}  // namespace
}  // namespace velmor
