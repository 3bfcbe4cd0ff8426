// The keyboard while a job runs, on a pseudo-terminal: Ctrl-C, Ctrl-Z and
// Ctrl-\ during a read or a write that waits, and the stop an orphaned
// process group never gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <regex>
#include <thread>

#include "tests/support.h"
#include "text/format.h"

namespace velmor {
namespace {

using testing::EndlessFeed;
using testing::Feeder;
using testing::PtySession;
using testing::TempDir;

constexpr std::string_view kThreeLines = "ROSSI,P,6\r\nBIANCHI,L,5\r\nVERDI,D,7\r\n";
const std::vector<std::string> kThreeDecoded{"ROSSI,P,6", "BIANCHI,L,5", "VERDI,D,7"};

class JobKeys : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.Path().string(); }
  TempDir dir_;
};

// Ctrl-C, then "*Break*" at the start of a row within a fraction of a second,
// the words on standard error, the pause and status 130; the number of lines
// the words say the output holds.
std::size_t BreakTheJob(PtySession& session, const std::string& output = "out.txt") {
  session.Type("\x03");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(session.WaitFor("*Break*\r\n", 3000)) << session.Screen();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  // At the start of a row: after a line end, or after the progress line's erase.
  const std::string& screen_so_far = session.Screen();
  const std::size_t at = screen_so_far.rfind("*Break*");
  EXPECT_TRUE(at != std::string::npos && at > 0 &&
              (screen_so_far[at - 1] == '\n' || screen_so_far.substr(0, at).ends_with("\r\x1b[J")))
      << screen_so_far;
  EXPECT_TRUE(session.WaitFor("Hit any key to return to system")) << session.Screen();
  std::smatch words;
  const std::string screen = session.Screen();
  const std::regex said("velmor: " + output +
                        " is incomplete: it holds (no line|the line before (?:line|record) 2|the "
                        "([0-9]+) lines before (?:line|record) ([0-9]+)); do not send it on");
  EXPECT_TRUE(std::regex_search(screen, words, said)) << screen;
  session.Drain(400);
  session.Type("x");
  EXPECT_EQ(session.WaitForExit(), 130);
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  if (words.empty()) return 0;
  if (!words[2].matched) return words[1].str() == "no line" ? 0 : 1;
  const std::size_t held = std::stoul(words[2].str());
  EXPECT_EQ(std::stoul(words[3].str()), held + 1) << "the first record missing";
  return held;
}

TEST_F(JobKeys, CtrlCEndsAJobWaitingOnASilentInput) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/N"}, {}}) {
    Feeder feeder(dir_ / "fifo");
    ASSERT_TRUE(feeder.IsOpen());
    PtySession session(arguments, Dir());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("fifo\rout.txt\r");
    ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
    feeder.Write(kThreeLines);
    ASSERT_TRUE(feeder.WaitUntilTaken());
    EXPECT_EQ(BreakTheJob(session), 3u) << arguments.size();
    EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt")), kThreeDecoded);
    std::filesystem::remove(dir_ / "fifo");
  }
}

TEST_F(JobKeys, CtrlCEndsALongJobWithWholeLines) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/N"}, {}}) {
    Feeder feeder(dir_ / "endless");
    ASSERT_TRUE(feeder.IsOpen());
    EndlessFeed feed(feeder, kThreeLines, 2);
    PtySession session(arguments, Dir());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("endless\rout.txt\r");
    ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
    session.Drain(1300);
    const std::size_t held = BreakTheJob(session);
    feed.Stop();
    const std::vector<std::string> decoded =
        testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt"));
    EXPECT_GT(decoded.size(), 1000u);
    EXPECT_EQ(decoded.size(), held);
    for (std::size_t line = 0; line < decoded.size(); ++line) {
      ASSERT_EQ(decoded[line], kThreeDecoded[line % 3]) << line;
    }
    std::filesystem::remove(dir_ / "endless");
  }
}

TEST_F(JobKeys, CtrlCEndsAWriteToAFifoNobodyReads) {
  std::string sheet;
  while (sheet.size() < 300000) sheet += kThreeLines;
  testing::WriteFile(dir_ / "long.txt", sheet);
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const int reader = open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("long.txt\rpipe\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
  session.Drain(300);
  const std::size_t held = BreakTheJob(session, "pipe");
  // The words count the lines that went into the pipe before the write gave up.
  std::string taken;
  std::array<char, 1 << 16> buffer{};
  for (ssize_t count; (count = read(reader, buffer.data(), buffer.size())) > 0;) {
    taken.append(buffer.data(), static_cast<std::size_t>(count));
  }
  close(reader);
  EXPECT_GT(taken.size(), 0u);
  const std::size_t whole = taken.rfind(kRecordEnd);
  const std::vector<std::string> decoded = testing::DecodeWithBuiltInTables(
      whole == std::string::npos ? std::string{} : taken.substr(0, whole + kRecordEnd.size()));
  EXPECT_EQ(decoded.size(), held);
}

TEST_F(JobKeys, RedirectedInputLeavesCtrlCToTheTerminal) {
  Feeder feeder(dir_ / "fifo");
  ASSERT_TRUE(feeder.IsOpen());
  testing::WriteFile(dir_ / "answers", "fifo\nout.txt\n");
  PtySession session({"-c", "exec " + testing::VelmorPath() + " /N < answers"}, Dir(),
                     {"LANG=C.UTF-8"}, {}, "/bin/sh");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......")) << session.Screen();
  session.Drain(200);
  session.Type("\x03");
  EXPECT_EQ(session.WaitForExit(), 128 + SIGINT);
  EXPECT_EQ(session.Screen().find("*Break*"), std::string::npos) << session.Screen();
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
}

TEST_F(JobKeys, CtrlBackslashDuringAJobIsTheQuit) {
  Feeder feeder(dir_ / "fifo");
  ASSERT_TRUE(feeder.IsOpen());
  PtySession session({"-c", "ulimit -c 0; exec " + testing::VelmorPath() + " /N"}, Dir(),
                     {"LANG=C.UTF-8"}, {}, "/bin/sh");
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("fifo\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
  feeder.Write(kThreeLines);
  ASSERT_TRUE(feeder.WaitUntilTaken());
  session.Type("\x1c");
  EXPECT_EQ(session.WaitForExit(), 128 + SIGQUIT);
  EXPECT_EQ(session.TerminalSettings(), session.InitialSettings());
  EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt")), kThreeDecoded);
}

// Run straight on the terminal, velmor leads its own session: its process
// group is orphaned and the system discards every stop.
TEST_F(JobKeys, DiscardedStopKeepsTheKeysAndTheAnswer) {
  testing::WriteFile(dir_ / "team.txt", kThreeLines);
  Feeder feeder(dir_ / "fifo");
  ASSERT_TRUE(feeder.IsOpen());
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  const std::string raw = session.TerminalSettings();
  session.Type("fi\x1a");
  session.Drain(300);
  EXPECT_EQ(session.TerminalSettings(), raw) << "raw mode back at once";
  EXPECT_EQ(session.Unread(), "fi") << "nothing drawn again, nothing echoed";
  session.Type("fo\r");
  ASSERT_TRUE(session.WaitFor("fifo\r\nOutput file ? ")) << session.Screen();
  session.Type("out.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
  feeder.Write(kThreeLines);
  ASSERT_TRUE(feeder.WaitUntilTaken());
  // During the job the stop is discarded too, and Ctrl-C still breaks.
  session.Type("\x1a");
  session.Drain(300);
  EXPECT_EQ(BreakTheJob(session), 3u);
}

// Ctrl-C once every line of the sheet has gone to the output is no break:
// during the read that finds the input's end, after the lines read before it
// (the read's return made slow), and during the output's close (its start
// made slow). strace holds the system call for a second while the key comes.
TEST_F(JobKeys, CtrlCOnceTheLastLineHasGoneIsDropped) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace";
  for (const std::vector<std::string>& slow :
       {std::vector<std::string>{"-P", "team.txt", "-e", "trace=read", "-e",
                                 "inject=read:delay_exit=1000000:when=1"},
        std::vector<std::string>{"-P", "out.txt", "-e", "trace=close", "-e",
                                 "inject=close:delay_enter=1000000"}}) {
    testing::WriteFile(dir_ / "team.txt", kThreeLines);
    testing::WriteFile(dir_ / "out.txt", "");
    std::vector<std::string> arguments{"-o", "/dev/null"};
    arguments.insert(arguments.end(), slow.begin(), slow.end());
    arguments.insert(arguments.end(), {testing::VelmorPath(), "/N"});
    // The leak checker of a sanitized build cannot run under ptrace.
    PtySession session(arguments, Dir(),
                       {"LANG=C.UTF-8", "ASAN_OPTIONS=abort_on_error=1:detect_leaks=0"}, "",
                       "/usr/bin/strace");
    ASSERT_TRUE(session.WaitFor("Input  file ? ")) << session.Screen();
    session.Type("team.txt\rout.txt\r");
    ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n")) << session.Screen();
    session.Drain(300);
    session.Type("\x03");
    ASSERT_TRUE(session.WaitFor(".........Yeah!\r\n \r\nContinuo? (y/n)", 3000))
        << slow[1] << ": " << session.Screen();
    session.Drain(200);
    EXPECT_EQ(session.Screen().find("*Break*"), std::string::npos) << session.Screen();
    EXPECT_EQ(session.Screen().find("incomplete"), std::string::npos) << session.Screen();
    session.Type("n");
    EXPECT_EQ(session.WaitForExit(), 0) << slow[1] << ": " << session.Screen();
    EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt")), kThreeDecoded);
  }
}

}  // namespace
}  // namespace velmor
