// The job loop, mostly through the real program with redirected standard
// streams: exact bytes in, exact bytes out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "encoder/code_tables.h"
#include "encoder/table_file.h"
#include "tests/programs/transcripts.h"
#include "tests/support.h"
#include "text/format.h"
#include "velmor/command_tail.h"

namespace velmor {
namespace {

using testing::FatalReport;
using testing::kBanner;
using testing::Masked;
using testing::NoCheckJob;
using testing::ReadFile;
using testing::RunResult;
using testing::RunVelmor;
using testing::TempDir;
using testing::WriteFile;

// The first test below decodes this sheet's output to three lines: two players and an empty one.
constexpr std::string_view kSheet = testing::kTwoPlayerSheet;

// The whole screen is compared, not parts of it, so a prompt drawn twice or a stray blank fails
// the test. The sheet is then decoded to show that each line went out once and in order.
TEST(Program, NoCheckSessionEncodesEveryLineOnce) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  // Each name is ended by a line feed, but the question takes its single key without one, so the
  // final n stands alone.
  const RunResult run = RunVelmor(dir, "team.txt\nout.txt\nn", {"/N"});
  EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("team.txt", "out.txt"));
  EXPECT_EQ(run.status, 0);
  const std::string encoded = ReadFile(dir / "out.txt");
  EXPECT_EQ(testing::DecodeWithBuiltInTables(encoded),
            (std::vector<std::string>{"ALFA,D,7", "beta,p,6", ""}));
  // The empty third line gets a record of its own: 0001 between two record ends.
  EXPECT_EQ(encoded.substr(encoded.size() - 8), "\r\n0001\r\n");
}

TEST(Program, InputThatCannotBeOpenedIsTrappedAndTheNextJobRuns) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  std::filesystem::create_directory(dir / "folder");
  // A missing file, an empty name and a directory all end in the same trapped message.
  for (const std::string_view input : {"nothing.txt", "", "folder"}) {
    const RunResult run =
        RunVelmor(dir, std::string(input) + "\nout.txt\nxq\x03y\nteam.txt\nout.txt\n", {"/N"});
    // The error comes after both answers: the input is opened only once the output name has been
    // given too.
    EXPECT_EQ(run.out, std::string(kBanner) + "Input  file ? " + std::string(input) +
                           "\r\nOutput file ? out.txt\r\n"
                           "*ERROR* File di input non trovato\r\nContinuo? (y/n) \r\n" +
                           NoCheckJob("team.txt", "out.txt"))
        << input;
    EXPECT_EQ(run.status, 0) << "input exhausted at the question ends the program normally";
    EXPECT_FALSE(ReadFile(dir / "out.txt").empty()) << input;
  }
}

// The output name is asked for even so, but a job whose input cannot be opened ends before it
// creates the output. No switch is given, so this runs in checking mode.
TEST(Program, OutputNotOpenedWhenTheInputIsMissing) {
  TempDir dir;
  const RunResult run = RunVelmor(dir, "nothing.txt\nout.txt\nn");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

// An empty input name is trapped and the question follows; an empty output name ends the program
// with status 1, and the expected screen stops at the report, with no question.
TEST(Program, EmptyOutputAnswerIsFatal) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  const RunResult fatal = RunVelmor(dir, "team.txt\n\n");
  EXPECT_EQ(Masked(fatal.out), std::string(kBanner) +
                                   "Input  file ? team.txt\r\nOutput file ? \r\n" +
                                   FatalReport("Bad file name or number"));
  EXPECT_EQ(fatal.status, 1);
}

TEST(SelectsNoCheck, CommandTails) {
  // Blanks may come before the slash, and the N counts in either case and also after another
  // letter, as in /XN.
  for (const std::string_view tail : {"/N", "/n", "  /n", "/XN", "/N/X"}) {
    EXPECT_TRUE(SelectsNoCheck(tail)) << tail;
  }
  // A slash must come first after the blanks, so N and -N are refused. A tab is not skipped as a
  // blank is, so it hides the switch behind it.
  for (const std::string_view tail : {"", "N", "/", "-N", "/X", "\t/N"}) {
    EXPECT_FALSE(SelectsNoCheck(tail)) << tail;
  }
}

TEST(Program, CommandTailSelectsNoCheckMode) {
  TempDir dir;
  // A line without a role is an error in checking mode only, so its report shows which mode the
  // tail selected.
  WriteFile(dir / "team.txt", "X\r\n");
  const std::string record_error = "Record  1 : X\r\n*ERROR* Ruolo non corretto\r\n";
  for (const std::string_view tail : {"  /n"}) {
    const RunResult run = RunVelmor(dir, "team.txt\nout.txt\nn", {std::string(tail)});
    EXPECT_EQ(run.out.find("Record"), std::string::npos) << tail;
    EXPECT_EQ(run.out.find("Modulo"), std::string::npos) << tail;
  }
  // A slash with another letter leaves checking on. The one record is refused, so the formation
  // counts nobody and reads 000.
  for (const std::string_view tail : {"/X"}) {
    const RunResult run = RunVelmor(dir, "team.txt\nout.txt\nn", {std::string(tail)});
    EXPECT_NE(run.out.find(record_error), std::string::npos) << tail;
    EXPECT_NE(run.out.find("Modulo: 000 \r\n"), std::string::npos) << tail;
  }
}

TEST(Program, ExistingOutputIsEmptiedAndNewOneCreatedWithUmask) {
  TempDir dir;
  WriteFile(dir / "empty.txt", "");
  WriteFile(dir / "out.txt", "old contents");
  // One run does two jobs: the first goes over the existing output, the second creates a new one.
  // An empty input gives an output of no bytes, so anything left in out.txt would be old contents.
  RunVelmor(dir, "empty.txt\nout.txt\ny\nempty.txt\nnew.txt\nn", {"/N"});
  EXPECT_EQ(ReadFile(dir / "out.txt"), "");
  const auto permissions = std::filesystem::status(dir / "new.txt").permissions();
  // The mask can be read only by setting it, so it is set to 0 and put back at once. The program
  // inherited the same mask: with 022, for example, the new file must have mode 0644.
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
    // No value leaves the file missing, which is a different case from an empty string, where a
    // file of no bytes is there.
    if (before) WriteFile(dir / "out.txt", *before);
    const RunResult run = RunVelmor(dir, "team.txt\nout.txt\nn", {"/N"});
    EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("team.txt", "out.txt"));
    const std::string out = ReadFile(dir / "out.txt");
    // The exact size is what catches a longer file overwritten in place but not cut: the rest of
    // its 500 sevens would still follow the record.
    EXPECT_EQ(out.size(), 8 * kGroupWidth + kRecordEnd.size())
        << (before ? std::to_string(before->size()) + " bytes before" : "no file before");
    EXPECT_TRUE(out.ends_with(kRecordEnd));
    EXPECT_EQ(testing::DecodeWithBuiltInTables(out), std::vector<std::string>{"ALFA,D,7"});
  }
}

TEST(Program, CheckedSheetReportsRecordErrorsAndStartsFreshEachJob) {
  TempDir dir;
  const std::string sheet =
      "ROSSI,P,6\r\nBIANCHI,L,5\r\nVERDI,D,7\r\nNERI,D,6\r\nGIALLI,D,6\r\nBRUNO,C,8\r\n"
      "Moro,x,7\r\nRUSSO,C,7\r\nFERRARI,C,6\r\nESPOSITO,A,7\r\nROMANO,A,8\r\n.mas\r\n";
  // Record 7 has an unknown role, so ten players are left and the count of 11 fails; .mas is
  // neither counted nor refused. The levels add up by role in the order P, L, D, C, A: 6, 5,
  // 7+6+6=19, 8+7+6=21 and 7+8=15. The formation 432 counts L with the three D, then three C and
  // two A.
  WriteFile(dir / "team.txt", sheet);
  const RunResult run = RunVelmor(dir, "team.txt\nout.txt\ny\nteam.txt\nout2.txt\nn");
  const std::string job_report =
      "mumble mumble.......\r\n \r\n"
      "Record  7 : Moro,x,7\r\n*ERROR* Ruolo non corretto\r\n"
      "*ERROR* Non ci sono 11 giocatori\r\n"
      " \r\nModulo: 432 \r\nLivelli:  6 -  5 - 19 - 21 - 15 \r\nD: 0 \r\nPGP: 0 \r\n \r\n"
      " \r\n.........Yeah!\r\n \r\nContinuo? (y/n)";
  // The second job must print the very same report: totals or record numbers carried over from the
  // first would change its sums, its formation or the 7 of the refused record.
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
  // The cycles of 97 levels, 7 shapes and 5 roles share no factor, so every combination has come
  // up after 3395 records, well within the 6000.
  for (int record = 0; record < 6000; ++record) {
    const int level = record % 97;
    std::array<char, 8> hex{};
    // The conversion writes no terminating null, so the text is taken from the start of the buffer
    // up to the returned pointer. The highest level, 96, needs two digits.
    const auto written = std::to_chars(hex.data(), hex.data() + hex.size(), level, 16);
    const std::string number = std::to_string(level);
    // Text after the number is ignored and fractions are rounded, with a half going to the even
    // neighbour: record 6 is written +6.5 and means 6. An odd level with .5 would round up to the
    // next one, so record 13 is written +13.49. Record 3 becomes 30E-1 and record 11 becomes &Hb.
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
  // Two directories let both runs use the same file names, so the echoed answers agree and the
  // screens can be compared whole.
  TempDir shaped_dir;
  TempDir plain_dir;
  WriteFile(shaped_dir / "team.txt", shaped);
  WriteFile(plain_dir / "team.txt", plain);
  const RunResult shaped_run = RunVelmor(shaped_dir, "team.txt\nout.txt\nn");
  const RunResult plain_run = RunVelmor(plain_dir, "team.txt\nout.txt\nn");
  // Without this, two screens that both lack the report would pass as equal.
  EXPECT_NE(plain_run.out.find("Livelli:"), std::string::npos);
  EXPECT_EQ(shaped_run.out, plain_run.out);
  EXPECT_EQ(shaped_run.status, 0);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

TEST(Program, HelpAndVersionAreTheWholeTail) {
  TempDir dir;
  // The words are read in any case, as the switches are.
  for (const std::string_view word : {"--HELP", "--Help", "-H"}) {
    const RunResult run = RunVelmor(dir, "", {std::string(word)});
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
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
  // The word counts only when it is the sole argument and exact: beside another argument, or with
  // a blank before it, the session starts as usual and shows its banner.
  for (const std::vector<std::string>& tail :
       {std::vector<std::string>{"--help", "x"}, std::vector<std::string>{"/N", "--version"},
        std::vector<std::string>{" --help"}}) {
    const RunResult run = RunVelmor(dir, "nothing.txt\nout.txt\nn", tail);
    EXPECT_EQ(run.out.rfind(kBanner, 0), 0u) << tail[0] << " keeps its meaning";
  }
}

TEST(Program, SheetWithLineFeedsAloneGetsAHint) {
  TempDir dir;
  WriteFile(dir / "lf.txt", "ALFA,D,7\nbeta,p,6\n");
  // A single CR LF anywhere is enough to keep the hint away, as the last loop of this test checks.
  WriteFile(dir / "mixed.txt", "ALFA,D,7\nbeta,p,6\r\n");
  WriteFile(dir / "team.txt", kSheet);
  WriteFile(dir / "it's lf.txt", "ALFA,D,7\nbeta,p,6\n");
  WriteFile(dir / "-lf.txt", "ALFA,D,7\nbeta,p,6\n");
  // The commands of the platform, naming the file; Windows has neither
  // unix2dos nor sed, so cmd.exe's more is named there, into a new file
  // named as cmd.exe quotes, beside the README's PowerShell lines.
  const auto conversion = [](std::string_view word) {
    // The key is the name as a POSIX shell needs it quoted. Looking up a name that is not listed
    // throws, so a new file in this test needs its entry here.
    const std::map<std::string_view, std::string_view> cmd_forms{
        {"lf.txt", "lf.txt > lf-crlf.txt"},
        {"'it'\\''s lf.txt'", "\"it's lf.txt\" > \"it's lf-crlf.txt\""},
        {"./-lf.txt", "-lf.txt > -lf-crlf.txt"}};
    // The sed command replaces any run of CR at a line's end with exactly one, so a line that
    // already ends with CR LF does not get a second.
    return testing::TestingWindowsBuild()
               ? "in cmd.exe with more < " + std::string(cmd_forms.at(word)) +
                     " (more turns tabs into blanks), or in PowerShell as README.txt shows "
                     "under \"Using Velmor on Windows\""
               : "with unix2dos " + std::string(word) +
                     " (Debian package dos2unix) or sed -i "
                     "'s/\\r*$/\\r/' " +
                     std::string(word);
  };
  const RunResult lf = RunVelmor(dir, "lf.txt\nout.txt\nn", {"/N"});
  // The hint goes to standard error alone; the screen is that of any other job.
  EXPECT_EQ(lf.out, std::string(kBanner) + NoCheckJob("lf.txt", "out.txt"));
  EXPECT_EQ(lf.err,
            "velmor: lf.txt has lines that end with LF alone, so it was encoded as one line; "
            "convert it to CR LF line ends " +
                conversion("lf.txt") + ", then run the job again\n");
  // Checking mode speaks of the record it checked; a name the shell would
  // misread is quoted in the commands.
  const struct {
    std::string_view name;
    std::string_view word;
  } checked[] = {
      {"lf.txt", "lf.txt"}, {"it's lf.txt", "'it'\\''s lf.txt'"}, {"-lf.txt", "./-lf.txt"}};
  // No switch is passed here, which selects checking and with it the other wording of the hint.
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

TEST(Program, RedirectedOutputOfALongJobGetsNoProgress) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "slow").c_str(), 0600), 0);
  // Opening a fifo for writing waits until a reader opens it, so this needs a thread of its own
  // while the program runs below.
  std::thread writer([&dir] {
    const int fifo = open((dir / "slow").c_str(), O_WRONLY);
    const std::string line = "ROSSI,P,6\r\n";
    const auto start = std::chrono::steady_clock::now();
    // The job is kept going for over a second, long enough for a progress line to show on a
    // terminal.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1300)) {
      // The negation before the cast is there because GCC still warns of an unused result when it
      // is only cast to void.
      for (int count = 0; count < 100; ++count) (void)!write(fifo, line.data(), line.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Closing the only writer gives the program its end of input; without it the run below would
    // go on waiting for data.
    close(fifo);
  });
  const RunResult run = RunVelmor(dir, "slow\nout.txt\nn", {"/N"});
  // The thread uses dir by reference and must end before dir goes; destroying a thread that was
  // not joined would also terminate the test program.
  writer.join();
  EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("slow", "out.txt"));
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace velmor
