// The real program on a pseudo-terminal: what a person typing sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/programs/sheet_folder.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::WriteFile;

constexpr std::string_view kSheet = testing::kOnePlayerSheet;
constexpr std::string_view kLeft = testing::kLeftKey;

// Gives these tests a suite name of their own on the shared folder; `ShellJob` below builds on it.
class Terminal : public testing::SheetFolderTest {};

TEST_F(Terminal, EditingKeysMakeTheAnswer) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // "tXeam.tx" -> Home, Right, Delete removes X; End, "t"; then a stray
  // "zz" erased with Backspace and a word removed with Ctrl-U and Esc.
  session.Type("tXeam.tx");
  session.Type("\x1b[H\x1b[C\x1b[3~\x1b[Ft");
  // Terminals send either 7F or 08 for Backspace, so each of the two erases one `z`.
  session.Type("zz\x7f\x08");
  // Two Lefts in the form of `kLeft` and two Rights cancel out, so Enter sends `team.txt`.
  session.Type(std::string(kLeft) + std::string(kLeft) + "\x1b[C\x1b[C\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  // Ctrl-U (15) drops `junk`, and `out` is left on the line for the Esc to clear.
  session.Type("junk\x15out");
  session.Type("\x1b");
  // The pause keeps the Esc apart from the next key. Sent together, Esc and `o` would look like
  // Alt+O.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a lone Esc
  session.Type("out.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  // The file exists under this name only if both clearings worked; text left over would have
  // become part of the name.
  EXPECT_FALSE(testing::ReadFile(dir_ / "out.txt").empty());
}

TEST_F(Terminal, DecodeReadingTheTerminalSaysHowToEndAndEndsAtCtrlD) {
  const testing::RunResult encoded =
      testing::RunProgram(testing::VelmorPath(), {"/N"}, "team.txt\nteam.enc\nn", Dir());
  ASSERT_EQ(encoded.status, 0);
  PtySession session({}, Dir(), {"LANG=C.UTF-8"}, "", testing::DecodePath());
  ASSERT_TRUE(
      session.WaitFor("velmor-decode: reading the encoded text as it is typed; Ctrl-D at "
                      "the start of a line ends it\r\n"))
      << session.Screen();
  std::string groups = testing::ReadFile(dir_ / "team.enc");
  // The CR of each CR LF stays and acts as the Enter key. With the LF as well, each line would be
  // ended twice.
  std::erase(groups, '\n');
  session.Type(groups);
  // The decoded line appears while the input is still open, so the program does not hold its
  // output back until the end.
  ASSERT_TRUE(session.WaitFor("ROSSI,P,6\r")) << session.Screen();
  EXPECT_TRUE(session.Running()) << "the typed text goes on until its end is typed";
  // Ctrl-D counts as the end only at the start of a line, which is where the last CR has left the
  // input.
  session.Type("\x04");
  EXPECT_EQ(session.WaitForExit(), 0) << session.Screen();
}

TEST_F(Terminal, KeyPast255IsRefusedWithABeep) {
  // 255 bytes is also the longest file name that common Linux file systems take, so the full
  // answer can name a real file.
  const std::string name(255, 'a');
  WriteFile(dir_ / name, kSheet);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type(name + "b\r");
  // The `b` is the 256th key: the bell comes in place of its echo, and the Enter after it still
  // sends the answer.
  ASSERT_TRUE(session.WaitFor(name + "\a")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  EXPECT_TRUE(session.WaitFor("mumble")) << "the 255-byte answer names the file";
}

TEST_F(Terminal, CommaAnswerIsAskedAgain) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // A comma makes two answers of one, so the line is refused and the same prompt comes back, with
  // no attempt to open a file.
  session.Type("a,b\r");
  EXPECT_TRUE(session.WaitFor("a,b\r\n\r\nRedo from start\r\nInput  file ? ")) << session.Screen();
}

TEST_F(Terminal, BreakAtAPromptWaitsForAKeyAndRestores) {
  PtySession session({}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // 03 is Ctrl-C. The report follows `tea` on the same row, and the half-typed answer is dropped.
  session.Type("tea\x03");
  ASSERT_TRUE(session.WaitFor("tea*Break*\r\nHit any key to return to system")) << session.Screen();
  session.Drain(500);
  EXPECT_TRUE(session.Running()) << "the program waits for a key";
  session.Type("x");
  // 130 is 128 + 2, the status of a program ended by SIGINT.
  EXPECT_EQ(session.WaitForExit(), 130);
  // `Unread` holds what came after the last text waited for: the key `x` is not echoed, and only
  // the row is ended.
  EXPECT_EQ(session.Unread(), "\r\n");
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(Terminal, ASignalDuringThePauseEndsByIt) {
  PtySession session({}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("tea\x03");
  ASSERT_TRUE(session.WaitFor("*Break*\r\nHit any key to return to system")) << session.Screen();
  // Gives velmor time to get past the pause, in which keys are thrown away, and into its wait for
  // one.
  session.Drain(400);
  kill(session.Pid(), SIGTERM);
  // The signal replaces the break as the cause of the end, so the status is 143 and not 130.
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(session.Unread(), "\r\n") << "the shell's prompt starts a row of its own";
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(Terminal, FatalReportWaitsForAKeyAndRestores) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // Every write to /dev/full fails as if the disk were full, which brings about the fatal report.
  session.Type("team.txt\r/dev/full\r");
  ASSERT_TRUE(
      session.WaitFor("\r\nDisk full in line No line number in module VELMOR   at address "));
  ASSERT_TRUE(session.WaitFor("\r\n\r\nHit any key to return to system"));
  session.Type("z");  // typed during the pause, so it is thrown away
  session.Drain(400);
  EXPECT_TRUE(session.Running()) << "a key typed before the wait does not end it";
  // An arrow sends three bytes. They have to be taken as one key, with none left over for the
  // shell.
  session.Type("\x1b[A");  // one key, even an arrow
  EXPECT_EQ(session.WaitForExit(), 1);
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(Terminal, ContinueQuestionIgnoresEveryOtherKey) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  // Up, F1 (both forms), Alt+N, Alt+Y, Ctrl-C, Enter, then a lone Esc.
  session.Type("\x1b[A\x1bOP\x1b[11~\x1bn\x1by\x03\r");
  session.Type("\x1b");
  // The wait lets the Esc count as a key of its own. Otherwise the `y` below would join it as
  // Alt+Y and be ignored.
  session.Drain(300);
  EXPECT_TRUE(session.Running());
  EXPECT_EQ(session.Unread(), "") << "nothing answers those keys";
  session.Type("y");
  ASSERT_TRUE(session.WaitFor(" \r\nInput  file ? "));
  session.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  // The capital letter answers as well as the small one.
  session.Type("N");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(Terminal, WaitingAtTheQuestionUsesNoProcessor) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  const long before = session.CpuTicks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // At the usual 100 ticks a second, a loop that polls without rest would use about 100; two leave
  // room for a stray wake-up.
  EXPECT_LE(session.CpuTicks() - before, 2) << "clock ticks used in a second of waiting";
}

TEST_F(Terminal, SignalsRestoreTheTerminal) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    // Each signal is sent in two states: with half an answer typed, and at the question after the
    // job is done.
    for (const bool at_question : {false, true}) {
      PtySession session({"/N"}, Dir());
      ASSERT_TRUE(session.WaitFor("Input  file ? "));
      if (at_question) {
        session.Type("team.txt\rout.txt\r");
        ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
      } else {
        session.Type("half");
        ASSERT_TRUE(session.WaitFor("half"));
      }
      kill(session.Pid(), signal_number);
      EXPECT_EQ(session.WaitForExit(), 128 + signal_number);
      EXPECT_EQ(session.TerminalSettings(), session.InitialSettings()) << signal_number;
      // By the time of the question the output file has to be complete, so a signal there costs
      // nothing of it.
      if (at_question) {
        EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt")),
                  std::vector<std::string>{"ROSSI,P,6"});
      }
    }
  }
}

TEST_F(Terminal, SignalWhileReadingASlowInputKeepsWhatWasEncoded) {
  ASSERT_EQ(mkfifo((dir_ / "slow").c_str(), 0600), 0);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("slow\rout.txt\r");
  const int writer = open((dir_ / "slow").c_str(), O_WRONLY);  // meets velmor's open
  ASSERT_GE(writer, 0);
  const std::string_view lines = "ROSSI,P,6\r\nBIANCHI,L,5\r\n";
  ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
  session.Drain(200);  // velmor now waits for more of the sheet
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM) << "the signal ends a wait for input";
  // The writer stays open until velmor has ended. Closing it sooner would give velmor an end of
  // file, and the run would end in the normal way.
  close(writer);
  EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt")),
            (std::vector<std::string>{"ROSSI,P,6", "BIANCHI,L,5"}))
      << "the lines read so far are written out before the end";
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(Terminal, ACrashRestoresTheTerminalBeforeItEnds) {
  for (const int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGTRAP, SIGSYS}) {
    PtySession session({}, Dir());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    // These signals normally come from a fault in the program itself; sent from outside they take
    // the same path. The status shows that velmor still ends by the signal, for example 139 for
    // SIGSEGV, which is 11.
    kill(session.Pid(), signal_number);
    EXPECT_EQ(session.WaitForExit(), 128 + signal_number);
    EXPECT_EQ(session.TerminalSettings(), session.InitialSettings()) << signal_number;
  }
}

// Velmor run as a job of an interactive shell with job control, so that a stop
// really stops it and `fg` gives it the terminal back.
class ShellJob : public Terminal {
 protected:
  // Without start-up files nothing replaces the prompt set in PS1, which the tests wait for.
  // `dir_` belongs to the base class, so it is built before the shell that starts in it and
  // outlives it.
  ShellJob()
      : shell_({"--norc", "--noprofile", "-i"}, Dir(),
               {"LANG=C.UTF-8", "PS1=shell$ ", "HISTFILE=/dev/null"}, {}, "/bin/bash") {}
  // Starts velmor at the shell's prompt (the first one, or the one after the last run).
  void StartVelmor() {
    // After an earlier run the test has already waited for the prompt and so used it up; waiting
    // again would find nothing new. Only the first start has to wait.
    if (shell_.Screen().find("shell$ ") == std::string::npos) {
      ASSERT_TRUE(shell_.WaitFor("shell$ "));
    }
    shell_.Type(testing::VelmorPath() + " /N\r");
    ASSERT_TRUE(shell_.WaitFor("Input  file ? "));
    // Taken while velmor is at its prompt, to be compared after a stop, when they must differ, and
    // after `fg`, when they must be the same.
    raw_settings_ = shell_.TerminalSettings();
  }
  // Stops velmor by `keys` or by `signal_number` from outside, then brings it
  // back with `fg`; the terminal is the shell's while it is stopped.
  void StopAndResume(std::string_view keys, int signal_number) {
    if (signal_number != 0) {
      // A negative number sends the signal to the whole foreground process group, which is
      // velmor's job and not the shell.
      kill(-shell_.ForegroundGroup(), signal_number);
    } else {
      shell_.Type(keys);
    }
    ASSERT_TRUE(shell_.WaitFor("Stopped")) << shell_.Screen();
    ASSERT_TRUE(shell_.WaitFor("shell$ "));
    // This has to be looked at before `fg`, which hands the terminal back to velmor.
    EXPECT_NE(shell_.TerminalSettings(), raw_settings_) << "the shell has its terminal back";
    shell_.Type("fg\r");
  }
  PtySession shell_;
  std::string raw_settings_;
};

TEST_F(ShellJob, StopAtAPromptAndResumeRedrawsAndEditsAgain) {
  // Ctrl-Z (1A) comes as a key, the other three as signals from outside. A signal number of 0
  // tells `StopAndResume` to use the key.
  for (const auto& [keys, signal_number] : {std::pair{"\x1a", 0}, std::pair{"", SIGTSTP},
                                            std::pair{"", SIGTTIN}, std::pair{"", SIGTTOU}}) {
    StartVelmor();
    shell_.Type("team.t");
    ASSERT_TRUE(shell_.WaitFor("team.t"));
    StopAndResume(keys, signal_number);
    // CR and Esc [J clear from the start of the row downwards, and then the prompt and the text
    // typed so far are drawn again.
    ASSERT_TRUE(shell_.WaitFor("\r\x1b[JInput  file ? team.t")) << signal_number << shell_.Screen();
    shell_.Drain(100);
    EXPECT_EQ(shell_.TerminalSettings(), raw_settings_) << signal_number;
    // Keys are read raw again: Left and Delete edit.
    shell_.Type("X\x1b[D\x1b[3~xt\r");
    // The X typed after the stop is removed by Left and Delete, and `xt` completes `team.t` to
    // `team.txt`.
    ASSERT_TRUE(shell_.WaitFor("Output file ? ")) << shell_.Screen();
    shell_.Type("out.txt\r");
    ASSERT_TRUE(shell_.WaitFor("Continuo? (y/n)")) << "team.txt was found: " << shell_.Screen();
    shell_.Type("n");
    ASSERT_TRUE(shell_.WaitFor("shell$ "));
    EXPECT_NE(testing::ReadFile(dir_ / "out.txt"), "");
    // Removed so that a later round cannot pass on the file of an earlier one.
    std::filesystem::remove(dir_ / "out.txt");
  }
}

TEST_F(ShellJob, StopAtTheQuestionAndResume) {
  for (const auto& [keys, signal_number] : {std::pair{"\x1a", 0}, std::pair{"", SIGTSTP}}) {
    StartVelmor();
    shell_.Type("team.txt\rout.txt\r");
    ASSERT_TRUE(shell_.WaitFor("Continuo? (y/n)"));
    StopAndResume(keys, signal_number);
    // The question is drawn again like a prompt, though there is no typed text to restore.
    ASSERT_TRUE(shell_.WaitFor("\r\x1b[JContinuo? (y/n)")) << shell_.Screen();
    shell_.Drain(100);
    EXPECT_EQ(shell_.TerminalSettings(), raw_settings_);
    shell_.Type("y");
    ASSERT_TRUE(shell_.WaitFor("Input  file ? "));
    // Ctrl-C does nothing at the question but breaks at a file prompt, so the `y` before it is
    // needed to get there.
    shell_.Type("\x03");
    ASSERT_TRUE(shell_.WaitFor("*Break*\r\nHit any key to return to system"));
    shell_.Drain(400);  // keys typed during the pause are dropped
    shell_.Type("x");
    ASSERT_TRUE(shell_.WaitFor("shell$ ")) << shell_.Screen();
  }
}

TEST_F(Terminal, ResizeRedrawsTheAnswerAndTheReportKeepsItsWidth) {
  const std::string text(100, 'a');
  PtySession session({}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type(text);
  ASSERT_TRUE(session.WaitFor(text));
  session.Resize(40);
  // Drawn again in place: up to the prompt's row, then prompt and text anew.
  ASSERT_TRUE(session.WaitFor("\x1b[1A\r\x1b[JInput  file ? " + text)) << session.Unread();
  session.Type("\x1b[HX");
  // Home goes from row 2 (114 cells at 40 columns) to column 14 of row 0.
  EXPECT_TRUE(session.WaitFor("\x1b[2A\r\x1b[14CX" + text)) << session.Unread();
  // The report keeps the 80 columns read at start-up: no line end after "Record  1 : ".
  const std::string record(30, 'x');
  // `Record  1 : ` is 12 characters, and 12 + 30 = 42. That fits in 80 columns but would be broken
  // at the new width of 40.
  WriteFile(dir_ / "wide.txt", record + "\r\n");
  // Ctrl-U clears the 101 characters still on the line, so that the answer is `wide.txt` alone.
  session.Type("\x15wide.txt\rout.txt\r");
  EXPECT_TRUE(session.WaitFor("Record  1 : " + record + "\r\n")) << session.Screen();
}

TEST_F(Terminal, LongJobShowsItsProgressAndErasesIt) {
  ASSERT_EQ(mkfifo((dir_ / "slow").c_str(), 0600), 0);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("slow\rout.txt\r");
  const int writer = open((dir_ / "slow").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  std::string block;
  // One block is 256 lines of 11 bytes, 2,816 bytes. Sent every 100 ms for 1.6 seconds, it keeps
  // the job running long enough to show its progress.
  for (int line = 0; line < 256; ++line) block += "ROSSI,P,6\r\n";
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1600)) {
    ASSERT_EQ(write(writer, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
  ASSERT_TRUE(session.WaitFor("\r")) << "a progress line";
  ASSERT_TRUE(session.WaitFor(" read, ")) << session.Unread();
  // Closing the FIFO is the end of the sheet; until then velmor goes on waiting for more.
  close(writer);
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  const std::string screen = session.Screen();
  // 25 is the length of the text searched for, 22 for the first row and 3 for the blank one, so
  // `from` is where the progress output begins.
  const std::size_t from = screen.find("mumble mumble.......\r\n \r\n") + 25;
  const std::size_t to = screen.find(" \r\n.........Yeah!");
  ASSERT_NE(to, std::string::npos);
  const std::string progress = screen.substr(from, to - from);
  EXPECT_NE(progress.find("B/s"), std::string::npos) << progress;
  // Each line is drawn from the start of its row down with the cursor left
  // at its start, and the last thing is the erase from there.
  EXPECT_TRUE(progress.starts_with("\r\x1b[J")) << progress;
  EXPECT_TRUE(progress.ends_with("\r\r\x1b[J")) << progress;
}

TEST_F(Terminal, EnterAfterYBelongsToIt) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  // Both keys arrive together, as from someone who ends every answer with Enter. Left in the
  // input, the Enter would answer the next file prompt with nothing.
  session.Type("y\r");
  ASSERT_TRUE(session.WaitFor(" \r\nInput  file ? "));
  session.Drain(300);
  EXPECT_EQ(session.Unread(), "") << "the Enter is no empty answer";
  // The prompt is still open and takes a normal answer, so only that one Enter was dropped.
  session.Type("team.txt\r");
  EXPECT_TRUE(session.WaitFor("team.txt\r\nOutput file ? ")) << session.Screen();
}

TEST_F(Terminal, CtrlDOnAnEmptyLineIsTheEndOfInput) {
  {
    PtySession session({"/N"}, Dir());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    // The first Ctrl-D finds an `x` on the line and does nothing; Backspace removes the `x`, and
    // the second one ends the input.
    session.Type("x\x04\x7f\x04");  // ignored while the line holds text
    ASSERT_TRUE(session.WaitFor("\r\nInput past end of file in line No line number"))
        << session.Screen();
    ASSERT_TRUE(session.WaitFor("Hit any key to return to system"));
    session.Drain(400);
    session.Type("x");
    EXPECT_EQ(session.WaitForExit(), 1);
    EXPECT_EQ(session.Unread(), "\r\n");
  }
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  // At the question the end of input counts as a no: the run ends with 0 and without the fatal
  // report seen at the file prompt.
  session.Type("\x04");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.Unread(), "\r\n") << "the shell's prompt starts a row of its own";
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(Terminal, AnswerNLeavesTheCursorOnAFreshRow) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  // The `n` is not echoed; all that follows the question is the end of its row.
  EXPECT_EQ(session.Unread(), "\r\n");
}

}  // namespace
}  // namespace velmor
