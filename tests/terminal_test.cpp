// The real program on a pseudo-terminal: what a person typing sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::TempDir;
using testing::WriteFile;

// One record with its CR LF. Decoding gives lines without the line end, so the comparisons further
// down expect ROSSI,P,6 alone.
constexpr std::string_view kSheet = "ROSSI,P,6\r\n";
// A string_view cannot be joined with +, which is why the tests wrap it in std::string before
// adding keys to it.
constexpr std::string_view kLeft = "\x1b[D";

// GoogleTest builds a new fixture for each test, so each starts in an empty scratch folder holding
// just team.txt. Sessions are started in that folder, which lets the tests type bare file names. A
// session declared in a test body is destroyed before dir_, so the program's folder outlives it.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "team.txt", kSheet); }
  std::string Dir() const { return dir_.Path().string(); }
  TempDir dir_;
};

// Each answer is edited with a different set of keys and must still come out as team.txt and
// out.txt. The proof is indirect: the run gets through to the question, and out.txt is not empty
// at the end.
TEST_F(Terminal, EditingKeysMakeTheAnswer) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // "tXeam.tx" -> Home, Right, Delete removes X; End, "t"; then a stray
  // "zz" erased with Backspace and a word removed with Ctrl-U and Esc.
  session.Type("tXeam.tx");
  // Home puts the cursor before the t, Right moves it behind the t, and Delete takes the X:
  // tXeam.tx becomes team.tx. End and a typed t complete team.txt.
  session.Type("\x1b[H\x1b[C\x1b[3~\x1b[Ft");
  // Terminals differ in what Backspace sends, so 0x7f and 0x08 each have to remove one z.
  session.Type("zz\x7f\x08");
  // Two Lefts and two Rights cancel out, so the answer is unchanged when Enter is typed.
  session.Type(std::string(kLeft) + std::string(kLeft) + "\x1b[C\x1b[C\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("junk\x15out");
  // Esc also begins the sequences of arrow and function keys, so it counts as a key of its own
  // only when nothing follows it for a while. Without the pause, the o of out.txt would arrive as
  // part of the same sequence. Esc has to clear the out left on the line, or the answer would
  // become outout.txt.
  session.Type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a lone Esc
  session.Type("out.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  // Settings can still be read after the program has ended because the session keeps its own side
  // of the terminal open.
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  EXPECT_FALSE(testing::ReadFile(dir_ / "out.txt").empty());
}

// A piped run of velmor first makes team.enc, answering the two file questions and then n. Its
// text is then typed at velmor-decode, which has to show the record while input is still open and
// end with status 0 at Ctrl-D.
TEST_F(Terminal, DecodeReadingTheTerminalSaysHowToEndAndEndsAtCtrlD) {
  const testing::RunResult encoded =
      testing::RunProgram(testing::VelmorPath(), {"/N"}, "team.txt\nteam.enc\nn", Dir());
  ASSERT_EQ(encoded.status, 0);
  // The empty fourth argument leaves standard output on the terminal; it is there just to reach
  // the fifth, which names the program.
  PtySession session({}, Dir(), {"LANG=C.UTF-8"}, "", testing::DecodePath());
  ASSERT_TRUE(
      session.WaitFor("velmor-decode: reading the encoded text as it is typed; Ctrl-D at "
                      "the start of a line ends it\r\n"))
      << session.Screen();
  std::string groups = testing::ReadFile(dir_ / "team.enc");
  // With the newlines taken out, the groups are typed as one run, so the decoded record has to
  // appear without a newline byte having been sent.
  std::erase(groups, '\n');
  session.Type(groups);
  ASSERT_TRUE(session.WaitFor("ROSSI,P,6\r")) << session.Screen();
  EXPECT_TRUE(session.Running()) << "the typed text goes on until its end is typed";
  session.Type("\x04");
  EXPECT_EQ(session.WaitForExit(), 0) << session.Screen();
}

TEST_F(Terminal, Utf8CharacterIsOneCharacter) {
  // The file's name has one è, stored as two bytes, while the answer below is typed with two of
  // them.
  WriteFile(dir_ / "squadra\xc3\xa8.txt", kSheet);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // Five Lefts pass the four characters of .txt and one è, so the cursor stands between the two.
  // Backspace then has to take both bytes of a character: moving or erasing by single bytes would
  // leave half an è, and the name would match no file.
  session.Type("squadra\xc3\xa8\xc3\xa8.txt");
  // Five characters left stands behind the second è, which Backspace removes whole.
  session.Type("\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x7f\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  EXPECT_TRUE(session.WaitFor("mumble")) << session.Screen();
}

// Here the accent is a combining mark, a code point of its own after the e. Cursor movement and
// Backspace must treat the pair as one unit, in the first round by stepping over it and in the
// second by deleting it.
TEST_F(Terminal, CombiningMarkMovesAndGoesWithItsCharacter) {
  WriteFile(dir_ / "cafe\xcc\x81.txt", kSheet);
  PtySession session({"/N"}, Dir());
  // Left five times stands before the e and its accent, behind the stray X.
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // From the end, four Lefts pass .txt and the fifth passes e and accent together, so Backspace
  // removes the X. Were the accent a step of its own, the cursor would stop between the two and
  // Backspace would take the e instead.
  session.Type("cafXe\xcc\x81.txt\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x7f\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  ASSERT_TRUE(session.WaitFor("Yeah!")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  // The question takes a single key with no Enter, and y starts another round in the same process.
  session.Type("y");
  // Backspace removes the second e with its accent.
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // The literal is in two pieces because a hex escape takes as many hex digits as follow it:
  // written together, \x81 would swallow the next e. Four Lefts stop right behind the second
  // accented e.
  session.Type(
      "cafe\xcc\x81"
      "e\xcc\x81.txt\x1b[D\x1b[D\x1b[D\x1b[D\x7f\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  EXPECT_TRUE(session.WaitFor("Yeah!")) << session.Screen();
}

// An answer holds at most 255 bytes. The key that would be the 256th is dropped with a bell, and
// what was typed before it stays intact.
TEST_F(Terminal, KeyPast255IsRefusedWithABeep) {
  const std::string name(255, 'a');
  WriteFile(dir_ / name, kSheet);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // The b is byte 256. Enter must still work on a full line, and the answer it ends has to be the
  // 255-byte name of the file just written.
  session.Type(name + "b\r");
  // The bell has to come straight after the 255 letters, which shows that the b was not echoed
  // first.
  ASSERT_TRUE(session.WaitFor(name + "\a")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  EXPECT_TRUE(session.WaitFor("mumble")) << "the 255-byte answer names the file";
}

TEST_F(Terminal, CommaAnswerIsAskedAgain) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("a,b\r");
  // The order matters here: the echoed answer and its line end, an empty row, the message, and
  // then the prompt again.
  EXPECT_TRUE(session.WaitFor("a,b\r\n\r\nRedo from start\r\nInput  file ? ")) << session.Screen();
}

TEST_F(Terminal, BreakAtAPromptWaitsForAKeyAndRestores) {
  PtySession session({}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("tea\x03");
  // *Break* follows the typed text on the same row, with no line end in between.
  ASSERT_TRUE(session.WaitFor("tea*Break*\r\nHit any key to return to system")) << session.Screen();
  // This wait does two jobs: it shows that the program does not end by itself, and it outlasts the
  // short pause in which typed keys are thrown away. An x typed too soon would be lost and the
  // program would go on waiting.
  session.Drain(500);
  EXPECT_TRUE(session.Running()) << "the program waits for a key";
  session.Type("x");
  // 130 is 128 plus SIGINT (2). It is the Ctrl-C that sets the status, although the x is what lets
  // the program go.
  EXPECT_EQ(session.WaitForExit(), 130);
  // The key that ends the wait is not echoed; a line end is all that follows the message.
  EXPECT_EQ(session.Unread(), "\r\n");
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

// Here a signal arrives where a key is awaited. It has to end the program by itself, with status
// 128 + 15 = 143 rather than the 130 of a finished break.
TEST_F(Terminal, ASignalDuringThePauseEndsByIt) {
  PtySession session({}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("tea\x03");
  ASSERT_TRUE(session.WaitFor("*Break*\r\nHit any key to return to system")) << session.Screen();
  session.Drain(400);
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(session.Unread(), "\r\n") << "the shell's prompt starts a row of its own";
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(Terminal, FatalReportWaitsForAKeyAndRestores) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // On Linux, opening /dev/full succeeds and each write to it fails as if the disk were full, so
  // the failure comes from writing and not from opening.
  session.Type("team.txt\r/dev/full\r");
  ASSERT_TRUE(
      session.WaitFor("\r\nDisk full in line No line number in module VELMOR   at address "));
  ASSERT_TRUE(session.WaitFor("\r\n\r\nHit any key to return to system"));
  session.Type("z");  // typed during the pause, so it is thrown away
  session.Drain(400);
  EXPECT_TRUE(session.Running()) << "a key typed before the wait does not end it";
  // An arrow arrives as three bytes but has to count as one key press.
  session.Type("\x1b[A");  // one key, even an arrow
  EXPECT_EQ(session.WaitForExit(), 1);
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

// The question accepts y and n in either case and must stay silent for other keys. The awkward
// ones are Alt+N and Alt+Y, which arrive as Esc followed by the very letter that would otherwise
// be an answer.
TEST_F(Terminal, ContinueQuestionIgnoresEveryOtherKey) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  // Up, F1 (both forms), Alt+N, Alt+Y, Ctrl-C, Enter, then a lone Esc.
  session.Type("\x1b[A\x1bOP\x1b[11~\x1bn\x1by\x03\r");
  session.Type("\x1b");
  // The wait also separates the lone Esc from the y typed next; sent together, the two would read
  // as Alt+Y and be ignored.
  session.Drain(300);
  EXPECT_TRUE(session.Running());
  // Unread starts after the question found by the last WaitFor, so an echo or a bell for one of
  // those keys would show up here.
  EXPECT_EQ(session.Unread(), "") << "nothing answers those keys";
  session.Type("y");
  ASSERT_TRUE(session.WaitFor(" \r\nInput  file ? "));
  session.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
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
  // A tick is commonly 10 ms, so two ticks allow about 20 ms of work in the second. A loop that
  // polls for keys without sleeping would use far more.
  EXPECT_LE(session.CpuTicks() - before, 2) << "clock ticks used in a second of waiting";
}

TEST_F(Terminal, SignalsRestoreTheTerminal) {
  // Three signals at two places make six runs: one with a half-typed answer, where the terminal is
  // set for editing, and one at the question, where a job has already been encoded.
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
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
      if (at_question) {
        // By the time the question shows, the encoded file must be complete on disk. The decoder
        // throws when it refuses a text, so a file cut short in that way fails the test as well.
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
  // Opening a FIFO for writing waits until somebody opens it for reading. Once this call returns,
  // velmor has reached its input.
  const int writer = open((dir_ / "slow").c_str(), O_WRONLY);  // meets velmor's open
  ASSERT_GE(writer, 0);
  const std::string_view lines = "ROSSI,P,6\r\nBIANCHI,L,5\r\n";
  ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
  session.Drain(200);  // velmor now waits for more of the sheet
  // The writer is still open here, so velmor cannot take the silence for the end of the file; the
  // signal alone has to end its wait. That is why the close comes after the exit is checked.
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM) << "the signal ends a wait for input";
  close(writer);
  // The parentheses keep the comma between the two elements from splitting the macro's arguments.
  EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt")),
            (std::vector<std::string>{"ROSSI,P,6", "BIANCHI,L,5"}))
      << "the lines read so far are written out before the end";
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

// The signals are sent from outside in place of real faults. Two things have to hold together: the
// terminal gets its settings back, and the parent still sees a death by the original signal, such
// as 128 + 11 = 139 for SIGSEGV.
TEST_F(Terminal, ACrashRestoresTheTerminalBeforeItEnds) {
  for (const int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGTRAP, SIGSYS}) {
    PtySession session({}, Dir());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    kill(session.Pid(), signal_number);
    EXPECT_EQ(session.WaitForExit(), 128 + signal_number);
    EXPECT_EQ(session.TerminalSettings(), session.InitialSettings()) << signal_number;
  }
}

TEST_F(Terminal, CodePage437ShowsInTheLocalesCharacterSet) {
  // The message contains an è, which is the single byte 0x8A in code page 437. It has to become
  // two bytes in UTF-8, and a question mark in the C locale, which has no such letter.
  for (const auto& [locale, masseur] : {std::pair{"LANG=C.UTF-8", "Non c'\xc3\xa8 massaggiatore"},
                                        std::pair{"LANG=C", "Non c'? massaggiatore"}}) {
    // The session runs without /N because the message comes from checking the sheet, which /N
    // turns off.
    PtySession session({}, Dir(), {locale});
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("team.txt\rout.txt\r");
    EXPECT_TRUE(session.WaitFor(std::string(masseur) + "\r\n")) << locale << session.Screen();
  }
}

TEST_F(Terminal, ControlBytesFromASheetNeverReachTheTerminal) {
  WriteFile(dir_ / "evil.txt", "\x1b[2J\x1b]0;owned\x07\r\n");
  for (const char* locale : {"LANG=C.UTF-8", "LANG=C"}) {
    PtySession session({}, Dir(), {locale});
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("evil.txt\rout.txt\r");
    ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
    const std::string screen = session.Screen();
    // The search covers the whole session, so it also requires that prompts and echo use no escape
    // sequence while answers are simply typed through.
    EXPECT_EQ(screen.find('\x1b'), std::string::npos) << locale;
    EXPECT_EQ(screen.find('\x07'), std::string::npos) << locale;
    // In the C locale each control byte turns into a question mark. In UTF-8, Esc appears as the
    // left arrow that code page 437 draws for byte 27; the check there stops after the first
    // sequence.
    const std::string shown =
        std::string(locale) == "LANG=C" ? "?[2J?]0;owned?" : "\xe2\x86\x90[2J";
    EXPECT_NE(screen.find("Record  1 : " + shown), std::string::npos) << screen;
  }
}

TEST_F(Terminal, LongRecordWrapsWithoutAnEmptyRow) {
  // An 80-character record fills the row exactly; its line end must not add a blank row.
  const std::string record(80, 'x');
  WriteFile(dir_ / "long.txt", record + "\r\n");
  PtySession session({}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("long.txt\rout.txt\r");
  // The label takes 12 columns, and 12 + 80 does not fit in 80, so the record starts on a row of
  // its own. It then fills that row to the last column, and exactly one line end may follow before
  // the error.
  EXPECT_TRUE(session.WaitFor("Record  1 : \r\n" + record + "\r\n*ERROR* Ruolo non corretto\r\n"))
      << session.Screen();
}

// Output goes to a file while the keyboard is a terminal. Prompts and echo must still reach the
// person typing, and the file must read as if the answers had been entered without mistakes.
TEST_F(Terminal, KeyboardWithRedirectedOutputKeepsTheTranscriptExact) {
  const std::string transcript = dir_ / "transcript";
  PtySession session({"/N"}, Dir(), {"LANG=C.UTF-8"}, transcript);
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // tem and two Backspaces leave t, and eam.txt completes the name. The literal is split because e
  // and a are hex digits and would join the \x7f escape.
  session.Type(
      "tem\x7f\x7f"
      "eam.txt\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  session.Drain(300);
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  // The corrected keys leave no trace in the file, and neither does the final n: the text stops
  // right after the question.
  EXPECT_EQ(testing::ReadFile(transcript),
            "Velmor 0.1 by Zov\r\nInput  file ? team.txt\r\nOutput file ? out.txt\r\n"
            "mumble mumble.......\r\n \r\n \r\n.........Yeah!\r\n \r\nContinuo? (y/n)");
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

// Velmor run as a job of an interactive shell with job control, so that a stop
// really stops it and `fg` gives it the terminal back.
class ShellJob : public Terminal {
 protected:
  // The base class is constructed first, so Dir() is valid here. Skipping the start-up files and
  // setting PS1 gives a known prompt to wait for, and -i turns on the job control that Ctrl-Z and
  // fg need.
  ShellJob()
      : shell_({"--norc", "--noprofile", "-i"}, Dir(),
               {"LANG=C.UTF-8", "PS1=shell$ ", "HISTFILE=/dev/null"}, {}, "/bin/bash") {}
  // Starts velmor at the shell's prompt (the first one, or the one after the last run).
  void StartVelmor() {
    // Screen holds what has been read since the start. On the first call the prompt has not been
    // read yet and must be waited for; later, the test has already consumed the prompt that
    // followed the previous run, and a second wait would time out.
    if (shell_.Screen().find("shell$ ") == std::string::npos) {
      ASSERT_TRUE(shell_.WaitFor("shell$ "));
    }
    shell_.Type(testing::VelmorPath() + " /N\r");
    ASSERT_TRUE(shell_.WaitFor("Input  file ? "));
    // Taken while velmor is reading keys, this is the reference for two checks: the settings must
    // differ from it while velmor is stopped and equal it again after fg.
    raw_settings_ = shell_.TerminalSettings();
  }
  // Stops velmor by `keys` or by `signal_number` from outside, then brings it
  // back with `fg`; the terminal is the shell's while it is stopped.
  void StopAndResume(std::string_view keys, int signal_number) {
    if (signal_number != 0) {
      // A negative id signals a whole process group. The group must be read now, while velmor's
      // job owns the terminal; after the stop it would be the shell's own.
      kill(-shell_.ForegroundGroup(), signal_number);
    } else {
      shell_.Type(keys);
    }
    // A failed ASSERT in a helper leaves just the helper. The calling test goes on, and its next
    // WaitFor is what reports the trouble.
    ASSERT_TRUE(shell_.WaitFor("Stopped")) << shell_.Screen();
    ASSERT_TRUE(shell_.WaitFor("shell$ "));
    EXPECT_NE(shell_.TerminalSettings(), raw_settings_) << "the shell has its terminal back";
    shell_.Type("fg\r");
  }
  PtySession shell_;
  std::string raw_settings_;
};

TEST_F(ShellJob, StopAtAPromptAndResumeRedrawsAndEditsAgain) {
  // A signal number of 0 means that the stop is typed as Ctrl-Z. The other three rounds send each
  // stop signal from outside, and the result has to be the same.
  for (const auto& [keys, signal_number] : {std::pair{"\x1a", 0}, std::pair{"", SIGTSTP},
                                            std::pair{"", SIGTTIN}, std::pair{"", SIGTTOU}}) {
    StartVelmor();
    // The name is left unfinished so that its last two letters can be typed after the resume,
    // showing that the kept text is still being edited and not merely displayed.
    shell_.Type("team.t");
    ASSERT_TRUE(shell_.WaitFor("team.t"));
    StopAndResume(keys, signal_number);
    // Coming back, velmor returns to the start of the row, erases from there down and draws the
    // prompt again with the text typed before the stop.
    ASSERT_TRUE(shell_.WaitFor("\r\x1b[JInput  file ? team.t")) << signal_number << shell_.Screen();
    shell_.Drain(100);
    EXPECT_EQ(shell_.TerminalSettings(), raw_settings_) << signal_number;
    // Keys are read raw again: Left and Delete edit.
    shell_.Type("X\x1b[D\x1b[3~xt\r");
    // The X was typed behind team.t, Left stepped back over it and Delete removed it; xt then
    // completed team.txt. Unedited input would have kept the X and the escape bytes in the name.
    ASSERT_TRUE(shell_.WaitFor("Output file ? ")) << shell_.Screen();
    shell_.Type("out.txt\r");
    ASSERT_TRUE(shell_.WaitFor("Continuo? (y/n)")) << "team.txt was found: " << shell_.Screen();
    shell_.Type("n");
    ASSERT_TRUE(shell_.WaitFor("shell$ "));
    EXPECT_NE(testing::ReadFile(dir_ / "out.txt"), "");
    // Without this, the next round's check for a non-empty out.txt could be satisfied by the file
    // left from this round.
    std::filesystem::remove(dir_ / "out.txt");
  }
}

TEST_F(ShellJob, StopAtTheQuestionAndResume) {
  for (const auto& [keys, signal_number] : {std::pair{"\x1a", 0}, std::pair{"", SIGTSTP}}) {
    StartVelmor();
    shell_.Type("team.txt\rout.txt\r");
    ASSERT_TRUE(shell_.WaitFor("Continuo? (y/n)"));
    StopAndResume(keys, signal_number);
    ASSERT_TRUE(shell_.WaitFor("\r\x1b[JContinuo? (y/n)")) << shell_.Screen();
    shell_.Drain(100);
    EXPECT_EQ(shell_.TerminalSettings(), raw_settings_);
    shell_.Type("y");
    ASSERT_TRUE(shell_.WaitFor("Input  file ? "));
    // This round leaves by Ctrl-C at a prompt after having been resumed, so the break path is
    // exercised after a stop too.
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
  // Prompt and text take 14 + 100 = 114 cells. At 80 columns that is one full row and 34 cells,
  // which leaves the cursor on row 1; hence the single step up in the redraw expected after the
  // resize.
  ASSERT_TRUE(session.WaitFor(text));
  session.Resize(40);
  // Drawn again in place: up to the prompt's row, then prompt and text anew.
  ASSERT_TRUE(session.WaitFor("\x1b[1A\r\x1b[JInput  file ? " + text)) << session.Unread();
  session.Type("\x1b[HX");
  // Home goes from row 2 (114 cells at 40 columns) to column 14 of row 0.
  EXPECT_TRUE(session.WaitFor("\x1b[2A\r\x1b[14CX" + text)) << session.Unread();
  // The report keeps the 80 columns read at start-up: no line end after "Record  1 : ".
  const std::string record(30, 'x');
  // Label and record take 12 + 30 = 42 columns: too many for the new width of 40 but well within
  // 80. That makes the two widths give different output.
  WriteFile(dir_ / "wide.txt", record + "\r\n");
  // Ctrl-U first clears the 101 letters still on the line.
  session.Type("\x15wide.txt\rout.txt\r");
  EXPECT_TRUE(session.WaitFor("Record  1 : " + record + "\r\n")) << session.Screen();
}

TEST_F(Terminal, WideCharactersTakeTheirColumns) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("\xe6\xbc\xa2\xe5\xad\x97");  // two CJK characters, two columns each
  session.Type(kLeft);
  // The prompt is 14 columns wide and each character takes two, so the text ends at column 18 and
  // Left must go back to 14 + 2 = 16. Counting characters would give 15.
  EXPECT_TRUE(session.WaitFor("\xe5\xad\x97\r\x1b[16C")) << session.Unread();
}

// When the terminal's abilities are not known, editing falls back to what any printer-like device
// can do: backspace, space, backspace for each character removed.
TEST_F(Terminal, DumbOrUnknownTerminalGetsNoCursorMovement) {
  for (const char* term : {"TERM=dumb", "TERM=frobnicator"}) {
    PtySession session({"/N"}, Dir(), {"LANG=C.UTF-8", term});
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("teamx\x7f");
    session.Type(std::string(kLeft) + ".txt\r");  // Left does nothing here
    // The x is wiped with one such triple. Left prints nothing and does not move the insertion
    // point, so .txt lands at the end and the name is team.txt.
    ASSERT_TRUE(session.WaitFor("teamx\b \b.txt\r\nOutput file ? ")) << term << session.Screen();
    session.Type("junk\x15out.txt\r");
    // Ctrl-U becomes four triples, one for each letter of junk.
    ASSERT_TRUE(session.WaitFor("junk\b \b\b \b\b \b\b \bout.txt\r\nmumble")) << session.Screen();
    ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
    session.Type("n");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(session.Screen().find('\x1b'), std::string::npos) << term;
  }
}

TEST_F(Terminal, EveryLocaleGetsItsOwnCharacterSetAndNoRawC1Byte) {
  const std::string locales = dir_ / "locales";
  std::filesystem::create_directory(locales);
  // The locale is compiled into the scratch folder, so the test needs neither an installed it_IT
  // locale nor the rights to add one.
  const testing::RunResult made = testing::RunProgram(
      "/usr/bin/localedef", {"-i", "it_IT", "-f", "ISO-8859-1", locales + "/it_IT.ISO-8859-1"}, "",
      Dir());
  if (made.status != 0) {
    GTEST_SKIP() << "localedef cannot make it_IT.ISO-8859-1 here (Debian package locales)";
  }
  // The literal is split so that the 2 does not join the hex escape. In code page 437 the two
  // bytes are the cent sign and è, while in ISO-8859-1 the same values are C1 control codes.
  WriteFile(dir_ / "evil.txt",
            "\x9b"
            "2J\x8a\r\n");
  struct Case {
    std::vector<std::string> environment;
    std::string masseur;
    std::string record;
  };
  // LOCPATH makes the C library look for locales in the scratch folder. There, cent sign and è are
  // 0xA2 and 0xE8; the C locale has neither, so each becomes a question mark.
  const Case cases[] = {
      {{"LOCPATH=" + locales, "LANG=it_IT.ISO-8859-1"},
       "Non c'\xe8 massaggiatore",
       "\xa2"
       "2J\xe8"},
      {{"LANG=C"}, "Non c'? massaggiatore", "?2J?"},
  };
  for (const Case& c : cases) {
    PtySession session({}, Dir(), c.environment);
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("team.txt\rout.txt\r");
    EXPECT_TRUE(session.WaitFor(c.masseur + "\r\n")) << c.environment.back() << session.Screen();
    ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
    // A C1 control typed in the answer is neither echoed nor taken.
    session.Type("yev\x9bil.txt\rout.txt\r");
    // The y answered the question and the rest was the file name. Reaching this record means the
    // 0x9B in the middle was dropped, since evil.txt was found.
    EXPECT_TRUE(session.WaitFor("Record  1 : " + c.record + "\r\n")) << session.Screen();
    EXPECT_EQ(session.Screen().find_first_of("\x9b\x8a"), std::string::npos)
        << c.environment.back();
  }
}

TEST_F(Terminal, TypedC1ControlIsNeverEchoed) {
  // The same control, U+009B, is two bytes in UTF-8 and one byte in a single-byte locale, so both
  // ways of reading a character are covered.
  for (const auto& [locale, control] :
       {std::pair{"LANG=C.UTF-8", "\xc2\x9b"}, std::pair{"LANG=C", "\x9b"}}) {
    PtySession session({"/N"}, Dir(), {locale});
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type(std::string("tea") + control + "m.txt\rout.txt\r");
    // Getting this far means the control was left out of the answer too; with it, the name would
    // not be team.txt.
    ASSERT_TRUE(session.WaitFor("mumble")) << locale << " team.txt was found";
    EXPECT_EQ(session.Screen().find(control), std::string::npos) << locale;
  }
}

TEST_F(Terminal, RedirectedOutputShowsTheWholeSessionOnTheTerminal) {
  const std::string transcript = dir_ / "transcript";
  PtySession session({}, Dir(), {"LANG=C.UTF-8"}, transcript);
  ASSERT_TRUE(session.WaitFor("Velmor 0.1 by Zov\r\nInput  file ? ")) << session.Screen();
  session.Type("team.txt\r");
  ASSERT_TRUE(session.WaitFor("team.txt\r\nOutput file ? "));
  session.Type("out.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
  ASSERT_TRUE(session.WaitFor("Non c'\xc3\xa8 massaggiatore\r\n"));
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  // Standard output holds its transcript before the program waits for the key.
  const std::string expected =
      testing::RunProgram(testing::VelmorPath(), {}, "team.txt\nout.txt\nn", Dir()).out;
  // The reference comes from a run with the same answers piped in, so the file has to match a
  // session without a terminal byte for byte.
  EXPECT_EQ(testing::ReadFile(transcript), expected);
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.Unread(), "\r\n") << "the shell's prompt starts a row of its own";
  // The line end seen after the n went to the terminal alone.
  EXPECT_EQ(testing::ReadFile(transcript), expected) << "no extra byte at the end";
}

// The number of times `text` stands in `screen`.
std::size_t CountOf(const std::string& screen, std::string_view text) {
  std::size_t count = 0;
  // The search moves on by one character, not by the length of the text, so overlapping matches
  // count: aa stands twice in aaa.
  for (std::size_t at = screen.find(text); at != std::string::npos;
       at = screen.find(text, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(Terminal, OutputThroughTeeShowsTheSessionOnce) {
  // tee shows the transcript on the terminal itself, so the program makes no
  // copy of its own, and the answer it drew gives way to tee's.
  PtySession session({"-c", testing::VelmorPath() + " | tee log"}, Dir(), {"LANG=C.UTF-8"}, {},
                     "/bin/sh");
  ASSERT_TRUE(session.WaitFor("Velmor 0.1 by Zov\r\nInput  file ? ")) << session.Screen();
  session.Type("team.txt\r");
  ASSERT_TRUE(session.WaitFor("team.txt\r\nOutput file ? ")) << session.Screen();
  session.Type("out.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  session.Drain(200);
  const std::string& screen = session.Screen();
  // A count of two would mean that the program's own copy and the one from tee were both on the
  // screen.
  EXPECT_EQ(CountOf(screen, "Velmor 0.1 by Zov"), 1u) << screen;
  EXPECT_EQ(CountOf(screen, "Input  file ? "), 1u) << screen;
  EXPECT_EQ(CountOf(screen, "mumble mumble"), 1u) << screen;
  EXPECT_EQ(CountOf(screen, "Continuo? (y/n)"), 1u) << screen;
  // The typed answer is wiped before tee writes it again.
  const std::size_t typed = screen.find("team.txt");
  const std::size_t wiped = screen.find("\x1b[J", typed);
  // The erase must lie between the first and the second team.txt. If there were no erase, wiped
  // would be npos, which is not less than anything, and the check would fail.
  EXPECT_LT(wiped, screen.find("team.txt", typed + 1)) << screen;
  session.Type("n");
  // The status of a pipeline is that of its last command, so this 0 comes from tee and not from
  // velmor.
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string expected =
      testing::RunProgram(testing::VelmorPath(), {}, "team.txt\nout.txt\nn", Dir()).out;
  EXPECT_EQ(testing::ReadFile(dir_ / "log"), expected);
}

TEST_F(Terminal, LongJobShowsItsProgressAndErasesIt) {
  ASSERT_EQ(mkfifo((dir_ / "slow").c_str(), 0600), 0);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("slow\rout.txt\r");
  const int writer = open((dir_ / "slow").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  std::string block;
  for (int line = 0; line < 256; ++line) block += "ROSSI,P,6\r\n";
  const auto start = std::chrono::steady_clock::now();
  // Sixteen or so blocks of 2816 bytes arrive 100 ms apart, which keeps the job going long enough
  // for a progress line to be due.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1600)) {
    ASSERT_EQ(write(writer, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
  ASSERT_TRUE(session.WaitFor("\r")) << "a progress line";
  ASSERT_TRUE(session.WaitFor(" read, ")) << session.Unread();
  // Closing the last writer gives velmor the end of its input; until then the job cannot finish
  // and the question cannot come.
  close(writer);
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  const std::string screen = session.Screen();
  // 25 is the length of the text searched for: 20 characters of message, its CR LF, a space and
  // another CR LF.
  const std::size_t from = screen.find("mumble mumble.......\r\n \r\n") + 25;
  const std::size_t to = screen.find(" \r\n.........Yeah!");
  // This has to stop the test before the substr below, where npos minus from would ask for the
  // rest of the screen.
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
  // People used to typing Enter after an answer send both keys at once. The Enter has to be
  // swallowed along with the y, or it would answer the next file question with nothing.
  session.Type("y\r");
  ASSERT_TRUE(session.WaitFor(" \r\nInput  file ? "));
  session.Drain(300);
  EXPECT_EQ(session.Unread(), "") << "the Enter is no empty answer";
  session.Type("team.txt\r");
  EXPECT_TRUE(session.WaitFor("team.txt\r\nOutput file ? ")) << session.Screen();
}

TEST_F(Terminal, CtrlDOnAnEmptyLineIsTheEndOfInput) {
  {
    PtySession session({"/N"}, Dir());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    // The first Ctrl-D finds an x on the line and does nothing. Backspace empties the line, and
    // the second Ctrl-D then counts as the end of input.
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
  // At the question, the end of input acts like n: a normal exit with status 0, where at a file
  // prompt it is a fatal error with status 1.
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
  EXPECT_EQ(session.Unread(), "\r\n");
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

using testing::PtySession;
using testing::TempDir;
using testing::WriteFile;

// A fixture for signals that also offers velmor as the child of a shell. There the test can see
// what a parent makes of its death, or have the parent prepare how signals are handled before
// velmor starts.
class TerminalSignals : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "team.txt", "ROSSI,P,6\r\n"); }
  std::string Dir() const { return dir_.Path().string(); }
  // velmor in no-check mode under `sh`, which reports how velmor ended.
  PtySession UnderShell(const std::string& before = {}) const {
    // The text in before runs in the same shell, so a trap set there is passed on to velmor. The
    // echo that follows prints velmor's status and gives the shell something left to do, so it
    // stays as the parent.
    return PtySession({"-c", before + testing::VelmorPath() + " /N; echo \"status $?\""}, Dir(),
                      {"LANG=C.UTF-8"}, {}, "/bin/sh");
  }
  TempDir dir_;
};

TEST_F(TerminalSignals, EveryTerminatingSignalUnderAShellRestoresAndEndsByIt) {
  for (const int signal_number :
       {SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGTERM}) {
    PtySession session = UnderShell();
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("team.txt\rout.txt\r");
    ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
    const int velmor = session.ChildPid();
    // This check must stand before the kill: ChildPid gives -1 when no child appears, and kill
    // with -1 signals every process the user may signal.
    ASSERT_GT(velmor, 0);
    kill(velmor, signal_number);
    // The shell reports a death by signal as 128 plus its number, so SIGTERM reads status 143.
    EXPECT_TRUE(session.WaitFor("status " + std::to_string(128 + signal_number)))
        << signal_number << session.Screen();
    // The session's program is the shell here, and its 0 is the status of the echo, whatever
    // happened to velmor.
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(session.TerminalSettings(), session.InitialSettings()) << signal_number;
    EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt")),
              std::vector<std::string>{"ROSSI,P,6"});
  }
}

TEST_F(TerminalSignals, IgnoredSignalsLeaveTheRunAlone) {
  // A hang-up ignored by the parent, as nohup does, and a broken-pipe signal
  // that comes from another process rather than from a write.
  PtySession session = UnderShell("trap '' HUP; ");
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  const int velmor = session.ChildPid();
  ASSERT_GT(velmor, 0);
  kill(velmor, SIGHUP);
  kill(velmor, SIGPIPE);
  kill(velmor, SIGXFSZ);
  // A complete run after the three signals shows that velmor not only survived them but still
  // reads, encodes and answers normally.
  session.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)")) << session.Screen();
  session.Type("n");
  EXPECT_TRUE(session.WaitFor("status 0")) << session.Screen();
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(TerminalSignals, SignalEndsAnEndlessInput) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // /dev/zero supplies bytes without end and without a line end, so the signal has to be noticed
  // in the middle of reading rather than between records.
  session.Type("/dev/zero\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
  session.Drain(200);
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(TerminalSignals, SignalEndsAWriteToAFifoNobodyReads) {
  // The loop stops at 9091 records, 100001 bytes. A write to a FIFO blocks only once the FIFO is
  // full, so the sheet has to be large.
  std::string sheet;
  while (sheet.size() < 100000) sheet += "ROSSI,P,6\r\n";
  WriteFile(dir_ / "long.txt", sheet);
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // A reader that holds the FIFO open and never reads from it.
  const int reader = open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // With O_NONBLOCK this open returned at once although no writer existed, and having a reader
  // lets velmor's own open succeed. O_CLOEXEC keeps the descriptor out of programs started later.
  ASSERT_GE(reader, 0);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("long.txt\rpipe\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
  session.Drain(300);
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM) << "the signal ends a blocked write";
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  // Closed last on purpose: with no reader left, the blocked write would fail with a broken pipe,
  // and the signal would no longer be what ended it.
  close(reader);
}

TEST_F(TerminalSignals, SignalEndsAnOpenWaitingForTheFifosOtherEnd) {
  ASSERT_EQ(mkfifo((dir_ / "lonely").c_str(), 0600), 0);
  // The two rounds put the FIFO first as input and then as output. In both, nobody opens the other
  // end, so velmor waits inside the open itself.
  for (const std::string_view answers : {"lonely\rout.txt\r", "team.txt\rlonely\r"}) {
    PtySession session({"/N"}, Dir());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type(answers);
    session.Drain(300);
    ASSERT_TRUE(session.Running());
    kill(session.Pid(), SIGTERM);
    EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM) << answers;
    // A signal makes a waiting open fail as interrupted. That must end the program quietly and not
    // be reported as a file error.
    EXPECT_EQ(session.Screen().find("*ERROR*"), std::string::npos) << session.Screen();
    EXPECT_EQ(session.Screen().find("Unprintable error"), std::string::npos) << session.Screen();
    EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  }
}

}  // namespace
}  // namespace velmor
