// Where users go wrong, through the real programs: the words velmor adds on
// standard error, and the key check that tells keys apart. Redirected for
// exact bytes, on a pseudo-terminal where the terminal matters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "encoder/code_tables.h"
#include "encoder/table_file.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Waits until a reader has taken every byte written to the pipe `fifo`.
bool Drained(int fifo) {
  // Polls for at most 1000 times 10 ms, about ten seconds, so that a reader that never comes fails
  // the test instead of hanging it. A failed ioctl counts as not yet drained.
  for (int wait = 0; wait < 1000; ++wait) {
    int unread = 0;
    if (ioctl(fifo, FIONREAD, &unread) == 0 && unread == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(IncompleteOutput, SignalInTheMiddleOfAJobNamesTheFirstMissingRecord) {
  // The same job is run in both modes because the message counts in records when the checks are on
  // and in lines under /N.
  for (const bool no_check : {false, true}) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "slow").c_str(), 0600), 0);
    PtySession session(no_check ? std::vector<std::string>{"/N"} : std::vector<std::string>{},
                       dir.Path().string());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("slow\rout.enc\r");
    // Opening a FIFO for writing blocks until a reader has it open, so past this point velmor has
    // reached the input file.
    const int fifo = open((dir / "slow").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    // The blank line counts as well: three lines go in, so the first missing one is number 4.
    const std::string_view lines = "A,P,1\r\n\r\nB,D,2\r\n";
    ASSERT_EQ(write(fifo, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_TRUE(Drained(fifo));
    ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
    // An empty pipe shows only that the bytes were read. This pause lets velmor finish with them
    // and settle into waiting for a fourth line before the signal comes.
    session.Drain(300);
    kill(session.Pid(), SIGTERM);
    EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
    const std::string unit = no_check ? "line" : "record";
    EXPECT_NE(session.Screen().find("velmor: out.enc is incomplete: it holds the 3 lines before " +
                                    unit + " 4; do not send it on, run the job again"),
              std::string::npos)
        << session.Screen();
    // The three lines must be in the file and decode cleanly, which holds the message to its word
    // about what the output contains.
    EXPECT_EQ(testing::DecodeWithBuiltInTables(ReadFile(dir / "out.enc")),
              (std::vector<std::string>{"A,P,1", "", "B,D,2"}));
    // The write end stays open until here. Closed earlier, it would give velmor an end of file,
    // and the job would finish normally instead of being interrupted.
    close(fifo);
  }
}

TEST(IncompleteOutput, NoCheckModeSpeaksOfLines) {
  TempDir dir;
  // The second line, 40000 bytes, is over the limit of 32767, so the job fails with exactly one
  // line already written. The message then speaks of "the line", not of a count.
  WriteFile(dir / "long.txt", "A,P,1\r\n" + std::string(40000, 'x') + "\r\n");
  const testing::RunResult run = testing::RunProgram(testing::VelmorPath(), {"/N"},
                                                     "long.txt\nout.txt\n", dir.Path().string());
  EXPECT_EQ(run.err,
            "velmor: line 2 of long.txt is longer than 32767 bytes\n"
            "velmor: out.txt is incomplete: it holds the line before line 2; do not send it on, "
            "correct the file and run the job again\n");
  EXPECT_EQ(run.status, 1);
}

TEST(IncompleteOutput, SignalBetweenJobsSaysNothing) {
  TempDir dir;
  WriteFile(dir / "team.txt", "A,P,1\r\n");
  PtySession session({}, dir.Path().string());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("team.txt\rout.enc\r");
  // This question comes once the job is over, so the output is complete and a signal here has
  // nothing to warn about.
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(session.Screen().find("incomplete"), std::string::npos) << session.Screen();
}

TEST(IncompleteOutput, StoppedWhileAFileIsBeingOpenedTheOutputWasNotWritten) {
  struct Case {
    std::string answers;
    std::string words;
  };
  // The FIFO is the input in the first case and the output in the second. Opening either end waits
  // for the other, so velmor is held in the open itself, and the message must name the file that
  // was not written along with the one being opened.
  const Case cases[] = {
      {"lonely\rout.txt\r",
       "velmor: out.txt was not written: the job was stopped while lonely was being opened"},
      {"team.txt\rlonely\r",
       "velmor: lonely was not written: the job was stopped while it was being opened"},
  };
  for (const Case& c : cases) {
    for (const bool by_key : {true, false}) {
      TempDir dir;
      WriteFile(dir / "team.txt", "A,P,1\r\n");
      // Existing content shows whether the output was touched: it must survive when the job stops
      // while the input is still being opened.
      WriteFile(dir / "out.txt", "kept");
      ASSERT_EQ(mkfifo((dir / "lonely").c_str(), 0600), 0);
      PtySession session({"/N"}, dir.Path().string());
      ASSERT_TRUE(session.WaitFor("Input  file ? "));
      session.Type(c.answers);
      // The open waits for the FIFO's other end, which nobody opens.
      session.Drain(300);
      if (by_key) {
        session.Type("\x03");
        ASSERT_TRUE(session.WaitFor("*Break*")) << session.Screen();
        EXPECT_TRUE(session.WaitFor(c.words)) << session.Screen();
        ASSERT_TRUE(session.WaitFor("Hit any key to return to system")) << session.Screen();
        session.Drain(400);
        session.Type("x");
        // The break key gives 130, which is 128 plus the number of SIGINT, but only after the
        // closing key press; SIGTERM ends the program without asking for one.
        EXPECT_EQ(session.WaitForExit(), 130);
      } else {
        kill(session.Pid(), SIGTERM);
        EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
        EXPECT_NE(session.Screen().find(c.words), std::string::npos) << session.Screen();
      }
      EXPECT_EQ(session.Screen().find("incomplete"), std::string::npos) << session.Screen();
      EXPECT_EQ(ReadFile(dir / "out.txt"), "kept");
    }
  }
}

constexpr std::string_view kNamesAtPrompts =
    "velmor: file names are typed at the prompts; the command line takes only /N, --help and "
    "--version\n";

TEST(CommandLine, StrayWordsAreNamedAndTheSessionGoesOnAsBefore) {
  TempDir dir;
  WriteFile(dir / "team.txt", "X\r\n");
  // The last answer needs no line end, since the question about going on is answered by a single
  // key.
  const std::string script = "team.txt\nout.txt\nn";
  const auto run = [&](const std::vector<std::string>& arguments) {
    return testing::RunProgram(testing::VelmorPath(), arguments, script, dir.Path().string());
  };
  const testing::RunResult checked = run({});
  const testing::RunResult unchecked = run({"/N"});
  // If both modes printed the same, the comparisons below could not tell which one a command line
  // had selected.
  ASSERT_NE(checked.out, unchecked.out);
  const struct {
    std::vector<std::string> arguments;
    // Refers to one of the two runs above, which outlive the table, so the expected output is not
    // copied for each case.
    const testing::RunResult& like;
    std::string err;
  } cases[] = {
      {{"team.txt"}, checked, std::string(kNamesAtPrompts)},
      {{"-x"}, checked, std::string(kNamesAtPrompts)},
      {{"team.txt", "out.txt"}, checked, std::string(kNamesAtPrompts)},
      {{"/N", "team.txt"}, unchecked, std::string(kNamesAtPrompts)},
      {{"/srv/Napoli/team.txt"},
       unchecked,
       "velmor: /srv/Napoli/team.txt turns the checks off, as /N does: a command line that "
       "starts with a slash and holds an N selects no-check mode\n" +
           std::string(kNamesAtPrompts)},
      {{"/XN"}, unchecked, ""},
      {{"/X"}, checked, ""},
  };
  // Notes go to standard error alone: standard output must equal that of a run without the stray
  // words. Although team.txt exists, it is not taken as the first answer here, because the answers
  // come from a script and not from a terminal.
  for (const auto& c : cases) {
    const testing::RunResult result = run(c.arguments);
    EXPECT_EQ(result.out, c.like.out) << c.arguments.front();
    EXPECT_EQ(result.err, c.err) << c.arguments.front();
    EXPECT_EQ(result.status, 0) << c.arguments.front();
  }
  EXPECT_EQ(checked.err, "");
}

// A file named alone on the command line at a terminal, as a file dropped
// on velmor.exe is on Windows, stands as the first answer to confirm with
// Enter or to edit, and the words need no note.
TEST(CommandLine, AnExistingFileNamedAloneIsTheFirstAnswer) {
  TempDir dir;
  WriteFile(dir / "team.txt", "ROSSI,P,6\r\n");
  // The name is what one Backspace leaves of team.txt. Different contents in the two files let the
  // decoded output prove which one was really opened.
  WriteFile(dir / "team.tx", "BIANCHI,L,5\r\n");
  const struct {
    std::string keys;
    std::string decoded;
  } cases[] = {{"\r", "ROSSI,P,6"}, {"\x7f\r", "BIANCHI,L,5"}};
  for (const auto& c : cases) {
    PtySession session({"team.txt"}, dir.Path().string());
    ASSERT_TRUE(session.WaitFor("Input  file ? team.txt")) << session.Screen();
    // Enter alone accepts the name already on the line; Backspace and Enter cut it to team.tx
    // first, so the offered name can be edited like typed text.
    session.Type(c.keys);
    ASSERT_TRUE(session.WaitFor("Output file ? ")) << session.Screen();
    session.Type("out.txt\r");
    ASSERT_TRUE(session.WaitFor("Continuo? (y/n)")) << session.Screen();
    session.Type("n");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(session.Screen().find("typed at the prompts"), std::string::npos) << session.Screen();
    EXPECT_EQ(testing::DecodeWithBuiltInTables(ReadFile(dir / "out.txt")),
              std::vector<std::string>{c.decoded});
  }
}

TEST(CommandLine, HelpWordsOfOtherHabitsPrintTheHelp) {
  TempDir dir;
  const testing::RunResult help =
      testing::RunProgram(testing::VelmorPath(), {"--help"}, "", dir.Path().string());
  // Searching backwards from position 0 can match only at the start, so this checks the first line
  // of the help. It also keeps the comparisons below from passing on two empty outputs.
  ASSERT_EQ(help.out.rfind("Usage: velmor [/N]\n", 0), 0u) << help.out;
  for (const std::string word : {"-h", "-?", "/?"}) {
    const testing::RunResult run =
        testing::RunProgram(testing::VelmorPath(), {word}, "", dir.Path().string());
    EXPECT_EQ(run.out, help.out) << word;
    EXPECT_EQ(run.err, "") << word;
    EXPECT_EQ(run.status, 0) << word;
  }
}

TEST(CommandLine, NoteComesBeforeTheFirstPrompt) {
  TempDir dir;
  // The folder is empty, so team.txt names no existing file; the word is therefore stray even at a
  // terminal and gets the note.
  PtySession session({"team.txt"}, dir.Path().string());
  ASSERT_TRUE(session.WaitFor("Input  file ? ")) << session.Screen();
  const std::size_t note = session.Screen().find("velmor: file names are typed at the prompts");
  ASSERT_NE(note, std::string::npos) << session.Screen();
  EXPECT_LT(note, session.Screen().find("Input  file ? "));
  // Together with the check before it, this fixes the order on the screen: banner, note, prompt.
  EXPECT_LT(session.Screen().find("Velmor 0.1 by Zov"), note);
  // Ctrl+D at an empty prompt ends the input, which closes the session with status 1 after one
  // more key press.
  session.Type("\x04");
  ASSERT_TRUE(session.WaitFor("Hit any key to return to system")) << session.Screen();
  session.Drain(400);  // keys typed during the pause are dropped
  session.Type("x");
  EXPECT_EQ(session.WaitForExit(), 1);
}

// The text of a file encoded by velmor, decoded once with the built-in tables.
std::string DecodedOnce(std::string_view encoded) {
  std::string text;
  // The decoder returns lines without their ends. Putting CR LF back makes the result comparable
  // with the sheet and fit to be decoded again.
  for (const std::string& line : testing::DecodeWithBuiltInTables(encoded)) text += line + "\r\n";
  return text;
}

TEST(SwappedAnswers, AnEncodedInputIsNamedAfterTheJob) {
  TempDir dir;
  const std::string sheet = ReadFile(std::string(VELMOR_SOURCE_DIR) + "/examples/team.txt");
  // An unreadable example would otherwise make the later comparison one of empty texts.
  ASSERT_FALSE(sheet.empty());
  WriteFile(dir / "myteam.txt", sheet);
  const auto velmor = [&](std::string_view script, const std::vector<std::string>& arguments) {
    return testing::RunProgram(testing::VelmorPath(), arguments, script, dir.Path().string());
  };
  ASSERT_EQ(velmor("myteam.txt\nmyteam.enc\nn", {}).err, "");
  const std::string encoded = ReadFile(dir / "myteam.enc");
  std::string line_feeds_alone = encoded;
  // Taking out each CR leaves the same code groups with LF line ends.
  std::erase(line_feeds_alone, '\r');
  WriteFile(dir / "lf.enc", line_feeds_alone);
  // The answers are the wrong way round: the encoded file is read and the original sheet is
  // overwritten with a second encoding of it.
  const testing::RunResult swapped = velmor("myteam.enc\nmyteam.txt\nn", {});
  EXPECT_EQ(swapped.err,
            "velmor: myteam.enc is itself an encoded file (its lines are code groups ending in "
            "0001), so myteam.txt now holds it encoded a second time; velmor-decode run twice "
            "gives the text back: velmor-decode myteam.txt | velmor-decode\n");
  // The checks report errors on the code groups but do not stop the job, so it still ends with
  // status 0 and the output is written in full.
  EXPECT_EQ(swapped.status, 0);
  EXPECT_NE(swapped.out.find("*ERROR* Ruolo non corretto"), std::string::npos);
  // Two decodings undo the two encodings, which proves the advice in the message: the overwritten
  // sheet can be recovered.
  EXPECT_EQ(DecodedOnce(DecodedOnce(ReadFile(dir / "myteam.txt"))), sheet);
  // A file with LF line ends alone gets both words.
  const testing::RunResult lf = velmor("lf.enc\nlf.out\nn", {});
  EXPECT_NE(lf.err.find("velmor: lf.enc has lines that end with LF alone"), std::string::npos);
  EXPECT_NE(lf.err.find("velmor: lf.enc is itself an encoded file"), std::string::npos) << lf.err;
  EXPECT_EQ(velmor("myteam.enc\nagain.enc\nn", {"/N"}).err, "") << "no-check mode encodes anything";
}

TEST(SwappedAnswers, SheetsAndOtherDigitsAreNotTakenForEncodedFiles) {
  TempDir dir;
  const std::string full_line(60, '1');
  // Each input misses the pattern in some way: no 0001 at the end, a blank line after it, a last
  // line without it, a letter among the digits, or seven digits where groups take four. The last
  // is one line of eighteen groups, longer than the fifteen-group line accepted below.
  const std::string_view inputs[] = {
      "",
      "ROSSI,P,6\r\n",
      "10011002\r\n",
      "100110020001\r\n\r\n",
      "100110020001\r\n1001\r\n",
      "10010001x\r\n",
      "1001001\r\n0001\r\n",
      "100110021003100410051006100710081009101010111012101310141015101610170001\r\n",
  };
  for (const std::string_view input : inputs) {
    WriteFile(dir / "in.txt", input);
    const testing::RunResult run =
        testing::RunProgram(testing::VelmorPath(), {}, "in.txt\nout.enc\nn", dir.Path().string());
    EXPECT_EQ(run.err, "") << input;
  }
  // Real sheets must stay free of the note too, including the one with errors in it.
  for (const std::string_view name : {"team.txt", "errors.txt"}) {
    const testing::RunResult run = testing::RunProgram(
        testing::VelmorPath(), {},
        std::string(VELMOR_SOURCE_DIR) + "/examples/" + std::string(name) + "\nout.enc\nn",
        dir.Path().string());
    EXPECT_EQ(run.err, "") << name;
  }
  // Sixty digits are fifteen groups with no end-of-line group among them; the 0001 alone on the
  // next line closes that encoded line.
  WriteFile(dir / "in.txt", full_line + "\r\n" + "0001\r\n10010001\r\n");
  EXPECT_NE(
      testing::RunProgram(testing::VelmorPath(), {}, "in.txt\nout.enc\nn", dir.Path().string())
          .err.find("is itself an encoded file"),
      std::string::npos)
      << "a full line of groups may come before the end-of-line group";
}

}  // namespace
}  // namespace velmor
