// The progress line on a pseudo-terminal: timed by the clock, at the
// window's width of the moment, and on the terminal alone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;

constexpr std::string_view kLine = "ROSSI,P,6\r\n";

class ProgressLine : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.Path().string(); }
  testing::TempDir dir_;
};

// The rows a stretch of screen bytes draws, as the text between carriage
// returns and line ends.
std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  std::string row;
  for (const char byte : screen) {
    if (byte == '\r' || byte == '\n') {
      if (!row.empty()) rows.push_back(row);
      row.clear();
    } else {
      row += byte;
    }
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

// Feeds four lines a second, far fewer than any count of lines would wait
// for, until the progress line shows or three seconds have passed.
bool TricklingShowsIt(testing::Feeder& feeder, PtySession& session) {
  for (int line = 0; line < 12; ++line) {
    feeder.Write(kLine);
    if (session.WaitFor(" read, ", 250)) return true;
  }
  return false;
}

TEST_F(ProgressLine, SlowInputShowsItAfterASecond) {
  testing::Feeder feeder(dir_ / "slow");
  ASSERT_TRUE(feeder.IsOpen());
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("slow\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
  EXPECT_TRUE(TricklingShowsIt(feeder, session)) << session.Screen();
}

TEST_F(ProgressLine, ResizeNarrowsItAndTheEraseFitsTheWindow) {
  testing::Feeder feeder(dir_ / "fifo");
  ASSERT_TRUE(feeder.IsOpen());
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("fifo\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
  testing::EndlessFeed feed(feeder, kLine, 20);
  ASSERT_TRUE(session.WaitFor(" read, ", 3000)) << session.Screen();
  session.Resize(20);
  session.Drain(400);  // what was on its way when the window changed
  const std::size_t from = session.Screen().size();
  session.Drain(800);
  feed.Stop();
  feeder.Close();
  ASSERT_TRUE(session.WaitFor(" \r\n.........Yeah!")) << session.Screen();
  const std::string screen = session.Screen();
  const std::string after = screen.substr(from, screen.rfind(" \r\n.........Yeah!") - from);
  std::size_t progress_rows = 0;
  for (const std::string& row : Rows(after)) {
    EXPECT_LE(row.size(), 19u) << "one column short of the window: " << row;
    if (row.find(" read, ") != std::string::npos) ++progress_rows;
  }
  EXPECT_GT(progress_rows, 0u) << after;
}

TEST_F(ProgressLine, RedirectedOutputShowsItOnTheTerminalAlone) {
  testing::Feeder feeder(dir_ / "slow");
  ASSERT_TRUE(feeder.IsOpen());
  const std::string transcript = dir_ / "transcript";
  PtySession session({"/N"}, Dir(), {"LANG=C.UTF-8"}, transcript);
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("slow\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
  EXPECT_TRUE(TricklingShowsIt(feeder, session)) << session.Screen();
  feeder.Close();
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)")) << session.Screen();
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string screen = session.Screen();
  EXPECT_NE(screen.find("\r\n \r\n\r"), std::string::npos) << "drawn at the start of a row";
  EXPECT_EQ(testing::ReadFile(transcript),
            "Velmor 0.1 by Zov\r\nInput  file ? slow\r\nOutput file ? out.txt\r\n"
            "mumble mumble.......\r\n \r\n \r\n.........Yeah!\r\n \r\nContinuo? (y/n)");
}

TEST_F(ProgressLine, ThroughTeeItReachesTheTerminalAndNotThePipe) {
  testing::Feeder feeder(dir_ / "slow");
  ASSERT_TRUE(feeder.IsOpen());
  PtySession session({"-c", testing::VelmorPath() + " /N | tee log"}, Dir(), {"LANG=C.UTF-8"}, {},
                     "/bin/sh");
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("slow\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n")) << session.Screen();
  EXPECT_TRUE(TricklingShowsIt(feeder, session)) << session.Screen();
  feeder.Close();
  ASSERT_TRUE(session.WaitFor(" \r\n.........Yeah!")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)")) << session.Screen();
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string log = testing::ReadFile(dir_ / "log");
  EXPECT_EQ(log.find(" read, "), std::string::npos) << log;
  EXPECT_NE(log.find("mumble mumble.......\r\n \r\n \r\n.........Yeah!"), std::string::npos) << log;
}

}  // namespace
}  // namespace velmor
