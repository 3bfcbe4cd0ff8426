// velmor as a job of an interactive bash on a pseudo-terminal: stops and
// continues in every order, from the keyboard and from outside, at a prompt,
// at the question, at the pause and during a job.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <random>
#include <regex>
#include <thread>

#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;

constexpr std::string_view kThreeLines = "ROSSI,P,6\r\nBIANCHI,L,5\r\nVERDI,D,7\r\n";

// The ways a round takes velmor away from the terminal and gives it back.
enum class Round { kStopContinueFg, kSuspendBgFg, kStopFg, kSuspendFg };

class BashJob : public ::testing::Test {
 protected:
  BashJob()
      : shell_({"--norc", "--noprofile", "-i"}, dir_.Path().string(),
               {"LANG=C.UTF-8", "PS1=shell$ ", "HISTFILE=/dev/null"}, {}, "/bin/bash") {}

  void SetUp() override {
    testing::WriteFile(dir_ / "team.txt", kThreeLines);
    RecordProperty("seed", std::to_string(seed_));
  }

  // Starts velmor at the shell's prompt and waits for `text`.
  void StartVelmor(std::string_view text = "Input  file ? ") {
    ASSERT_TRUE(shell_.WaitFor("shell$ "));
    shell_.Type(testing::VelmorPath() + " /N\r");
    ASSERT_TRUE(shell_.WaitFor(text)) << shell_.Screen();
    group_ = shell_.ForegroundGroup();
  }

  // A pause of 0 to 40 ms.
  void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 41)); }

  // Takes velmor away as `round` says, runs `while_away`, checks that velmor
  // drew nothing meanwhile (no `drawn` text) and brings it back with fg.
  void Play(Round round, std::string_view drawn, const std::function<void()>& while_away = {}) {
    const bool by_key = round == Round::kSuspendBgFg || round == Round::kSuspendFg;
    if (by_key) {
      shell_.Type("\x1a");
    } else {
      kill(-group_, SIGTSTP);
    }
    ASSERT_TRUE(shell_.WaitFor("Stopped")) << shell_.Screen();
    ASSERT_TRUE(shell_.WaitFor("shell$ ")) << shell_.Screen();
    const std::size_t stopped_at = shell_.Screen().size();
    Pause();
    if (round == Round::kStopContinueFg) {
      kill(-group_, SIGCONT);
      Pause();
    } else if (round == Round::kSuspendBgFg) {
      shell_.Type("bg\r");
      ASSERT_TRUE(shell_.WaitFor("shell$ ")) << shell_.Screen();
      Pause();
    }
    if (while_away) while_away();
    shell_.Drain(5);
    ASSERT_EQ(shell_.Screen().find(drawn, stopped_at), std::string::npos)
        << "drawn over the shell's (seed " << seed_ << "): " << shell_.Screen().substr(stopped_at);
    shell_.Type("fg\r");
  }

  // Rounds at a prompt with an answer begun; after each, the prompt and the
  // answer are drawn again in raw mode.
  void RoundsAtAPrompt(int rounds, const std::vector<Round>& kinds) {
    StartVelmor();
    const std::string raw = shell_.TerminalSettings();
    shell_.Type("team.t");
    ASSERT_TRUE(shell_.WaitFor("team.t"));
    for (int round = 0; round < rounds; ++round) {
      Play(kinds[random_() % kinds.size()], "Input  file");
      ASSERT_TRUE(shell_.WaitFor("\r\x1b[JInput  file ? team.t")) << round << shell_.Screen();
      ASSERT_EQ(shell_.TerminalSettings(), raw)
          << "cooked in the foreground, round " << round << ", seed " << seed_;
    }
    // Keys are read raw: Left and Delete edit the answer kept all along.
    shell_.Type("X\x1b[D\x1b[3~xt\rout.txt\r");
    ASSERT_TRUE(shell_.WaitFor("Continuo? (y/n)")) << "team.txt was found: " << shell_.Screen();
    shell_.Type("n");
    ASSERT_TRUE(shell_.WaitFor("shell$ "));
    EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt")).size(), 3u);
  }

  testing::TempDir dir_;
  PtySession shell_;
  int group_ = -1;
  // Each run plays its own interleavings; a failure names the seed.
  const unsigned seed_ = std::random_device{}();
  std::minstd_rand random_{seed_};
};

TEST_F(BashJob, RoundsOfStopsFromOutsideAtAPrompt) {
  RoundsAtAPrompt(120, {Round::kStopContinueFg, Round::kStopFg});
}

TEST_F(BashJob, RoundsOfSuspendKeysAtAPrompt) {
  RoundsAtAPrompt(120, {Round::kSuspendBgFg, Round::kSuspendFg});
}

TEST_F(BashJob, RoundsAtTheQuestionAndThePause) {
  StartVelmor();
  shell_.Type("team.txt\rout.txt\r");
  ASSERT_TRUE(shell_.WaitFor("Continuo? (y/n)"));
  const std::string raw = shell_.TerminalSettings();
  for (int round = 0; round < 40; ++round) {
    Play(static_cast<Round>(round % 4), "Continuo");
    ASSERT_TRUE(shell_.WaitFor("\r\x1b[JContinuo? (y/n)")) << round << shell_.Screen();
    ASSERT_EQ(shell_.TerminalSettings(), raw) << round;
  }
  shell_.Type("y");
  ASSERT_TRUE(shell_.WaitFor("Input  file ? "));
  shell_.Type("\x03");
  ASSERT_TRUE(shell_.WaitFor("*Break*\r\nHit any key to return to system"));
  shell_.Drain(400);  // keys typed during the pause's first moment are dropped
  for (int round = 0; round < 20; ++round) {
    Play(static_cast<Round>(round % 4), "Hit any key");
    ASSERT_TRUE(shell_.WaitFor("\r\x1b[JHit any key to return to system")) << shell_.Screen();
    ASSERT_EQ(shell_.TerminalSettings(), raw) << round;
  }
  shell_.Type("x");
  ASSERT_TRUE(shell_.WaitFor("shell$ ")) << shell_.Screen();
}

TEST_F(BashJob, PauseTakesTheStopAndQuitKeysAtOnce) {
  StartVelmor();
  shell_.Type("\x03");
  ASSERT_TRUE(shell_.WaitFor("*Break*\r\nHit any key to return to system"));
  // Within the pause's first moment, where a typed key is dropped.
  shell_.Type("\x1a");
  ASSERT_TRUE(shell_.WaitFor("Stopped")) << shell_.Screen();
  ASSERT_TRUE(shell_.WaitFor("shell$ "));
  shell_.Type("fg\r");
  ASSERT_TRUE(shell_.WaitFor("\r\x1b[JHit any key to return to system")) << shell_.Screen();
  shell_.Drain(300);
  shell_.Type("x");
  ASSERT_TRUE(shell_.WaitFor("shell$ ")) << shell_.Screen();
  shell_.Type("echo status $?\r");
  ASSERT_TRUE(shell_.WaitFor("status 130")) << shell_.Screen();
  // The quit key ends the program in the same moment; Ctrl-C there is dropped.
  StartVelmor();
  shell_.Type("\x03");
  ASSERT_TRUE(shell_.WaitFor("Hit any key to return to system"));
  shell_.Type("\x03\x1c");
  ASSERT_TRUE(shell_.WaitFor("Quit")) << shell_.Screen();
  ASSERT_TRUE(shell_.WaitFor("shell$ "));
  shell_.Type("echo status $?\r");
  ASSERT_TRUE(shell_.WaitFor("status 131")) << shell_.Screen();
}

TEST_F(BashJob, RoundsDuringAJobLoseNothing) {
  testing::Feeder feeder(dir_ / "fifo");
  ASSERT_TRUE(feeder.IsOpen());
  StartVelmor();
  shell_.Type("fifo\rout.txt\r");
  ASSERT_TRUE(shell_.WaitFor("mumble mumble.......\r\n \r\n"));
  const std::string job_mode = shell_.TerminalSettings();
  std::size_t lines = 0;
  const auto feed = [&](int blocks) {
    for (int block = 0; block < blocks; ++block, lines += 3) feeder.Write(kThreeLines);
  };
  feed(100);
  // A second of data flowing, so that the progress line shows.
  for (int tick = 0; tick < 12; ++tick, shell_.Drain(100)) feed(30);
  ASSERT_TRUE(shell_.WaitFor(" read, ")) << shell_.Screen();
  // Data flows until the progress line is drawn again.
  const auto progress_drawn = [&] {
    for (int tries = 0; tries < 50; ++tries) {
      if (shell_.WaitFor(" read, ", 100)) return true;
      feed(10);
    }
    return false;
  };
  for (int round = 0; round < 40; ++round) {
    // A job in the background goes on reading, and draws nothing.
    Play(static_cast<Round>(round % 4), " read, ", [&] {
      feed(40);
      shell_.Drain(150);
    });
    // The job's mode comes back while its input is silent, then the
    // progress line once data flows.
    for (int tries = 0; tries < 100 && shell_.TerminalSettings() != job_mode; ++tries) {
      shell_.Drain(20);
    }
    ASSERT_EQ(shell_.TerminalSettings(), job_mode) << round << ", seed " << seed_;
    ASSERT_TRUE(progress_drawn()) << round << shell_.Screen();
  }
  feeder.Close();
  ASSERT_TRUE(shell_.WaitFor("Continuo? (y/n)")) << shell_.Screen();
  shell_.Type("n");
  ASSERT_TRUE(shell_.WaitFor("shell$ "));
  EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.txt")).size(), lines);
}

// The rate in bytes a second that the last progress line in `screen` shows.
double LastRate(const std::string& screen) {
  static const std::regex rate("([0-9.]+) (B|kB|MB|GB)/s");
  double last = 0;
  for (auto match = std::sregex_iterator(screen.begin(), screen.end(), rate);
       match != std::sregex_iterator(); ++match) {
    const std::string unit = (*match)[2].str();
    const double scale = unit == "GB" ? 1e9 : unit == "MB" ? 1e6 : unit == "kB" ? 1e3 : 1;
    last = std::stod((*match)[1].str()) * scale;
  }
  return last;
}

TEST_F(BashJob, ProgressLineGoesBeforeAStopAndTheRateLeavesTheStopOut) {
  testing::Feeder feeder(dir_ / "fifo");
  ASSERT_TRUE(feeder.IsOpen());
  StartVelmor();
  shell_.Type("fifo\rout.txt\r");
  ASSERT_TRUE(shell_.WaitFor("mumble mumble.......\r\n \r\n"));
  // As fast as velmor reads, so that the feed waits while velmor is stopped.
  testing::EndlessFeed feed(feeder, kThreeLines);
  ASSERT_TRUE(shell_.WaitFor(" read, ", 3000)) << shell_.Screen();
  shell_.Drain(1500);
  const double before = LastRate(shell_.Screen());
  shell_.Type("\x1a");
  ASSERT_TRUE(shell_.WaitFor("Stopped")) << shell_.Screen();
  // The line was erased before the shell wrote its own.
  const std::string screen = shell_.Screen();
  const std::size_t stopped = screen.rfind("Stopped");
  const std::size_t last_line = screen.rfind(" read, ", stopped);
  ASSERT_NE(last_line, std::string::npos);
  EXPECT_NE(screen.substr(last_line, stopped - last_line).find("\r\x1b[J"), std::string::npos)
      << screen.substr(last_line);
  ASSERT_TRUE(shell_.WaitFor("shell$ "));
  shell_.Drain(3000);
  shell_.Type("fg\r");
  ASSERT_TRUE(shell_.WaitFor(" /N\r\n")) << shell_.Screen();
  ASSERT_TRUE(shell_.WaitFor(" read, ", 2000)) << shell_.Unread();
  shell_.Drain(600);
  const double after = LastRate(shell_.Unread());
  // Three seconds stopped after about two running would take the rate to
  // some 40 per cent of what it was.
  EXPECT_GT(after, 0.7 * before) << before << " then " << after;
  feed.Stop();
  feeder.Close();
  ASSERT_TRUE(shell_.WaitFor("Continuo? (y/n)")) << shell_.Screen();
  shell_.Type("n");
  ASSERT_TRUE(shell_.WaitFor("shell$ "));
}

// A job sent on in the background that then needs the terminal (for its
// report and question) stops as programs do, and fg brings the question;
// dash, unlike bash, names the signal that stopped it.
TEST(DashJob, NeedingTheTerminalInTheBackgroundStops) {
  testing::TempDir dir;
  testing::Feeder feeder(dir / "fifo");
  ASSERT_TRUE(feeder.IsOpen());
  PtySession shell({"-i"}, dir.Path().string(), {"LANG=C.UTF-8", "PS1=shell$ ", "ENV="}, {},
                   "/bin/dash");
  ASSERT_TRUE(shell.WaitFor("shell$ "));
  shell.Type(testing::VelmorPath() + " /N\r");
  ASSERT_TRUE(shell.WaitFor("Input  file ? ")) << shell.Screen();
  shell.Type("fifo\rout.txt\r");
  ASSERT_TRUE(shell.WaitFor("mumble mumble.......\r\n \r\n"));
  feeder.Write(kThreeLines);
  ASSERT_TRUE(feeder.WaitUntilTaken());
  shell.Type("\x1a");
  ASSERT_TRUE(shell.WaitFor("Stopped")) << shell.Screen();
  ASSERT_TRUE(shell.WaitFor("shell$ "));
  shell.Type("bg\r");
  ASSERT_TRUE(shell.WaitFor("shell$ "));
  feeder.Close();
  shell.Drain(500);
  shell.Type("jobs\r");
  ASSERT_TRUE(shell.WaitFor("Stopped (tty output)")) << shell.Screen();
  ASSERT_TRUE(shell.WaitFor("shell$ "));
  EXPECT_EQ(shell.Screen().find("Yeah!"), std::string::npos) << "nothing drawn in the background";
  shell.Type("fg\r");
  ASSERT_TRUE(shell.WaitFor(".........Yeah!\r\n \r\nContinuo? (y/n)")) << shell.Screen();
  // At the question, sent on again: waiting for a key, it stops to read.
  shell.Type("\x1a");
  ASSERT_TRUE(shell.WaitFor("shell$ "));
  shell.Type("bg\r");
  ASSERT_TRUE(shell.WaitFor("shell$ "));
  shell.Drain(300);
  shell.Type("jobs\r");
  ASSERT_TRUE(shell.WaitFor("Stopped (tty input)")) << shell.Screen();
  shell.Type("fg\r");
  ASSERT_TRUE(shell.WaitFor("\r\x1b[JContinuo? (y/n)")) << shell.Screen();
  shell.Type("n");
  ASSERT_TRUE(shell.WaitFor("shell$ "));
  EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir / "out.txt")).size(), 3u);
}

TEST_F(BashJob, ProgressLineComesBackWhileTheInputIsSilent) {
  testing::Feeder feeder(dir_ / "fifo");
  ASSERT_TRUE(feeder.IsOpen());
  StartVelmor();
  shell_.Type("fifo\rout.txt\r");
  ASSERT_TRUE(shell_.WaitFor("mumble mumble.......\r\n \r\n"));
  for (int tick = 0; tick < 12; ++tick, shell_.Drain(100)) feeder.Write(kThreeLines);
  ASSERT_TRUE(shell_.WaitFor(" read, ")) << shell_.Screen();
  for (const Round round :
       {Round::kSuspendFg, Round::kStopFg, Round::kStopContinueFg, Round::kSuspendBgFg}) {
    // Nothing more comes: the line is drawn again for the fg alone.
    shell_.Drain(400);
    Play(round, " read, ");
    ASSERT_TRUE(shell_.WaitFor(" /N\r\n")) << shell_.Screen();
    EXPECT_TRUE(shell_.WaitFor(" read, ", 2000))
        << static_cast<int>(round) << ": " << shell_.Unread();
  }
  feeder.Close();
  ASSERT_TRUE(shell_.WaitFor("Continuo? (y/n)")) << shell_.Screen();
  shell_.Type("n");
  ASSERT_TRUE(shell_.WaitFor("shell$ "));
}

}  // namespace
}  // namespace velmor
