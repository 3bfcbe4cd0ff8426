// The real program on a pseudo-terminal: what a person typing sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::TempDir;
using testing::WriteFile;

constexpr std::string_view kSheet = "ROSSI,P,6\r\n";
constexpr std::string_view kLeft = "\x1b[D";

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "team.txt", kSheet); }
  std::string Dir() const { return dir_.Path().string(); }
  TempDir dir_;
};

TEST_F(Terminal, EditingKeysMakeTheAnswer) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // "tXeam.tx" -> Home, Right, Delete removes X; End, "t"; then a stray
  // "zz" erased with Backspace and a word removed with Ctrl-U and Esc.
  session.Type("tXeam.tx");
  session.Type("\x1b[H\x1b[C\x1b[3~\x1b[Ft");
  session.Type("zz\x7f\x08");
  session.Type(std::string(kLeft) + std::string(kLeft) + "\x1b[C\x1b[C\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("junk\x15out");
  session.Type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a lone Esc
  session.Type("out.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  EXPECT_FALSE(testing::ReadFile(dir_ / "out.txt").empty());
}

TEST_F(Terminal, Utf8CharacterIsOneCharacter) {
  WriteFile(dir_ / "squadra\xc3\xa8.txt", kSheet);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("squadra\xc3\xa8\xc3\xa8.txt");
  // Five characters left stands behind the second è, which Backspace removes whole.
  session.Type("\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x7f\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  EXPECT_TRUE(session.WaitFor("mumble")) << session.Screen();
}

TEST_F(Terminal, KeyPast255IsRefusedWithABeep) {
  const std::string name(255, 'a');
  WriteFile(dir_ / name, kSheet);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type(name + "b\r");
  ASSERT_TRUE(session.WaitFor(name + "\a")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  EXPECT_TRUE(session.WaitFor("mumble")) << "the 255-byte answer names the file";
}

TEST_F(Terminal, CommaAnswerIsAskedAgain) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("a,b\r");
  EXPECT_TRUE(session.WaitFor("a,b\r\n\r\nRedo from start\r\nInput  file ? ")) << session.Screen();
}

TEST_F(Terminal, BreakAtAPromptWaitsForAKeyAndRestores) {
  PtySession session({}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("tea\x03");
  ASSERT_TRUE(session.WaitFor("tea*Break*\r\nHit any key to return to system")) << session.Screen();
  session.Drain(500);
  EXPECT_TRUE(session.Running()) << "the program waits for a key";
  session.Type("x");
  EXPECT_EQ(session.WaitForExit(), 130);
  EXPECT_EQ(session.Unread(), "\r\n");
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(Terminal, FatalReportWaitsForAKeyAndRestores) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("team.txt\r/dev/full\r");
  ASSERT_TRUE(
      session.WaitFor("\r\nDisk full in line No line number in module VELMOR   at address "));
  ASSERT_TRUE(session.WaitFor("\r\n\r\nHit any key to return to system"));
  session.Type("z");  // typed during the pause, so it is thrown away
  session.Drain(400);
  EXPECT_TRUE(session.Running()) << "a key typed before the wait does not end it";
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
  session.Drain(300);
  EXPECT_TRUE(session.Running());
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
  EXPECT_LE(session.CpuTicks() - before, 2) << "clock ticks used in a second of waiting";
}

TEST_F(Terminal, SignalsRestoreTheTerminal) {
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
  close(writer);
  EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt")),
            (std::vector<std::string>{"ROSSI,P,6", "BIANCHI,L,5"}))
      << "the lines read so far are written out before the end";
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(Terminal, ACrashRestoresTheTerminalBeforeItEnds) {
  for (const int signal_number : {SIGSEGV, SIGABRT, SIGBUS}) {
    PtySession session({}, Dir());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    kill(session.Pid(), signal_number);
    EXPECT_EQ(session.WaitForExit(), 128 + signal_number);
    EXPECT_EQ(session.TerminalSettings(), session.InitialSettings()) << signal_number;
  }
}

TEST_F(Terminal, CodePage437ShowsAsUtf8OnlyInAUtf8Locale) {
  for (const auto& [locale, masseur] : {std::pair{"LANG=C.UTF-8", "Non c'\xc3\xa8 massaggiatore"},
                                        std::pair{"LANG=C", "Non c'\x8a massaggiatore"}}) {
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
    EXPECT_EQ(screen.find('\x1b'), std::string::npos) << locale;
    EXPECT_EQ(screen.find('\x07'), std::string::npos) << locale;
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
  EXPECT_TRUE(session.WaitFor("Record  1 : \r\n" + record + "\r\n*ERROR* Ruolo non corretto\r\n"))
      << session.Screen();
}

TEST_F(Terminal, KeyboardWithRedirectedOutputKeepsTheTranscriptExact) {
  const std::string transcript = dir_ / "transcript";
  PtySession session({"/N"}, Dir(), {"LANG=C.UTF-8"}, transcript);
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type(
      "tem\x7f\x7f"
      "eam.txt\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  session.Drain(300);
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(testing::ReadFile(transcript),
            "Velmor 0.1 by Zov\r\nInput  file ? team.txt\r\nOutput file ? out.txt\r\n"
            "mumble mumble.......\r\n \r\n \r\n.........Yeah!\r\n \r\nContinuo? (y/n)");
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

using testing::PtySession;
using testing::TempDir;
using testing::WriteFile;

class TerminalSignals : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "team.txt", "ROSSI,P,6\r\n"); }
  std::string Dir() const { return dir_.Path().string(); }
  // velmor in no-check mode under `sh`, which reports how velmor ended.
  PtySession UnderShell(const std::string& before = {}) const {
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
    ASSERT_GT(velmor, 0);
    kill(velmor, signal_number);
    EXPECT_TRUE(session.WaitFor("status " + std::to_string(128 + signal_number)))
        << signal_number << session.Screen();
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
  session.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)")) << session.Screen();
  session.Type("n");
  EXPECT_TRUE(session.WaitFor("status 0")) << session.Screen();
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(TerminalSignals, SignalEndsAnEndlessInput) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("/dev/zero\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
  session.Drain(200);
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(TerminalSignals, SignalEndsAWriteToAFifoNobodyReads) {
  std::string sheet;
  while (sheet.size() < 100000) sheet += "ROSSI,P,6\r\n";
  WriteFile(dir_ / "long.txt", sheet);
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // A reader that holds the FIFO open and never reads from it.
  const int reader = open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("long.txt\rpipe\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
  session.Drain(300);
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM) << "the signal ends a blocked write";
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  close(reader);
}

TEST_F(TerminalSignals, SignalEndsAnOpenWaitingForTheFifosOtherEnd) {
  ASSERT_EQ(mkfifo((dir_ / "lonely").c_str(), 0600), 0);
  for (const std::string_view answers : {"lonely\rout.txt\r", "team.txt\rlonely\r"}) {
    PtySession session({"/N"}, Dir());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type(answers);
    session.Drain(300);
    ASSERT_TRUE(session.Running());
    kill(session.Pid(), SIGTERM);
    EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM) << answers;
    EXPECT_EQ(session.Screen().find("*ERROR*"), std::string::npos) << session.Screen();
    EXPECT_EQ(session.Screen().find("Unprintable error"), std::string::npos) << session.Screen();
    EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  }
}

}  // namespace
}  // namespace velmor
