// The job loop, mostly through the real program with redirected standard
// streams: exact bytes in, exact bytes out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include "encoder/code_tables.h"
#include "encoder/table_file.h"
#include "text/format.h"

#include "tests/support.h"
#include "velmor/command_tail.h"

namespace velmor {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// Part of each full-transcript comparison below, so it carries the exact CR LF the program writes.
// The help and version texts end their lines with LF alone and come without it.
constexpr std::string_view kBanner = "Velmor 0.1 by Zov\r\n";
// Three records, the last one empty: the final CR LF ends a line of its own, so a decoded output
// holds "ALFA,D,7", "beta,p,6" and "".
constexpr std::string_view kSheet = "ALFA,D,7\r\nbeta,p,6\r\n\r\n";

// A job of no-check mode up to its question, as the transcript shows it.
std::string NoCheckJob(std::string_view input, std::string_view output) {
  // Both answers appear in the expected text although they come from redirected input, because the
  // program echoes them. The text stops right after the question with no line end. A caller that
  // goes on to another job must add the " \r\n" that follows a y.
  return "Input  file ? " + std::string(input) + "\r\nOutput file ? " + std::string(output) +
         "\r\nmumble mumble.......\r\n \r\n \r\n.........Yeah!\r\n \r\nContinuo? (y/n)";
}

// The fatal report with its code location blanked out.
std::string Masked(std::string out) {
  // Locations differ from one failure site to another, so exact comparisons blank them first. The
  // replacement is as long as what it replaces, which keeps later positions valid while the loop
  // goes on.
  constexpr std::string_view kAddress = "at address ";
  for (std::size_t at = out.find(kAddress); at != std::string::npos;
       at = out.find(kAddress, at + 1)) {
    const std::size_t location = at + kAddress.size();
    // A location is nine characters with the colon at offset 4, as in 12AB:34CD. The length test
    // comes first so that the index stays inside the string. Text of another shape is left alone
    // and then fails the comparison with FatalReport.
    if (out.size() - location >= 9 && out[location + 4] == ':')
      out.replace(location, 9, "####:####");
  }
  return out;
}

// Already in masked form, so it matches only output that went through Masked. The leading CR LF
// ends the prompt or progress line that the failure interrupted.
std::string FatalReport(std::string_view message) {
  return "\r\n" + std::string(message) +
         " in line No line number in module VELMOR   at address ####:####\r\n";
}

// The program runs inside the temporary directory, which is why scripts can use bare names such as
// team.txt. Without arguments it runs in checking mode; {"/N"} turns the checks off.
RunResult RunVelmor(const TempDir& dir, std::string_view input,
                    const std::vector<std::string>& arguments = {}) {
  return RunProgram(testing::VelmorPath(), arguments, input, dir.Path().string());
}

// The final n has no line end and is not echoed: the transcript ends at the question itself.
TEST(Program, NoCheckSessionEncodesEveryLineOnce) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  const RunResult run = RunVelmor(dir, "team.txt\nout.txt\nn", {"/N"});
  EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("team.txt", "out.txt"));
  EXPECT_EQ(run.status, 0);
  const std::string encoded = ReadFile(dir / "out.txt");
  EXPECT_EQ(testing::DecodeWithBuiltInTables(encoded),
            (std::vector<std::string>{"ALFA,D,7", "beta,p,6", ""}));
  // The first CR LF ends the record of "beta,p,6". The 0001 and CR LF after it are the record end
  // of the empty third line, which has no groups of its own, so an empty line still leaves a
  // record.
  EXPECT_EQ(encoded.substr(encoded.size() - 8), "\r\n0001\r\n");
}

// The question takes a single key, while file names take a whole line. A line end after y is
// dropped with it, or it would count as an empty input name for the next job. The third script has
// no line end after y at all, and "team.txt" must still arrive whole.
TEST(Program, EveryFormOfAnswerLineEnd) {
  for (const std::string_view script : {"team.txt\nout.txt\ny\nteam.txt\nout2.txt\nn",
                                        "team.txt\r\nout.txt\r\ny\r\nteam.txt\r\nout2.txt\r\nn",
                                        "team.txt\rout.txt\ryteam.txt\rout2.txt\rn",
                                        "team.txt\nout.txt\nY\r\nteam.txt\nout2.txt\nN\n"}) {
    TempDir dir;
    WriteFile(dir / "team.txt", kSheet);
    const RunResult run = RunVelmor(dir, script, {"/N"});
    EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("team.txt", "out.txt") + " \r\n" +
                           NoCheckJob("team.txt", "out2.txt"))
        << script;
    EXPECT_EQ(run.status, 0);
  }
}

// The three mark bytes must neither be echoed nor become part of the first file name, which would
// then not be found.
TEST(Program, AnswerFileWithAUtf8ByteOrderMarkReadsAsWithout) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  const RunResult run = RunVelmor(dir, "\xEF\xBB\xBFteam.txt\r\nout.txt\r\nn", {"/N"});
  EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("team.txt", "out.txt"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing::DecodeWithBuiltInTables(ReadFile(dir / "out.txt")),
            (std::vector<std::string>{"ALFA,D,7", "beta,p,6", ""}));
}

TEST(Program, Utf16AnswerFileIsRefusedBeforeAnythingIsOpened) {
  // "team.txt", "out.txt" and "n" as PowerShell 5's > writes them, and big-endian.
  std::string little = "\xFF\xFE";
  std::string big = "\xFE\xFF";
  // Each character becomes two bytes: t is written as t, 0 in the little-endian text and as 0, t
  // in the big-endian one.
  for (const char byte : std::string_view("team.txt\r\nout.txt\r\nn")) {
    // The braces build a two-character string from a list, so the zero byte is kept. A plain
    // string literal would end at it.
    little += std::string{byte, '\0'};
    big += std::string{'\0', byte};
  }
  for (const std::string& input : {little, big}) {
    TempDir dir;
    WriteFile(dir / "team.txt", kSheet);
    const RunResult run = RunVelmor(dir, input, {"/N"});
    // The first prompt is already out when the input is recognised, so the transcript holds it and
    // a closing line end. The reason goes to standard error alone, without the usual fatal report.
    EXPECT_EQ(run.out, "Velmor 0.1 by Zov\r\nInput  file ? \r\n");
    EXPECT_EQ(run.err,
              "velmor: standard input is UTF-16 text, which velmor does not read; save the "
              "answers as UTF-8 or code page 437 text (in PowerShell: Set-Content -Encoding "
              "UTF8)\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  }
}

// A missing file, an empty name and a folder all give the same trapped error, and it comes only
// after the output name has been asked for.
TEST(Program, InputThatCannotBeOpenedIsTrappedAndTheNextJobRuns) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  std::filesystem::create_directory(dir / "folder");
  for (const std::string_view input : {"nothing.txt", "", "folder"}) {
    // At the question x, q and the byte 3 are passed over until y arrives; inside a file name the
    // same byte 3 breaks the run. The second job then finds its input, and the script runs out at
    // its question.
    const RunResult run =
        RunVelmor(dir, std::string(input) + "\nout.txt\nxq\x03y\nteam.txt\nout.txt\n", {"/N"});
    EXPECT_EQ(run.out, std::string(kBanner) + "Input  file ? " + std::string(input) +
                           "\r\nOutput file ? out.txt\r\n"
                           "*ERROR* File di input non trovato\r\nContinuo? (y/n) \r\n" +
                           NoCheckJob("team.txt", "out.txt"))
        << input;
    EXPECT_EQ(run.status, 0) << "input exhausted at the question ends the program normally";
    EXPECT_FALSE(ReadFile(dir / "out.txt").empty()) << input;
  }
}

// The order matters here: the output is opened only once the input is open, so a mistyped input
// name leaves no new file behind. This run has no /N, so the trap is shown to work in checking
// mode too.
TEST(Program, OutputNotOpenedWhenTheInputIsMissing) {
  TempDir dir;
  const RunResult run = RunVelmor(dir, "nothing.txt\nout.txt\nn");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

// An empty input name is trapped and the loop goes on, but an empty output name ends the run with
// status 1.
TEST(Program, EmptyOutputAnswerIsFatal) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  const RunResult fatal = RunVelmor(dir, "team.txt\n\n");
  EXPECT_EQ(Masked(fatal.out), std::string(kBanner) +
                                   "Input  file ? team.txt\r\nOutput file ? \r\n" +
                                   FatalReport("Bad file name or number"));
  EXPECT_EQ(fatal.status, 1);
}

// The output is compared with the input as a file, not as a spelling: relative, absolute and
// parent-folder paths, a hard link and a symbolic link all lead to the same one.
TEST(Program, OutputThatIsTheInputUnderAnyNameIsRefused) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  std::filesystem::create_hard_link(dir / "team.txt", dir / "hard.txt");
  std::filesystem::create_symlink("team.txt", dir / "soft.txt");
  // The absolute name is a path that converts to std::string by itself, as std::filesystem::path
  // does where its native characters are char.
  for (const std::string& name :
       {std::string("team.txt"), std::string("./team.txt"), dir / "team.txt",
        std::string("hard.txt"), std::string("soft.txt"),
        std::string("../") + dir.Path().filename().string() + "/team.txt"}) {
    const RunResult run = RunVelmor(dir, "team.txt\n" + name + "\n", {"/N"});
    EXPECT_EQ(Masked(run.out), std::string(kBanner) + "Input  file ? team.txt\r\nOutput file ? " +
                                   name + "\r\n" + FatalReport("File already open"))
        << name;
    EXPECT_EQ(run.status, 1);
    // Opening for output empties a file, so the refusal has to come before that. An unchanged
    // sheet shows that it does.
    EXPECT_EQ(ReadFile(dir / "team.txt"), kSheet) << name;
  }
}

TEST(Program, OutputFailuresAreFatal) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string output;
    std::string_view message;
  };
  // /dev/full opens normally and fails only when bytes are written, so job text can stand before
  // its report; the other three names are refused at opening. That is why the report is searched
  // for instead of comparing the whole transcript. The star in the last name is legal on Linux, so
  // there the refusal is the program's own rule.
  const Case cases[] = {
      {"/dev/full", "Disk full"},
      {"missing/out.txt", "Path not found"},
      {"folder", "Path/File access error"},
      {"bad*name", "Bad file name"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunVelmor(dir, "team.txt\n" + c.output + "\n", {"/N"});
    EXPECT_NE(Masked(run.out).find(FatalReport(c.message)), std::string::npos)
        << c.output.substr(0, 20) << ": " << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / "team.txt"), kSheet);
  }
}

TEST(Program, TwoFailureSitesHaveTwoLocations) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  // The location: four upper-case hexadecimal digits, a colon and four more.
  const auto location = [](const std::string& out) {
    // Takes the last location in the output. The text "at address " is 11 characters long, hence
    // the offset in the next line.
    const std::size_t at = out.rfind("at address ");
    const std::string found = at == std::string::npos ? "" : out.substr(at + 11);
    // The remainder must be 11 characters: nine of location plus CR LF. Anything else gives an
    // empty string, which the assertions below turn into a failure.
    const bool well_formed = found.size() == 11 && found[4] == ':' && found.substr(9) == "\r\n" &&
                             std::all_of(found.begin(), found.begin() + 9, [](char c) {
                               return c == ':' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
                             });
    return well_formed ? found.substr(0, 9) : "";
  };
  // One failure comes from writing the output, the other from the input ending at the second
  // prompt, so they arise at different places in the program.
  const std::string disk_full = location(RunVelmor(dir, "team.txt\n/dev/full\n", {"/N"}).out);
  const std::string past_end = location(RunVelmor(dir, "team.txt\n").out);
  // Both must be well formed before they are compared. If one were empty, it would differ from the
  // other and the last check would pass for the wrong reason.
  ASSERT_FALSE(disk_full.empty());
  ASSERT_FALSE(past_end.empty());
  EXPECT_NE(disk_full, past_end);
}

// An unquoted comma splits the answer in two, and the program asks the same prompt again without
// starting a job.
TEST(Program, CommaAnswerIsAskedAgainAndQuotesKeepCommas) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  // The second answer opens a quote and does not close it. Since team.txt exists, "File di input
  // non trovato" can only mean that the name was looked up with its leading blank.
  const RunResult run = RunVelmor(dir, "a.txt, b.txt\n\" team.txt\nout.txt\nn", {"/N"});
  EXPECT_EQ(run.out, std::string(kBanner) +
                         "Input  file ? a.txt, b.txt\r\n\r\nRedo from start\r\n"
                         "Input  file ? \" team.txt\r\nOutput file ? out.txt\r\n"
                         "*ERROR* File di input non trovato\r\nContinuo? (y/n)")
      << "the quoted answer keeps its leading blank";
  // A quoted comma is part of the answer, which then is no file name.
  const RunResult quoted = RunVelmor(dir, "team.txt\n\"a,b.txt\"\n", {"/N"});
  // The word "in" after the message tells this error from "Bad file name or number", the one for
  // an empty output name, which begins with the same words.
  EXPECT_NE(quoted.out.find("Output file ? \"a,b.txt\"\r\n\r\nBad file name in"), std::string::npos)
      << quoted.out;
  EXPECT_EQ(quoted.status, 1);
}

TEST(SelectsNoCheck, CommandTails) {
  // Blanks before the slash are skipped, either case will do, and N may follow another switch, as
  // in /XN.
  for (const std::string_view tail : {"/N", "/n", "  /n", "/XN", "/N/X"}) {
    EXPECT_TRUE(SelectsNoCheck(tail)) << tail;
  }
  // A slash has to come first after the blanks, and a tab does not count as a blank. A lone slash
  // or a different letter leaves the checks on.
  for (const std::string_view tail : {"", "N", "/", "-N", "/X", "\t/N"}) {
    EXPECT_FALSE(SelectsNoCheck(tail)) << tail;
  }
}

TEST(Program, CommandTailSelectsNoCheckMode) {
  TempDir dir;
  // A record without commas has no role field, so checking mode must complain about it. That makes
  // the mode visible in the transcript.
  WriteFile(dir / "team.txt", "X\r\n");
  const std::string record_error = "Record  1 : X\r\n*ERROR* Ruolo non corretto\r\n";
  for (const std::string_view tail : {"  /n"}) {
    const RunResult run = RunVelmor(dir, "team.txt\nout.txt\nn", {std::string(tail)});
    EXPECT_EQ(run.out.find("Record"), std::string::npos) << tail;
    EXPECT_EQ(run.out.find("Modulo"), std::string::npos) << tail;
  }
  // A switch the program does not know is ignored without a message: the record error and the
  // summary still appear, with 000 because no player was accepted.
  for (const std::string_view tail : {"/X"}) {
    const RunResult run = RunVelmor(dir, "team.txt\nout.txt\nn", {std::string(tail)});
    EXPECT_NE(run.out.find(record_error), std::string::npos) << tail;
    EXPECT_NE(run.out.find("Modulo: 000 \r\n"), std::string::npos) << tail;
  }
}

TEST(Program, BreakKeyInAnAnswer) {
  TempDir dir;
  // The escape ends at m because m is no hexadecimal digit. A letter from a to f in that place
  // would be read as part of the escape.
  const RunResult run = RunVelmor(dir, "tea\x03m.txt\n");
  EXPECT_EQ(run.out, std::string(kBanner) + "Input  file ? tea*Break*");
  // 130 is the usual shell status for a run ended by an interrupt, 128 plus signal number 2. No
  // fatal report is printed.
  EXPECT_EQ(run.status, 130);
}

// Input that runs out at a file name prompt is fatal. The same thing at the question is a normal
// end with status 0.
TEST(Program, InputPastEndOfFileAtAPrompt) {
  TempDir dir;
  const RunResult run = RunVelmor(dir, "");
  EXPECT_EQ(Masked(run.out),
            std::string(kBanner) + "Input  file ? " + FatalReport("Input past end of file"));
  EXPECT_EQ(run.status, 1);
}

// The end of input completes the last answer just as a line end would, so the job runs. The
// question then finds nothing to read, which ends the program normally.
TEST(Program, AnswerWithoutLineEndAtEndOfInput) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  const RunResult run = RunVelmor(dir, "team.txt\nout.txt", {"/N"});
  EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("team.txt", "out.txt"));
  EXPECT_EQ(run.status, 0);
}

TEST(Program, AnswerIsCutAt255Bytes) {
  TempDir dir;
  // 300 bytes go in and 255 are echoed and used. The other 45 are dropped up to the line end; if
  // they were left over, they would answer the output prompt instead of out.txt.
  const std::string name(300, 'n');
  const RunResult run = RunVelmor(dir, name + "\nout.txt\nn", {"/N"});
  EXPECT_EQ(run.out, std::string(kBanner) + "Input  file ? " + name.substr(0, 255) +
                         "\r\nOutput file ? out.txt\r\n*ERROR* File di input non trovato\r\n"
                         "Continuo? (y/n)");
}

TEST(Program, ExistingOutputIsEmptiedAndNewOneCreatedWithUmask) {
  TempDir dir;
  // A sheet of zero bytes has no records, so its output must be empty too. "old contents" can then
  // disappear only by the file being emptied when it is opened.
  WriteFile(dir / "empty.txt", "");
  WriteFile(dir / "out.txt", "old contents");
  RunVelmor(dir, "empty.txt\nout.txt\ny\nempty.txt\nnew.txt\nn", {"/N"});
  EXPECT_EQ(ReadFile(dir / "out.txt"), "");
  const auto permissions = std::filesystem::status(dir / "new.txt").permissions();
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the new file is expected to have mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(permissions), 0666 & ~mask);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

TEST(Program, OutputHoldsTheNewContentAloneWhateverItHeldBefore) {
  // A missing, an empty and a longer output: each ends as one record of
  // eight groups and its record end, and nothing of what it held survives.
  const std::optional<std::string> befores[] = {std::nullopt, "", std::string(500, '7')};
  for (const std::optional<std::string>& before : befores) {
    TempDir dir;
    WriteFile(dir / "team.txt", "ALFA,D,7\r\n");
    if (before) WriteFile(dir / "out.txt", *before);
    const RunResult run = RunVelmor(dir, "team.txt\nout.txt\nn", {"/N"});
    EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("team.txt", "out.txt"));
    const std::string out = ReadFile(dir / "out.txt");
    // "ALFA,D,7" has eight characters, commas included, and each becomes one group of fixed width.
    EXPECT_EQ(out.size(), 8 * kGroupWidth + kRecordEnd.size())
        << (before ? std::to_string(before->size()) + " bytes before" : "no file before");
    EXPECT_TRUE(out.ends_with(kRecordEnd));
    EXPECT_EQ(testing::DecodeWithBuiltInTables(out), std::vector<std::string>{"ALFA,D,7"});
  }
}

// Ten players are accepted, since record 7 has no valid role; hence the message about 11. The last
// line, .mas, draws no record error but is encoded like the others, which makes 12 lines.
TEST(Program, CheckedSheetReportsRecordErrorsAndStartsFreshEachJob) {
  TempDir dir;
  const std::string sheet =
      "ROSSI,P,6\r\nBIANCHI,L,5\r\nVERDI,D,7\r\nNERI,D,6\r\nGIALLI,D,6\r\nBRUNO,C,8\r\n"
      "Moro,x,7\r\nRUSSO,C,7\r\nFERRARI,C,6\r\nESPOSITO,A,7\r\nROMANO,A,8\r\n.mas\r\n";
  WriteFile(dir / "team.txt", sheet);
  const RunResult run = RunVelmor(dir, "team.txt\nout.txt\ny\nteam.txt\nout2.txt\nn");
  // The levels are sums for the roles P, L, D, C and A: 6, 5, 7+6+6=19, 8+7+6=21 and 7+8=15. The
  // 432 counts the L player with the three D players, then three C and two A. The second job must
  // print the same text: with counters carried over, its sums would have grown.
  const std::string job_report =
      "mumble mumble.......\r\n \r\n"
      "Record  7 : Moro,x,7\r\n*ERROR* Ruolo non corretto\r\n"
      "*ERROR* Non ci sono 11 giocatori\r\n"
      " \r\nModulo: 432 \r\nLivelli:  6 -  5 - 19 - 21 - 15 \r\nD: 0 \r\nPGP: 0 \r\n \r\n"
      " \r\n.........Yeah!\r\n \r\nContinuo? (y/n)";
  EXPECT_EQ(run.out, std::string(kBanner) + "Input  file ? team.txt\r\nOutput file ? out.txt\r\n" +
                         job_report + " \r\nInput  file ? team.txt\r\nOutput file ? out2.txt\r\n" +
                         job_report);
  EXPECT_EQ(testing::DecodeWithBuiltInTables(ReadFile(dir / "out2.txt")).size(), 12u)
      << "every line is encoded, the refused one included";
}

// Levels written in many shapes, each meaning a plain number, over more
// records than checking mode keeps levels for: the report is the one that
// the plain numbers give.
TEST(Program, LevelsInEveryShapeReportAsTheirPlainNumbers) {
  std::string shaped;
  std::string plain;
  for (int record = 0; record < 6000; ++record) {
    // Levels run from 0 to 96. 97, 7 and 5 share no factor, so 97*7*5=3395 records go through
    // every mix of level, shape and role, and 6000 records cover them.
    const int level = record % 97;
    std::array<char, 8> hex{};
    // to_chars writes no terminating zero, so the digits end at written.ptr. The largest level,
    // 96, needs only two of them.
    const auto written = std::to_chars(hex.data(), hex.data() + hex.size(), level, 16);
    const std::string number = std::to_string(level);
    // For level 12 the shapes are "12 punti", " 12", "12.4", "120E-1", "&Hc", "12#" and "+12.5".
    // Halves round to the even neighbour: 12.5 gives 12, but 13.5 would give 14, so odd levels
    // take .49 in the last shape.
    const std::string shapes[] = {number + " punti",
                                  " " + number,
                                  number + ".4",
                                  std::to_string(level * 10) + "E-1",
                                  "&H" + std::string(hex.data(), written.ptr),
                                  number + "#",
                                  "+" + number + (level % 2 == 0 ? ".5" : ".49")};
    const std::string player = "GIOCATORE " + std::to_string(record) + "," + "PLDCA"[record % 5];
    shaped.append(player).append(",").append(shapes[record % 7]).append("\r\n");
    plain.append(player).append(",").append(number).append("\r\n");
  }
  TempDir shaped_dir;
  TempDir plain_dir;
  WriteFile(shaped_dir / "team.txt", shaped);
  WriteFile(plain_dir / "team.txt", plain);
  const RunResult shaped_run = RunVelmor(shaped_dir, "team.txt\nout.txt\nn");
  const RunResult plain_run = RunVelmor(plain_dir, "team.txt\nout.txt\nn");
  // Without this check two runs that failed in the same way would compare as equal.
  EXPECT_NE(plain_run.out.find("Livelli:"), std::string::npos);
  EXPECT_EQ(shaped_run.out, plain_run.out);
  EXPECT_EQ(shaped_run.status, 0);
}

// 40000 is beyond a signed 16-bit number, which ends at 32767. The percent sign changes the error
// from "Overflow" to "Type mismatch". Both are fatal, unlike a bad role, which is only reported.
TEST(Program, RefusedValueEndsTheRunKeepingTheLinesBefore) {
  for (const auto& [value, message] :
       {std::pair{"40000", "Overflow"}, std::pair{"40000%", "Type mismatch"}}) {
    TempDir dir;
    // The refused value stands in record 3. Records 1 and 2, the second one empty, must be in the
    // output, while record 3 itself and record 4 must not.
    WriteFile(dir / "team.txt", std::string("A,P,1\r\n\r\nB,D,") + value + "\r\nC,D,2\r\n");
    const RunResult run = RunVelmor(dir, "team.txt\nout.txt\n");
    EXPECT_EQ(Masked(run.out), std::string(kBanner) +
                                   "Input  file ? team.txt\r\nOutput file ? out.txt\r\n"
                                   "mumble mumble.......\r\n \r\n" +
                                   FatalReport(message));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::DecodeWithBuiltInTables(ReadFile(dir / "out.txt")),
              (std::vector<std::string>{"A,P,1", ""}));
  }
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

TEST(Faults, OutputThatMayNotBeWrittenIsPermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which writes through any permission";
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  WriteFile(dir / "locked.txt", "keep");
  std::filesystem::permissions(dir / "locked.txt", std::filesystem::perms::owner_read);
  std::filesystem::create_directory(dir / "shut");
  // Creating a file needs write permission on its folder. The folder can still be read and
  // entered, so the failure comes from that missing permission and not from the path.
  std::filesystem::permissions(
      dir / "shut", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  for (const std::string_view output : {"locked.txt", "shut/out.txt"}) {
    const RunResult run = RunVelmor(dir, "team.txt\n" + std::string(output) + "\n", {"/N"});
    EXPECT_NE(Masked(run.out).find(FatalReport("Permission denied")), std::string::npos)
        << output << run.out;
    EXPECT_EQ(run.status, 1);
  }
  EXPECT_EQ(ReadFile(dir / "locked.txt"), "keep");
  std::filesystem::permissions(dir / "shut", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// Help and version are recognised only when the word is the whole command tail. They print no
// banner and read no answers.
TEST(Program, HelpAndVersionAreTheWholeTail) {
  TempDir dir;
  // The words are read in any case, as the switches are.
  for (const std::string_view word : {"--HELP", "--Help", "-H"}) {
    const RunResult run = RunVelmor(dir, "", {std::string(word)});
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix. The
    // LF without CR shows that help is ordinary text and not part of a transcript.
    EXPECT_EQ(run.out.rfind("Usage: velmor [/N]\n", 0), 0u) << word << run.out;
    EXPECT_EQ(run.status, 0) << word;
  }
  EXPECT_EQ(RunVelmor(dir, "", {"--VERSION"}).out, "velmor 0.1\n");
  const RunResult help = RunVelmor(dir, "", {"--help"});
  EXPECT_EQ(help.out.rfind("Usage: velmor [/N]\n", 0), 0u) << help.out;
  for (const std::string_view named : {"/N", "VELMOR_TABLES", "Exit status"}) {
    EXPECT_NE(help.out.find(named), std::string::npos) << named;
  }
  // The manual as it exists on the platform: a page for man, or the text in the zip.
  const std::string manual = testing::TestingWindowsBuild()
                                 ? "\nThe manual: velmor.txt, beside velmor.exe\n"
                                 : "\nThe manual: man velmor\n";
  EXPECT_TRUE(help.out.ends_with(manual)) << help.out;
  EXPECT_EQ(help.status, 0);
  const RunResult version = RunVelmor(dir, "", {"--version"});
  EXPECT_EQ(version.out, "velmor 0.1\n");
  EXPECT_EQ(version.status, 0);
  // With a second word, or even a leading blank, the word loses its special meaning and the job
  // loop starts, as the banner shows. For /N, by contrast, leading blanks are skipped.
  for (const std::vector<std::string>& tail :
       {std::vector<std::string>{"--help", "x"}, std::vector<std::string>{"/N", "--version"},
        std::vector<std::string>{" --help"}}) {
    const RunResult run = RunVelmor(dir, "nothing.txt\nout.txt\nn", tail);
    EXPECT_EQ(run.out.rfind(kBanner, 0), 0u) << tail[0] << " keeps its meaning";
  }
}

TEST(Program, SheetWithLineFeedsAloneGetsAHint) {
  TempDir dir;
  // Records end at CR LF, so this whole file is one record with line feeds inside it. In mixed.txt
  // a single CR LF is enough to keep the hint away.
  WriteFile(dir / "lf.txt", "ALFA,D,7\nbeta,p,6\n");
  WriteFile(dir / "mixed.txt", "ALFA,D,7\nbeta,p,6\r\n");
  WriteFile(dir / "team.txt", kSheet);
  WriteFile(dir / "it's lf.txt", "ALFA,D,7\nbeta,p,6\n");
  WriteFile(dir / "-lf.txt", "ALFA,D,7\nbeta,p,6\n");
  // The commands of the platform, naming the file; Windows has neither
  // unix2dos nor sed, so the README's PowerShell lines are named there.
  const auto conversion = [](std::string_view word) {
    // The sed command replaces any run of CR at a line's end with exactly one, so running it twice
    // changes nothing more. The argument must already be quoted for the shell.
    return testing::TestingWindowsBuild()
               ? std::string("as README.txt shows under \"Using Velmor on Windows\"")
               : "with unix2dos " + std::string(word) +
                     " (Debian package dos2unix) or sed -i "
                     "'s/\\r*$/\\r/' " +
                     std::string(word);
  };
  const RunResult lf = RunVelmor(dir, "lf.txt\nout.txt\nn", {"/N"});
  // The hint stays out of the transcript: standard output is the same as for a well-formed sheet.
  EXPECT_EQ(lf.out, std::string(kBanner) + NoCheckJob("lf.txt", "out.txt"));
  EXPECT_EQ(lf.err,
            "velmor: lf.txt has lines that end with LF alone, so it was encoded as one line; "
            "convert it to CR LF line ends " +
                conversion("lf.txt") + ", then run the job again\n");
  // Checking mode speaks of the record it checked; a name the shell would
  // misread is quoted in the commands.
  const struct {
    std::string_view name;
    // The name as it must be typed in a shell. An apostrophe closes the quotes, is written as \'
    // and opens them again; a leading hyphen gets ./ in front so that the tool does not take it
    // for an option.
    std::string_view word;
  } checked[] = {
      {"lf.txt", "lf.txt"}, {"it's lf.txt", "'it'\\''s lf.txt'"}, {"-lf.txt", "./-lf.txt"}};
  for (const auto& [name, word] : checked) {
    const RunResult run = RunVelmor(dir, std::string(name) + "\nout.txt\nn");
    EXPECT_EQ(run.err, "velmor: " + std::string(name) +
                           " has lines that end with LF alone, so it was read and checked as "
                           "one record; convert it to CR LF line ends " +
                           conversion(word) + ", then run the job again\n");
  }
  for (const std::string_view sheet : {"mixed.txt", "team.txt"}) {
    EXPECT_EQ(RunVelmor(dir, std::string(sheet) + "\nout.txt\nn", {"/N"}).err, "") << sheet;
  }
}

TEST(Program, FatalReportIsExplainedOnStandardError) {
  TempDir dir;
  // The escape character in record 3 comes back as ? in the message, so a sheet cannot send
  // control bytes to the terminal through it.
  WriteFile(dir / "team.txt", "A,P,1\r\n\r\nB\x1b,D,40000\r\nC,D,2\r\n");
  std::filesystem::create_directory(dir / "folder");
  // A record may have at most 32767 bytes. This one has 40000, so the run stops at it with the
  // line before it kept.
  WriteFile(dir / "long.txt", "A,P,1\r\n" + std::string(40000, 'x') + "\r\n");
  WriteFile(dir / "one.txt", "A,P,1\r\nB,D,1E9\r\n");
  WriteFile(dir / "first.txt", "B,D,6.5%\r\nA,P,1\r\n");
  // Holds the built-in tables, so naming it in VELMOR_TABLES leaves the encoding as it was. It is
  // there to be named as the output while it is in use.
  WriteFile(dir / "key.tab", FormatTableFile(BuiltInTables()));
  struct Case {
    std::string script;
    std::string err;
  };
  // The first three cases cover the wordings for two lines, one line and no line kept. Where the
  // output could not be opened, or was not named, nothing is said about an incomplete file.
  const Case cases[] = {
      {"team.txt\nout.txt\n",
       "velmor: record 3 of team.txt held the value that was refused: B?,D,40000\n"
       "velmor: out.txt is incomplete: it holds the 2 lines before record 3; do not send it "
       "on, correct the sheet and run the job again\n"},
      {"one.txt\nout.txt\n",
       "velmor: record 2 of one.txt held the value that was refused: B,D,1E9\n"
       "velmor: out.txt is incomplete: it holds the line before record 2; do not send it "
       "on, correct the sheet and run the job again\n"},
      {"first.txt\nout.txt\n",
       "velmor: record 1 of first.txt held the value that was refused: B,D,6.5%\n"
       "velmor: out.txt is incomplete: it holds no line; do not send it on, correct the sheet "
       "and run the job again\n"},
      {"team.txt\nnodir/out.txt\n",
       "velmor: cannot write nodir/out.txt: the folder nodir does not exist\n"},
      {"team.txt\nteam.txt\n", "velmor: cannot write team.txt: the output is the input file\n"},
      {"team.txt\nkey.tab\n",
       "velmor: cannot write key.tab: it is the table file in use or a file the program itself "
       "holds open (standard input, output or error)\n"},
      {"team.txt\nfolder\n", "velmor: cannot write folder: a folder cannot be the output\n"},
      {"team.txt\n\n", "velmor: no output file was named\n"},
      {"team.txt\n", "velmor: the input ended before every file name was given\n"},
      {"long.txt\nout.txt\n",
       "velmor: record 2 of long.txt is longer than 32767 bytes\n"
       "velmor: out.txt is incomplete: it holds the line before record 2; do not send it on, "
       "correct the sheet and run the job again\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunProgram(testing::VelmorPath(), {}, c.script, dir.Path().string(),
                                     {"LC_ALL=C", "VELMOR_TABLES=key.tab"});
    EXPECT_EQ(run.err, c.err) << c.script;
    EXPECT_EQ(run.status, 1);
  }
}

TEST(Program, RefusedValueDeepInALongSheetKeepsEveryLineBeforeIt) {
  TempDir dir;
  std::string sheet;
  for (int line = 0; line < 70000; ++line) sheet += line % 1000 == 7 ? "X\r\n" : "A,P,1\r\n";
  WriteFile(dir / "long.txt", sheet + "B,P,40000\r\nC,P,1\r\n");
  const RunResult run = RunVelmor(dir, "long.txt\nout.txt\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(Masked(run.out).find(FatalReport("Overflow")), std::string::npos);
  // Record errors carry the 16-bit record number; the line on standard error
  // counts the sheet's lines as they are.
  EXPECT_NE(run.out.find("Record  7008 : X\r\n"), std::string::npos);
  EXPECT_EQ(run.err,
            "velmor: record 70001 of long.txt held the value that was refused: B,P,40000\n"
            "velmor: out.txt is incomplete: it holds the 70000 lines before record 70001; do "
            "not send it on, correct the sheet and run the job again\n");
  const std::vector<std::string> lines =
      testing::DecodeWithBuiltInTables(ReadFile(dir / "out.txt"));
  // The size is asserted because the next checks index into the vector.
  ASSERT_EQ(lines.size(), 70000u);
  EXPECT_EQ(lines.front(), "A,P,1");
  // A record that draws an error is still encoded in its place.
  EXPECT_EQ(lines[7], "X");
}

TEST(Program, RedirectedOutputOfALongJobGetsNoProgress) {
  TempDir dir;
  // A named pipe lets the test decide how long the job takes, since the program can read no faster
  // than the thread writes.
  ASSERT_EQ(mkfifo((dir / "slow").c_str(), 0600), 0);
  std::thread writer([&dir] {
    // Opening for writing waits until the program opens the pipe for reading, so the thread can be
    // started before the run.
    const int fifo = open((dir / "slow").c_str(), O_WRONLY);
    const std::string line = "ROSSI,P,6\r\n";
    const auto start = std::chrono::steady_clock::now();
    // Feeds about 100 lines every 50 ms for 1.3 seconds, so the job lasts long enough for a
    // progress display to have had its chance.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1300)) {
      // The ! uses the result before it is cast away; GCC warns about a plain cast to void on
      // functions whose result must be used.
      for (int count = 0; count < 100; ++count) (void)!write(fifo, line.data(), line.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Closing the last writing end is what the program sees as the end of its input.
    close(fifo);
  });
  const RunResult run = RunVelmor(dir, "slow\nout.txt\nn", {"/N"});
  // A thread that is still joinable when it is destroyed ends the whole process, and this one also
  // refers to dir, so it is joined before either goes.
  writer.join();
  EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("slow", "out.txt"));
  EXPECT_EQ(run.err, "");
}

// velmor run by `sh -c`, for what a test cannot set up with redirected
// files alone: closed streams, limits.
RunResult RunUnderShell(const TempDir& dir, const std::string& command, std::string_view input,
                        const std::vector<std::string>& environment = {}) {
  return RunProgram("/bin/sh", {"-c", command}, input, dir.Path().string(), environment);
}

TEST(Program, OutputThatIsTheKeyInUseIsRefused) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  WriteFile(dir / "league.tab", FormatTableFile(BuiltInTables()));
  // A second name for the same file, so that comparing names alone would let the key in use be
  // emptied.
  std::filesystem::create_hard_link(dir / "league.tab", dir / "same.tab");
  for (const std::string name : {"league.tab", "same.tab", "./league.tab"}) {
    const RunResult run = RunProgram(testing::VelmorPath(), {"/N"}, "team.txt\n" + name + "\n",
                                     dir.Path().string(), {"VELMOR_TABLES=league.tab"});
    EXPECT_EQ(Masked(run.out), std::string(kBanner) + "Input  file ? team.txt\r\nOutput file ? " +
                                   name + "\r\n" + FatalReport("File already open"))
        << name;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / "league.tab"), FormatTableFile(BuiltInTables())) << name;
  }
  // Here the key is reached through standard output. The refusal comes at the start and on
  // standard error, and the unchanged file shows that not even the banner was appended to it.
  const RunResult appended = RunUnderShell(dir, testing::VelmorPath() + " /N >> league.tab",
                                           "team.txt\nout.txt\nn", {"VELMOR_TABLES=league.tab"});
  EXPECT_EQ(appended.err,
            "velmor: VELMOR_TABLES=league.tab: File already open: a standard stream of the "
            "program leads to it\n");
  EXPECT_EQ(appended.status, 1);
  EXPECT_EQ(ReadFile(dir / "league.tab"), FormatTableFile(BuiltInTables()));
}

TEST(Program, OwnStreamsAndDescriptorsAreFileAlreadyOpen) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  // Descriptors 3 and 4 are the program's own signal pipe.
  for (const std::string name :
       {"/dev/stdin", "/dev/stdout", "/dev/stderr", "/proc/self/fd/3", "/proc/self/fd/4"}) {
    const RunResult run = RunVelmor(dir, "team.txt\n" + name + "\n", {"/N"});
    EXPECT_EQ(Masked(run.out), std::string(kBanner) + "Input  file ? team.txt\r\nOutput file ? " +
                                   name + "\r\n" + FatalReport("File already open"))
        << name;
    EXPECT_EQ(run.status, 1) << name;
  }
  // As an input the same streams are trapped as a missing file, so the loop goes on and ends with
  // status 0. As an output they are fatal.
  for (const std::string name : {"/dev/stdin", "/dev/stdout", "/dev/stderr"}) {
    const RunResult run = RunVelmor(dir, name + "\nout.txt\nn", {"/N"});
    EXPECT_EQ(run.out, std::string(kBanner) + "Input  file ? " + name +
                           "\r\nOutput file ? out.txt\r\n*ERROR* File di input non trovato\r\n"
                           "Continuo? (y/n)")
        << name;
    EXPECT_EQ(run.status, 0) << name;
  }
}

TEST(Program, TranscriptAppendedToTheInputIsNotReadBack) {
  TempDir dir;
  WriteFile(dir / "team.txt", "X\r\n");
  // Reading a file that grows with the program's own transcript might not come to an end. timeout
  // would then stop the run with status 124, which the status check catches.
  const RunResult run = RunUnderShell(dir, "timeout 10 " + testing::VelmorPath() + " >> team.txt",
                                      "team.txt\nout.txt\nn");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "team.txt"), std::string("X\r\n") + std::string(kBanner) +
                                            "Input  file ? team.txt\r\nOutput file ? out.txt\r\n"
                                            "*ERROR* File di input non trovato\r\nContinuo? (y/n)");
}

TEST(Program, ClosedStandardStreamsReadAsTheNullDevice) {
  TempDir dir;
  const std::string velmor = "timeout 10 " + testing::VelmorPath();
  // The shell closes standard input before the program starts. It must behave like empty input: a
  // prompt, then the fatal report.
  const RunResult no_input = RunUnderShell(dir, velmor + " <&-", "");
  EXPECT_EQ(Masked(no_input.out),
            std::string(kBanner) + "Input  file ? " + FatalReport("Input past end of file"));
  EXPECT_EQ(no_input.status, 1);
  // With both streams closed, the next files opened would take descriptors 0 and 1, the lowest
  // free ones. The program must not end up reading what it writes.
  const RunResult neither = RunUnderShell(dir, velmor + " <&- >&-", "");
  EXPECT_EQ(neither.status, 1) << "the program does not read its own output as answers";
  EXPECT_EQ(neither.out, "");
}

TEST(Program, ClosedPipeIsADeviceFault) {
  TempDir dir;
  std::string sheet;
  while (sheet.size() < 400000) sheet += "ROSSI,P,6\r\n";
  WriteFile(dir / "long.txt", sheet);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Takes ten bytes and goes away, as `head -c 10` would.
  std::thread reader([&dir] {
    // RunVelmor may start its child while this end is open. Without O_CLOEXEC the child could
    // inherit it, the pipe would still have a reader, and the expected write error would not come.
    const int pipe = open((dir / "pipe").c_str(), O_RDONLY | O_CLOEXEC);
    char bytes[10];
    if (pipe >= 0) (void)!read(pipe, bytes, sizeof bytes);
    if (pipe >= 0) close(pipe);
  });
  // The sheet is long enough for writing to go on after the reader has left. Writing to such a
  // pipe raises SIGPIPE, which ends a process by default; the report and status 1 show that it is
  // handled as an error.
  const RunResult run = RunVelmor(dir, "long.txt\npipe\n", {"/N"});
  reader.join();
  EXPECT_NE(Masked(run.out).find(FatalReport("Device fault")), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 1);
}

TEST(Program, StandardOutputThatCannotBeWrittenEndsTheRun) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  // exec puts the program in the shell's place, so the status seen here is its own.
  const RunResult full = RunUnderShell(dir, "exec " + testing::VelmorPath() + " /N >/dev/full",
                                       "team.txt\nout.txt\ny\nteam.txt\nout2.txt\nn");
  EXPECT_EQ(full.status, 1) << "a script must learn that its transcript was lost";
  EXPECT_EQ(full.err, "velmor: standard output could not be written (the disk is full)\n");
  // A reader that went away: the closed pipe is reported, not a signal.
  std::string long_sheet;
  while (long_sheet.size() < 400000) long_sheet += "X\r\n";  // a record error each
  WriteFile(dir / "long.txt", long_sheet);
  // The reader takes the prompts whole and goes away once the job writes, so
  // that no prompt's write can find it gone before the sheet is encoded.
  const std::string prompts =
      std::string(kBanner) + "Input  file ? long.txt\r\nOutput file ? out3.txt\r\n";
  // A pipeline returns the status of its last command, head, so the subshell prints the program's
  // status on standard error. The byte count is one more than the prompts, which keeps head
  // waiting until the job writes something.
  const RunResult piped =
      RunUnderShell(dir,
                    "(" + testing::VelmorPath() + "; echo \"status $?\" >&2) | head -c " +
                        std::to_string(prompts.size() + 1) + " >/dev/null",
                    "long.txt\nout3.txt\nn");
  EXPECT_NE(piped.err.find("velmor: standard output could not be written (device fault)\n"
                           "status 1\n"),
            std::string::npos)
      << piped.err;
  EXPECT_FALSE(ReadFile(dir / "out3.txt").empty()) << "the sheet was encoded before the wait";
}

TEST(Program, FileSizeLimitIsDiskFullEndingOnARecord) {
  // A sheet whose encoded form fits in the output buffer fails as the file is
  // closed; a longer one while it is still being read.
  const struct {
    std::size_t sheet_size;
    std::vector<std::string> arguments;
    // The word the message uses for what was lost: "line" with /N and "record" in checking mode.
    std::string_view unit;
    std::string_view first_words;
  } cases[] = {
      {100000, {"/N"}, "line", "velmor: cannot finish writing out.txt: the disk is full\n"},
      {250000, {}, "record", "velmor: cannot write out.txt: the disk is full\n"},
      {250000, {"/N"}, "line", "velmor: cannot write out.txt: the disk is full\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string sheet;
    while (sheet.size() < c.sheet_size) sheet += "ROSSI,P,6\r\n";
    WriteFile(dir / "long.txt", sheet);
    // POSIX counts this limit in blocks of 512 bytes, so 200 blocks are 102400 bytes. Going past
    // it raises SIGXFSZ, which would end the process by default; status 1 and the report show an
    // ordinary write error instead.
    std::string command = "ulimit -f 200; exec " + testing::VelmorPath();
    for (const std::string& word : c.arguments) command += " " + word;
    const RunResult run = RunUnderShell(dir, command, "long.txt\nout.txt\n");
    EXPECT_NE(Masked(run.out).find(FatalReport("Disk full")), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 1);
    const std::string encoded = ReadFile(dir / "out.txt");
    ASSERT_FALSE(encoded.empty());
    EXPECT_LE(encoded.size(), 200u * 512u);
    // The limit can fall in the middle of a record. The part written is cut back, so that the file
    // can still be decoded up to its end.
    EXPECT_EQ(encoded.substr(encoded.size() - 6), "0001\r\n") << "the file ends on a whole record";
    const std::vector<std::string> lines = testing::DecodeWithBuiltInTables(encoded);
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line == "ROSSI,P,6"; }));
    // The words count what the file holds after the cut-back, and name the
    // first line it lacks.
    std::string expected(c.first_words);
    expected += "velmor: out.txt is incomplete: it holds the " + std::to_string(lines.size());
    expected += " lines before " + std::string(c.unit) + " " + std::to_string(lines.size() + 1);
    expected += "; do not send it on, make room on the disk and run the job again\n";
    EXPECT_EQ(run.err, expected);
  }
}

}  // namespace
}  // namespace velmor
