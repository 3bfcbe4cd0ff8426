// The words velmor adds on standard error where users go wrong, through the
// real program: redirected for exact bytes, on a pseudo-terminal where the
// terminal matters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Waits until a reader has taken every byte written to the pipe `fifo`.
bool Drained(int fifo) {
  // A failing ioctl counts as not drained yet, and after 1000 tries 10 ms apart, about ten
  // seconds, the wait gives up with false.
  for (int wait = 0; wait < 1000; ++wait) {
    int unread = 0;
    if (ioctl(fifo, FIONREAD, &unread) == 0 && unread == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(IncompleteOutput, SignalInTheMiddleOfAJobNamesTheFirstMissingRecord) {
  for (const bool no_check : {false, true}) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "slow").c_str(), 0600), 0);
    PtySession session(no_check ? std::vector<std::string>{"/N"} : std::vector<std::string>{},
                       dir.Path().string());
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("slow\rout.enc\r");
    // Opening a FIFO for writing waits until a reader has it open, so from here on the job has
    // begun reading its input.
    const int fifo = open((dir / "slow").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    // The empty second line counts as well: three lines are in, so the message must name the
    // fourth as the first missing one.
    const std::string_view lines = "A,P,1\r\n\r\nB,D,2\r\n";
    ASSERT_EQ(write(fifo, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_TRUE(Drained(fifo));
    ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n"));
    session.Drain(300);
    kill(session.Pid(), SIGTERM);
    EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
    const std::string unit = no_check ? "line" : "record";
    EXPECT_NE(session.Screen().find("velmor: out.enc is incomplete: it holds the 3 lines before " +
                                    unit + " 4; do not send it on, run the job again"),
              std::string::npos)
        << session.Screen();
    // The incomplete file must still decode to whole lines, the empty one included.
    EXPECT_EQ(testing::DecodeWithBuiltInTables(ReadFile(dir / "out.enc")),
              (std::vector<std::string>{"A,P,1", "", "B,D,2"}));
    // The write end stays open up to here, because closing it earlier would give the job an end of
    // input and let it finish instead of being interrupted.
    close(fifo);
  }
}

TEST(IncompleteOutput, SignalBetweenJobsSaysNothing) {
  TempDir dir;
  WriteFile(dir / "team.txt", "A,P,1\r\n");
  PtySession session({}, dir.Path().string());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("team.txt\rout.enc\r");
  // This question comes once the job is over, so the signal finds no half-written output to name.
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  kill(session.Pid(), SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(session.Screen().find("incomplete"), std::string::npos) << session.Screen();
}

}  // namespace
}  // namespace velmor
