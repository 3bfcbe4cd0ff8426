// Failures that end a velmor run, through the real program: the fatal
// report, what standard error adds to it, and what the output then holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include "encoder/code_tables.h"
#include "encoder/table_file.h"
#include "tests/programs/transcripts.h"
#include "tests/support.h"
#include "text/format.h"

namespace velmor {
namespace {

using testing::FatalReport;
using testing::kBanner;
using testing::Masked;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::RunVelmor;
using testing::TempDir;
using testing::WriteFile;

constexpr std::string_view kSheet = testing::kTwoPlayerSheet;

// velmor run by `sh -c`, for what a test cannot set up with redirected
// files alone: closed streams, limits.
RunResult RunUnderShell(const TempDir& dir, const std::string& command, std::string_view input,
                        const std::vector<std::string>& environment = {}) {
  // The command is one argument to `sh -c` and runs in `dir`. The status is the shell's, which is
  // velmor's own when the command uses `exec` or ends with velmor.
  return RunProgram("/bin/sh", {"-c", command}, input, dir.Path().string(), environment);
}

// The names differ in spelling, in the way through the folders, or by a link. A hard link has a
// path of its own that resolves to nothing else, so comparing paths would not find it; the file
// itself has to be compared.
TEST(Faults, OutputThatIsTheInputUnderAnyNameIsRefused) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  std::filesystem::create_hard_link(dir / "team.txt", dir / "hard.txt");
  std::filesystem::create_symlink("team.txt", dir / "soft.txt");
  for (const std::string& name :
       {std::string("team.txt"), std::string("./team.txt"), dir / "team.txt",
        std::string("hard.txt"), std::string("soft.txt"),
        std::string("../") + dir.Path().filename().string() + "/team.txt"}) {
    const RunResult run = RunVelmor(dir, "team.txt\n" + name + "\n", {"/N"});
    EXPECT_EQ(Masked(run.out), std::string(kBanner) + "Input  file ? team.txt\r\nOutput file ? " +
                                   name + "\r\n" + FatalReport("File already open"))
        << name;
    EXPECT_EQ(run.status, 1);
    // Opening the output for writing would already have emptied the sheet, so the refusal has to
    // come before that.
    EXPECT_EQ(ReadFile(dir / "team.txt"), kSheet) << name;
  }
}

TEST(Faults, OutputFailuresAreFatal) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string output;
    std::string_view message;
  };
  // The failures arise at different steps: /dev/full opens but refuses what is written, the next
  // two cannot be opened as files, and the last is a name that velmor refuses although the system
  // would allow the asterisk.
  const Case cases[] = {
      {"/dev/full", "Disk full"},
      {"missing/out.txt", "Path not found"},
      {"folder", "Path/File access error"},
      {"bad*name", "Bad file name"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunVelmor(dir, "team.txt\n" + c.output + "\n", {"/N"});
    // The report is searched for instead of comparing the whole transcript, because what comes
    // before it depends on how far the run got.
    EXPECT_NE(Masked(run.out).find(FatalReport(c.message)), std::string::npos)
        << c.output.substr(0, 20) << ": " << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / "team.txt"), kSheet);
  }
}

TEST(Faults, TwoFailureSitesHaveTwoLocations) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  // The location: four upper-case hexadecimal digits, a colon and four more.
  const auto location = [](const std::string& out) {
    // "at address " is 11 characters long, hence the 11 skipped. What follows must also be 11
    // long, nine for the location and two for the line end, so the report has to close the output.
    // From "at address 12AB:0034\r\n" comes "12AB:0034"; anything malformed gives an empty string.
    const std::size_t at = out.rfind("at address ");
    const std::string found = at == std::string::npos ? "" : out.substr(at + 11);
    // The size is tested first, since the index 4 and the substr at 9 need a string that long.
    const bool well_formed = found.size() == 11 && found[4] == ':' && found.substr(9) == "\r\n" &&
                             std::all_of(found.begin(), found.begin() + 9, [](char c) {
                               return c == ':' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
                             });
    return well_formed ? found.substr(0, 9) : "";
  };
  const std::string disk_full = location(RunVelmor(dir, "team.txt\n/dev/full\n", {"/N"}).out);
  // The script ends after the first name, so this run fails at the output prompt, while the one
  // before fails in writing.
  const std::string past_end = location(RunVelmor(dir, "team.txt\n").out);
  ASSERT_FALSE(disk_full.empty());
  ASSERT_FALSE(past_end.empty());
  EXPECT_NE(disk_full, past_end);
}

TEST(Faults, RefusedValueEndsTheRunKeepingTheLinesBefore) {
  // The same digits are refused for two different reasons, depending on the percent sign behind
  // them.
  for (const auto& [value, message] :
       {std::pair{"40000", "Overflow"}, std::pair{"40000%", "Type mismatch"}}) {
    TempDir dir;
    // The refused value stands in record 3. The empty record 2 counts as a line and is kept in the
    // output, and the good record 4 must not appear there.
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

TEST(Faults, OutputThatMayNotBeWrittenIsPermissionDenied) {
  // Root passes the permission checks, so the failure under test would not arise.
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which writes through any permission";
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  WriteFile(dir / "locked.txt", "keep");
  std::filesystem::permissions(dir / "locked.txt", std::filesystem::perms::owner_read);
  std::filesystem::create_directory(dir / "shut");
  // Read and execute without write lets names in the folder be looked up but no file be created,
  // so this case fails on the folder where locked.txt fails on the file itself.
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

TEST(Faults, FatalReportIsExplainedOnStandardError) {
  TempDir dir;
  // The empty line makes the refused record the third, and the escape character in it must come
  // out as "?" in the message, so that it does not reach a terminal.
  WriteFile(dir / "team.txt", "A,P,1\r\n\r\nB\x1b,D,40000\r\nC,D,2\r\n");
  std::filesystem::create_directory(dir / "folder");
  // 40000 bytes are more than the 32767 a record may have.
  WriteFile(dir / "long.txt", "A,P,1\r\n" + std::string(40000, 'x') + "\r\n");
  WriteFile(dir / "one.txt", "A,P,1\r\nB,D,1E9\r\n");
  WriteFile(dir / "first.txt", "B,D,6.5%\r\nA,P,1\r\n");
  // The table file holds the built-in tables. It is in use in each case below, which lets one of
  // them name it as the output.
  WriteFile(dir / "key.tab", FormatTableFile(BuiltInTables()));
  struct Case {
    std::string script;
    std::string err;
  };
  // The three refused values cover the wordings for two lines, one line and none. Several cases
  // write the same out.txt, and the count must be that of the present run and not of what an
  // earlier one left. The last two file name cases differ in that one gives an empty answer and
  // the other ends the input.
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
    // LC_ALL=C fixes the locale, as the messages are compared byte for byte.
    const RunResult run = RunProgram(testing::VelmorPath(), {}, c.script, dir.Path().string(),
                                     {"LC_ALL=C", "VELMOR_TABLES=key.tab"});
    EXPECT_EQ(run.err, c.err) << c.script;
    EXPECT_EQ(run.status, 1);
  }
}

TEST(Faults, RefusedValueDeepInALongSheetKeepsEveryLineBeforeIt) {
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
  // 70001 does not fit in 16 bits, where it would wrap to 70001 - 65536 = 4465, so this count must
  // come from a wider number.
  EXPECT_EQ(run.err,
            "velmor: record 70001 of long.txt held the value that was refused: B,P,40000\n"
            "velmor: out.txt is incomplete: it holds the 70000 lines before record 70001; do "
            "not send it on, correct the sheet and run the job again\n");
  const std::vector<std::string> lines =
      testing::DecodeWithBuiltInTables(ReadFile(dir / "out.txt"));
  // An assertion, because the lines below index into the vector.
  ASSERT_EQ(lines.size(), 70000u);
  EXPECT_EQ(lines.front(), "A,P,1");
  // A record reported as an error is still encoded, in its place among the others.
  EXPECT_EQ(lines[7], "X");
}

TEST(Faults, OutputThatIsTheKeyInUseIsRefused) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  WriteFile(dir / "league.tab", FormatTableFile(BuiltInTables()));
  // The second name leads to the same file, so the refusal cannot rest on the name given in
  // VELMOR_TABLES.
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
  // Here the shell opens the key as standard output. `>>` does not empty it, so the tables are
  // still there to load, but even the banner would be added to them; the unchanged file below
  // shows that the run stops before it prints.
  const RunResult appended = RunUnderShell(dir, testing::VelmorPath() + " /N >> league.tab",
                                           "team.txt\nout.txt\nn", {"VELMOR_TABLES=league.tab"});
  EXPECT_EQ(appended.err,
            "velmor: VELMOR_TABLES=league.tab: File already open: a standard stream of the "
            "program leads to it\n");
  EXPECT_EQ(appended.status, 1);
  EXPECT_EQ(ReadFile(dir / "league.tab"), FormatTableFile(BuiltInTables()));
}

TEST(Faults, OwnStreamsAndDescriptorsAreFileAlreadyOpen) {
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
  // The same streams named as input are no fatal error: the output name is still asked for, the
  // input is then reported as not found, and "n" ends the run with status 0.
  for (const std::string name : {"/dev/stdin", "/dev/stdout", "/dev/stderr"}) {
    const RunResult run = RunVelmor(dir, name + "\nout.txt\nn", {"/N"});
    EXPECT_EQ(run.out, std::string(kBanner) + "Input  file ? " + name +
                           "\r\nOutput file ? out.txt\r\n*ERROR* File di input non trovato\r\n"
                           "Continuo? (y/n)")
        << name;
    EXPECT_EQ(run.status, 0) << name;
  }
}

TEST(Faults, TranscriptAppendedToTheInputIsNotReadBack) {
  TempDir dir;
  WriteFile(dir / "team.txt", "X\r\n");
  // The transcript goes to the end of the sheet being read. If velmor read it back, each error
  // reported for a line would add further lines to read, without end; `timeout` would then stop it
  // with status 124 instead of 0.
  const RunResult run = RunUnderShell(dir, "timeout 10 " + testing::VelmorPath() + " >> team.txt",
                                      "team.txt\nout.txt\nn");
  EXPECT_EQ(run.status, 0);
  // The sheet's own "X" is not reported as a record error either: the file is refused as input as
  // a whole.
  EXPECT_EQ(ReadFile(dir / "team.txt"), std::string("X\r\n") + std::string(kBanner) +
                                            "Input  file ? team.txt\r\nOutput file ? out.txt\r\n"
                                            "*ERROR* File di input non trovato\r\nContinuo? (y/n)");
}

TEST(Faults, ClosedStandardStreamsReadAsTheNullDevice) {
  TempDir dir;
  const std::string velmor = "timeout 10 " + testing::VelmorPath();
  // `<&-` closes standard input. The system gives the lowest free number to the next file opened,
  // so without something put in its place descriptor 0 could become a file of velmor's own and be
  // read as the answers.
  const RunResult no_input = RunUnderShell(dir, velmor + " <&-", "");
  EXPECT_EQ(Masked(no_input.out),
            std::string(kBanner) + "Input  file ? " + FatalReport("Input past end of file"));
  EXPECT_EQ(no_input.status, 1);
  const RunResult neither = RunUnderShell(dir, velmor + " <&- >&-", "");
  EXPECT_EQ(neither.status, 1) << "the program does not read its own output as answers";
  EXPECT_EQ(neither.out, "");
}

TEST(Faults, ClosedPipeIsADeviceFault) {
  TempDir dir;
  std::string sheet;
  while (sheet.size() < 400000) sheet += "ROSSI,P,6\r\n";
  WriteFile(dir / "long.txt", sheet);
  // Opening a named pipe for writing waits until someone opens it for reading, so the reader needs
  // a thread of its own beside the run.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Takes ten bytes and goes away, as `head -c 10` would.
  std::thread reader([&dir] {
    const int pipe = open((dir / "pipe").c_str(), O_RDONLY | O_CLOEXEC);
    char bytes[10];
    // The `!` uses the result of read, which GCC can still warn about under a plain cast to void.
    if (pipe >= 0) (void)!read(pipe, bytes, sizeof bytes);
    if (pipe >= 0) close(pipe);
  });
  // The sheet is some 400000 bytes, far more than a pipe holds by default, so velmor is still
  // writing when the reader has closed its end.
  const RunResult run = RunVelmor(dir, "long.txt\npipe\n", {"/N"});
  // A thread must be joined before it is destroyed, or the whole test program is terminated.
  reader.join();
  EXPECT_NE(Masked(run.out).find(FatalReport("Device fault")), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 1);
}

TEST(Faults, StandardOutputThatCannotBeWrittenEndsTheRun) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  // The script asks for two jobs. `exec` puts velmor in the shell's place, so the status is its
  // own.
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
  // A pipeline's status is that of its last command, here `head`, so the subshell writes velmor's
  // to standard error, which stays open. Had SIGPIPE, 13, ended velmor, the shell would print 128
  // + 13 = 141 instead of 1.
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

TEST(Faults, FileSizeLimitIsDiskFullEndingOnARecord) {
  // A sheet whose encoded form fits in the output buffer fails as the file is
  // closed; a longer one while it is still being read.
  const struct {
    // The size is that of the plain sheet in bytes, reached in lines of 11; the limit applies to
    // the larger encoded form.
    std::size_t sheet_size;
    std::vector<std::string> arguments;
    // The messages count in records without /N and in lines with it.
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
    // The limit is in blocks of 512 bytes, so 200 allow 102400 bytes. Writing past it raises
    // SIGXFSZ, which by default kills the process; the report and status 1 expected below require
    // that velmor outlives it.
    std::string command = "ulimit -f 200; exec " + testing::VelmorPath();
    for (const std::string& word : c.arguments) command += " " + word;
    const RunResult run = RunUnderShell(dir, command, "long.txt\nout.txt\n");
    EXPECT_NE(Masked(run.out).find(FatalReport("Disk full")), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 1);
    const std::string encoded = ReadFile(dir / "out.txt");
    ASSERT_FALSE(encoded.empty());
    EXPECT_LE(encoded.size(), 200u * 512u);
    // The limit can fall in the middle of a record, so the part that was begun has to be cut off
    // again. The six characters compared are the closing group and its line end.
    EXPECT_EQ(encoded.substr(encoded.size() - 6), "0001\r\n") << "the file ends on a whole record";
    const std::vector<std::string> lines = testing::DecodeWithBuiltInTables(encoded);
    // Decoding the whole file shows that the cut-back left no damaged line anywhere in it.
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line == "ROSSI,P,6"; }));
    // The words count what the file holds after the cut-back, and name the
    // first line it lacks.
    std::string expected(c.first_words);
    // The count is taken from the file itself: if it decodes to 4000 lines, the message must say
    // 4000 and name 4001 as the next.
    expected += "velmor: out.txt is incomplete: it holds the " + std::to_string(lines.size());
    expected += " lines before " + std::string(c.unit) + " " + std::to_string(lines.size() + 1);
    expected += "; do not send it on, make room on the disk and run the job again\n";
    EXPECT_EQ(run.err, expected);
  }
}

}  // namespace
}  // namespace velmor
