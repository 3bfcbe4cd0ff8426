// Terminating signals at a pseudo-terminal: the terminal is given back and
// the program ends by the signal, whatever it was waiting for.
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

// Each test starts velmor on a pseudo-terminal, brings it to a known wait, sends a signal and
// compares the terminal's settings with those from before the start. `WaitFor` sets the order: the
// signal may go out only once the screen shows where velmor is.
class TerminalSignals : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "team.txt", "ROSSI,P,6\r\n"); }
  std::string Dir() const { return dir_.Path().string(); }
  // velmor in no-check mode under `sh`, which reports how velmor ended.
  PtySession UnderShell(const std::string& before = {}) const {
    // `before` runs in the same shell, so a trap set there is inherited by velmor. The echo that
    // follows also keeps `sh` in place as velmor's parent.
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
    // The session's own process is `sh`, so velmor has to be found as its child.
    const int velmor = session.ChildPid();
    ASSERT_GT(velmor, 0);
    kill(velmor, signal_number);
    // A shell reports a death by signal as 128 plus its number, for example 143 for SIGTERM, which
    // is 15.
    EXPECT_TRUE(session.WaitFor("status " + std::to_string(128 + signal_number)))
        << signal_number << session.Screen();
    // This is the status of the shell, whose last command, the echo, succeeded.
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
  // The shell ignores only SIGHUP. The other two would end a process by default, so velmor itself
  // has to withstand them.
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
  // /dev/zero has neither a line end nor an end of file, so only the signal can end this run.
  session.Type("/dev/zero\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
  session.Drain(200);
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(TerminalSignals, SignalEndsAWriteToAFifoNobodyReads) {
  // A Linux pipe holds 65,536 bytes by default. The sheet is made larger than that, so that velmor
  // fills the pipe and blocks in its write.
  std::string sheet;
  while (sheet.size() < 100000) sheet += "ROSSI,P,6\r\n";
  WriteFile(dir_ / "long.txt", sheet);
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // A reader that holds the FIFO open and never reads from it.
  const int reader = open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // O_NONBLOCK lets this open return with no writer there yet, and an open reader lets velmor's
  // own open succeed at once.
  ASSERT_GE(reader, 0);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("long.txt\rpipe\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
  session.Drain(300);
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM) << "the signal ends a blocked write";
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  // Closed only after velmor has ended: without a reader the blocked write would fail instead of
  // waiting.
  close(reader);
}

TEST_F(TerminalSignals, SignalEndsAnOpenWaitingForTheFifosOtherEnd) {
  ASSERT_EQ(mkfifo((dir_ / "lonely").c_str(), 0600), 0);
  // The FIFO is first the input and then the output. Either open waits until someone takes the
  // other end, which nobody does.
  for (const std::string_view answers : {"lonely\rout.txt\r", "team.txt\rlonely\r"}) {
    PtySession session({"/N"}, Dir());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type(answers);
    session.Drain(300);
    ASSERT_TRUE(session.Running());
    kill(session.Pid(), SIGTERM);
    EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM) << answers;
    // The signal interrupts the open, and that must not be reported as a file that could not be
    // opened.
    EXPECT_EQ(session.Screen().find("*ERROR*"), std::string::npos) << session.Screen();
    EXPECT_EQ(session.Screen().find("Unprintable error"), std::string::npos) << session.Screen();
    EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  }
}

}  // namespace
}  // namespace velmor
