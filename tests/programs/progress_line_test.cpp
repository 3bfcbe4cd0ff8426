// The progress line on a pseudo-terminal: timed by the clock, at the
// window's width of the moment, and on the terminal alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;

// Drives the velmor program through a terminal while a feeder supplies its input slowly, endlessly
// or not at all, and looks for the progress line in what the screen receives. The tests share one
// order: create the feeder, answer the two file questions, wait for the "mumble" text, and only
// then feed lines. Some then close the feeder, which lets the program reach its closing lines and
// the final question. PtySession gives the raw bytes sent to the terminal, whereas TmuxPane gives
// the picture left after wrapping, which is what shows whether pieces remain.
constexpr std::string_view kLine = "ROSSI,P,6\r\n";

class ProgressLine : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.Path().string(); }
  testing::TempDir dir_;
};

// The rows a stretch of screen bytes draws, as the text between carriage
// returns and line ends, the erase sequence left out.
std::vector<std::string> Rows(std::string screen) {
  // The sequence is three bytes long: ESC, "[" and "J". The parameter is a copy, so the caller's
  // text keeps its sequences.
  for (std::size_t at; (at = screen.find("\x1b[J")) != std::string::npos;) screen.erase(at, 3);
  std::vector<std::string> rows;
  std::string row;
  for (const char byte : screen) {
    if (byte == '\r' || byte == '\n') {
      // Each redraw begins a new row even without a line end: "\r0 B read\r11 B read" gives two
      // rows. Empty stretches, as between "\r" and "\n", give none.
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
    // This wait is also the pause between lines: 12 waits of 250 ms make the three seconds.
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
  // Both names have been accepted once this shows, so what is fed afterwards falls within the
  // encoding.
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
  // Screen() holds everything received since the start, so its size now marks where the bytes
  // drawn at the new width begin.
  const std::size_t from = session.Screen().size();
  session.Drain(800);
  feed.Stop();
  feeder.Close();
  ASSERT_TRUE(session.WaitFor(" \r\n.........Yeah!")) << session.Screen();
  const std::string screen = session.Screen();
  // Cut before the closing text, so that only what was drawn during the encoding is measured.
  const std::string after = screen.substr(from, screen.rfind(" \r\n.........Yeah!") - from);
  std::size_t progress_rows = 0;
  for (const std::string& row : Rows(after)) {
    EXPECT_LE(row.size(), 19u) << "one column short of the window: " << row;
    // The short form, with no rate, below 40 columns.
    EXPECT_EQ(row.find("B/s"), std::string::npos) << row;
    if (row.find(" read") != std::string::npos) ++progress_rows;
  }
  // Without this, a program that drew nothing after the resize would pass the loop above.
  EXPECT_GT(progress_rows, 0u) << after;
}

TEST_F(ProgressLine, SilentInputIsSaidToBeAwaited) {
  testing::Feeder feeder(dir_ / "silent");
  ASSERT_TRUE(feeder.IsOpen());
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("silent\rout.txt\r");
  ASSERT_TRUE(session.WaitFor("mumble mumble.......\r\n \r\n"));
  // Nothing at all has come yet, then a line and nothing after it.
  ASSERT_TRUE(session.WaitFor("0 B read, waiting for input", 2500)) << session.Screen();
  feeder.Write(kLine);
  // kLine is 9 characters plus "\r\n", hence 11 bytes. The count shows that the line was read
  // before the wait was announced again.
  ASSERT_TRUE(session.WaitFor("11 B read, waiting for input", 2500)) << session.Screen();
  feeder.Close();
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)")) << session.Screen();
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
}

// A pane of tmux, which wraps and joins again the rows of a line as its
// window narrows and widens; what it shows is read back as text.
class TmuxPane {
 public:
  TmuxPane(std::string socket, std::string directory, const std::string& command)
      : socket_(std::move(socket)), directory_(std::move(directory)) {
    // The private socket and the empty configuration keep this server apart from one the user may
    // be running. "-d" starts it detached, so the test needs no terminal of its own.
    started_ = Run({"-f", "/dev/null", "new-session", "-d", "-s", "pane", "-x", "100", "-y", "20",
                    command})
                   .status == 0;
  }
  // Ends the server on this socket alone, along with whatever still runs in the pane. A copy of
  // the object would end it a second time, so copying is deleted.
  ~TmuxPane() { (void)Run({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;
  static bool Installed() { return std::filesystem::exists(kTmux); }
  /// Whether the pane was started.
  bool Started() const { return started_; }
  bool Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> words{"send-keys", "-t", "pane"};
    words.insert(words.end(), keys.begin(), keys.end());
    return Run(words).status == 0;
  }
  bool Width(int columns) {
    return Run({"resize-window", "-t", "pane", "-x", std::to_string(columns)}).status == 0;
  }
  std::string Screen() const { return Run({"capture-pane", "-p", "-t", "pane"}).out; }
  bool WaitFor(std::string_view text, int timeout_ms = 5000) const {
    // Only the sleeps count towards the timeout: 5000 ms means up to 100 looks, and the time tmux
    // takes to answer comes on top.
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  static constexpr const char* kTmux = "/usr/bin/tmux";
  testing::RunResult Run(const std::vector<std::string>& words) const {
    std::vector<std::string> arguments{"-S", socket_};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return testing::RunProgram(kTmux, arguments, "", directory_);
  }
  std::string socket_;
  std::string directory_;
  bool started_ = false;
};

TEST_F(ProgressLine, InTmuxNoResizeLeavesAPieceOfIt) {
  if (!TmuxPane::Installed()) GTEST_SKIP() << "needs tmux";
  testing::Feeder feeder(dir_ / "fifo");
  ASSERT_TRUE(feeder.IsOpen());
  // The sleep keeps the pane open if the program ends, since tmux closes a pane with its command
  // and the screen could no longer be read.
  TmuxPane pane(dir_ / "tmux.socket", Dir(),
                "LANG=C.UTF-8 TERM=tmux-256color " + testing::VelmorPath() + " /N; sleep 60");
  ASSERT_TRUE(pane.Started());
  ASSERT_TRUE(pane.WaitFor("Input  file ?")) << pane.Screen();
  ASSERT_TRUE(pane.Keys({"fifo", "Enter", "out.txt", "Enter"}));
  ASSERT_TRUE(pane.WaitFor("mumble mumble")) << pane.Screen();
  {
    // The feed lives only in this block, so it is gone before the feeder is closed below.
    testing::EndlessFeed feed(feeder, kLine, 5);
    ASSERT_TRUE(pane.WaitFor(" read, ", 3000)) << pane.Screen();
    // Narrower than the line, then wide again, twice over.
    for (const int columns : {14, 100, 9, 60, 100}) {
      ASSERT_TRUE(pane.Width(columns));
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  }
  feeder.Close();
  ASSERT_TRUE(pane.WaitFor("Continuo? (y/n)")) << pane.Screen();
  const std::string screen = pane.Screen();
  for (const std::string_view piece : {" read", "B/s", "kB", "MB"}) {
    EXPECT_EQ(screen.find(piece), std::string::npos) << piece << " is left:\n" << screen;
  }
  // The rows holding a single space come back empty, because capture-pane drops trailing spaces.
  EXPECT_NE(screen.find("mumble mumble.......\n\n\n.........Yeah!"), std::string::npos) << screen;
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
  // Compared whole, so a single byte of the progress line in the file would fail. The names typed
  // at the terminal are expected here too, but not the final "n".
  EXPECT_EQ(testing::ReadFile(transcript),
            "Velmor 0.1 by Zov\r\nInput  file ? slow\r\nOutput file ? out.txt\r\n"
            "mumble mumble.......\r\n \r\n \r\n.........Yeah!\r\n \r\nContinuo? (y/n)");
}

TEST_F(ProgressLine, ThroughTeeItReachesTheTerminalAndNotThePipe) {
  testing::Feeder feeder(dir_ / "slow");
  ASSERT_TRUE(feeder.IsOpen());
  // Here the session runs a shell, and the program's standard output is a pipe while its input is
  // still the terminal.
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
  // A pipeline's status is that of its last command, here tee. Waiting for the end also means that
  // the log is complete when it is read.
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string log = testing::ReadFile(dir_ / "log");
  EXPECT_EQ(log.find(" read, "), std::string::npos) << log;
  EXPECT_NE(log.find("mumble mumble.......\r\n \r\n \r\n.........Yeah!"), std::string::npos) << log;
}

}  // namespace
}  // namespace velmor
