// The answers to velmor's prompts from a redirected input, as a script gives
// them: every line end, a byte order mark, commas, quotes, the break key and
// the end of the input.
#include <gtest/gtest.h>

#include <string>

#include "tests/programs/transcripts.h"
#include "tests/support.h"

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

constexpr std::string_view kSheet = testing::kTwoPlayerSheet;

TEST(Answers, EveryFormOfAnswerLineEnd) {
  // The y and n are single keys, so a line end after them is optional: the third script runs y
  // straight into the next file name, and the others have an LF or CR LF there that must not count
  // as an empty answer to the next prompt.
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

TEST(Answers, AnswerFileWithAUtf8ByteOrderMarkReadsAsWithout) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  const RunResult run = RunVelmor(dir, "\xEF\xBB\xBFteam.txt\r\nout.txt\r\nn", {"/N"});
  // Were the three mark bytes kept, they would be part of the first answer, and the file would not
  // be found.
  EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("team.txt", "out.txt"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing::DecodeWithBuiltInTables(ReadFile(dir / "out.txt")),
            (std::vector<std::string>{"ALFA,D,7", "beta,p,6", ""}));
}

TEST(Answers, Utf16AnswerFileIsRefusedBeforeAnythingIsOpened) {
  // "team.txt", "out.txt" and "n" as PowerShell 5's > writes them, and big-endian.
  std::string little = "\xFF\xFE";
  std::string big = "\xFE\xFF";
  // ASCII text becomes UTF-16 by adding a zero byte to each character: t is 74 00 in little-endian
  // order and 00 74 in big-endian. The strings are built from braces so that the zero bytes count
  // as content.
  for (const char byte : std::string_view("team.txt\r\nout.txt\r\nn")) {
    little += std::string{byte, '\0'};
    big += std::string{'\0', byte};
  }
  for (const std::string& input : {little, big}) {
    TempDir dir;
    WriteFile(dir / "team.txt", kSheet);
    const RunResult run = RunVelmor(dir, input, {"/N"});
    // The refusal comes after the first prompt is shown but before an answer is echoed, so none of
    // the script is used.
    EXPECT_EQ(run.out, "Velmor 0.1 by Zov\r\nInput  file ? \r\n");
    EXPECT_EQ(run.err,
              "velmor: standard input is UTF-16 text, which velmor does not read; save the "
              "answers as UTF-8 or code page 437 text (in PowerShell: Set-Content -Encoding "
              "UTF8; in cmd.exe: type answers.txt > answers-437.txt)\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  }
}

TEST(Answers, CommaAnswerIsAskedAgainAndQuotesKeepCommas) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  // The unquoted comma makes velmor ask for the same answer again. The second answer opens a quote
  // and never closes it, which is accepted; since team.txt exists, the not-found error proves that
  // the blank stayed in the name.
  const RunResult run = RunVelmor(dir, "a.txt, b.txt\n\" team.txt\nout.txt\nn", {"/N"});
  EXPECT_EQ(run.out, std::string(kBanner) +
                         "Input  file ? a.txt, b.txt\r\n\r\nRedo from start\r\n"
                         "Input  file ? \" team.txt\r\nOutput file ? out.txt\r\n"
                         "*ERROR* File di input non trovato\r\nContinuo? (y/n)")
      << "the quoted answer keeps its leading blank";
  // A quoted comma is part of the answer, which then is no file name.
  const RunResult quoted = RunVelmor(dir, "team.txt\n\"a,b.txt\"\n", {"/N"});
  EXPECT_NE(quoted.out.find("Output file ? \"a,b.txt\"\r\n\r\nBad file name in"), std::string::npos)
      << quoted.out;
  // A bad file name ends the whole run with status 1, whereas a missing input file leads on to the
  // question about another job.
  EXPECT_EQ(quoted.status, 1);
}

TEST(Answers, BreakKeyInAnAnswer) {
  TempDir dir;
  const RunResult run = RunVelmor(dir, "tea\x03m.txt\n");
  // The byte 0x03 acts as soon as it is reached: the three letters before it are echoed and the
  // rest of the line is not. Status 130 is 128 plus the number of SIGINT.
  EXPECT_EQ(run.out, std::string(kBanner) + "Input  file ? tea*Break*");
  EXPECT_EQ(run.status, 130);
}

TEST(Answers, InputPastEndOfFileAtAPrompt) {
  TempDir dir;
  // An input that ends before the first byte of an answer is a fatal error, unlike one that ends
  // partway through an answer.
  const RunResult run = RunVelmor(dir, "");
  EXPECT_EQ(Masked(run.out),
            std::string(kBanner) + "Input  file ? " + FatalReport("Input past end of file"));
  EXPECT_EQ(run.status, 1);
}

TEST(Answers, AnswerWithoutLineEndAtEndOfInput) {
  TempDir dir;
  WriteFile(dir / "team.txt", kSheet);
  // The end of the input completes the output name as a line end would. At the question that
  // follows it ends the session with status 0, as n does.
  const RunResult run = RunVelmor(dir, "team.txt\nout.txt", {"/N"});
  EXPECT_EQ(run.out, std::string(kBanner) + NoCheckJob("team.txt", "out.txt"));
  EXPECT_EQ(run.status, 0);
}

TEST(Answers, AnswerIsCutAt255Bytes) {
  TempDir dir;
  // The 45 bytes past the limit are dropped, not left for the next prompt, which still receives
  // out.txt.
  const std::string name(300, 'n');
  const RunResult run = RunVelmor(dir, name + "\nout.txt\nn", {"/N"});
  EXPECT_EQ(run.out, std::string(kBanner) + "Input  file ? " + name.substr(0, 255) +
                         "\r\nOutput file ? out.txt\r\n*ERROR* File di input non trovato\r\n"
                         "Continuo? (y/n)");
}

}  // namespace
}  // namespace velmor
