// The progress line of a long round check: on standard error when it is a
// terminal, erased before the summary reaches the terminal, and never in a
// redirected output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "encoder/random.h"
#include "tests/support.h"
#include "velmor_decode/round_progress.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The seed fixes the encoder's random choices, so one seed gives the same bytes in each run. Lines
// are encoded without their CR LF, and the text must end in one: npos + 2 wraps to 1, so an
// unended last line would send the loop back to the front.
std::string EncodedTeam(std::uint64_t seed) {
  const std::string text = ReadFile(VELMOR_SOURCE_DIR "/examples/team.txt");
  RandomGenerator random(seed);
  std::string encoded;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    AppendEncodedLine(encoded, text.substr(start, end - start), BuiltInTables(), random);
    start = end + 2;
  }
  return encoded;
}

// Sends a sheet through the FIFO `path` in three parts, the round's second
// one after more than a second, so that the check is still reading then.
std::thread SlowSheet(const std::string& path) {
  // The path is copied into the thread, which still needs it after SlowSheet has returned and the
  // caller's temporary string is gone.
  return std::thread([path] {
    const std::string sheet = EncodedTeam(2);
    // Opening a FIFO to write waits for a reader, so the pauses below count from the moment the
    // check opens this sheet.
    const int fifo = open(path.c_str(), O_WRONLY);
    if (fifo < 0) return;
    const std::size_t third = sheet.size() / 3;
    for (int part = 0; part < 3; ++part) {
      // The last part runs to the end and takes the division's remainder: 100 bytes would go as
      // 33, 33 and 34.
      const std::string piece = sheet.substr(part * third, part == 2 ? std::string::npos : third);
      if (write(fifo, piece.data(), piece.size()) < 0) break;
      // The pause after the last part holds back the close, and with it the end of file that the
      // reader waits for.
      std::this_thread::sleep_for(std::chrono::milliseconds(part == 0 ? 1600 : 400));
    }
    close(fifo);
  });
}

class RoundCheckProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "juve.enc", EncodedTeam(1));
    ASSERT_EQ(mkfifo((dir_ / "slow.enc").c_str(), 0600), 0);
  }
  TempDir dir_;
};

TEST_F(RoundCheckProgress, ItIsShownOnTheTerminalAndNeverInTheOutput) {
  std::thread writer = SlowSheet(dir_ / "slow.enc");
  PtySession session({"--check", "juve.enc", "slow.enc"}, dir_.Path().string(), {"LANG=C.UTF-8"},
                     dir_ / "round.txt", testing::DecodePath());
  // EXPECT rather than ASSERT until the join: leaving the test with the thread still joinable
  // would end the whole test program.
  EXPECT_TRUE(session.WaitFor("\rsheet 2 of 2: slow.enc, ")) << session.Screen();
  EXPECT_EQ(session.WaitForExit(), 0);
  writer.join();
  // Erased at the end: blanks over it, and the cursor back at its start.
  const std::string& screen = session.Screen();
  EXPECT_TRUE(screen.ends_with(" \r")) << screen;
  EXPECT_EQ(screen.find("== "), std::string::npos) << screen;
  const std::string report = ReadFile(dir_ / "round.txt");
  EXPECT_EQ(report.find("sheet 2 of 2"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("2 sheets: 2 ok, 0 with errors, 0 refused, 0 not decoded\r\n"));
}

TEST_F(RoundCheckProgress, ItIsErasedBeforeTheSummaryReachesTheTerminal) {
  std::thread writer = SlowSheet(dir_ / "slow.enc");
  PtySession session({"--check", "juve.enc", "slow.enc"}, dir_.Path().string(), {"LANG=C.UTF-8"},
                     {}, testing::DecodePath());
  EXPECT_TRUE(session.WaitFor("sheet 2 of 2: slow.enc, ")) << session.Screen();
  EXPECT_EQ(session.WaitForExit(), 0);
  writer.join();
  const std::string& screen = session.Screen();
  const std::size_t line = screen.rfind("sheet 2 of 2");
  // Searched from the last drawing of the line. Without an erase this is npos, the largest value,
  // and the comparison with the summary fails.
  const std::size_t erased = screen.find(" \r", line);
  const std::size_t summary = screen.find("juve.enc: ok");
  ASSERT_NE(line, std::string::npos);
  EXPECT_LT(erased, summary) << screen;
  EXPECT_EQ(screen.find("sheet 2", summary), std::string::npos) << screen;
}

TEST_F(RoundCheckProgress, ARedirectedStandardErrorGetsNone) {
  std::thread writer = SlowSheet(dir_ / "slow.enc");
  // The shell has the terminal but sends both of the program's streams to files, so the screen
  // must stay empty as well as err.txt.
  PtySession session(
      {"-c", testing::DecodePath() + " --check juve.enc slow.enc 2>err.txt >round.txt"},
      dir_.Path().string(), {"LANG=C.UTF-8"}, {}, "/bin/sh");
  EXPECT_EQ(session.WaitForExit(), 0);
  writer.join();
  EXPECT_EQ(ReadFile(dir_ / "err.txt"), "");
  EXPECT_EQ(session.Screen(), "");
}

TEST(RoundProgressText, NamesTheSheetAndCountsAndFitsTheWidth) {
  // Units go by thousands with one decimal: 1234567 bytes are 1.2 MB, while 12 stay plain bytes.
  EXPECT_EQ(RoundProgressText(3, 30, "round7/juve.enc", 1234567, 79),
            "sheet 3 of 30: round7/juve.enc, 1.2 MB read");
  EXPECT_EQ(RoundProgressText(1, 2, "a", 12, 79), "sheet 1 of 2: a, 12 B read");
  // Cut from the left, a whole character at a time.
  EXPECT_EQ(RoundProgressText(3, 30, "round7/citt\xc3\xa0-e-provincia.enc", 1500, 40),
            "sheet 3 of 30: ...incia.enc, 1.5 kB read");
  // The width counts characters, not bytes: 15 before the name, 3 dots, 5 for the name's end and
  // 13 after it make 36, though the accented letter takes two bytes.
  EXPECT_EQ(RoundProgressText(3, 30, "round7/citt\xc3\xa0.enc", 1500, 36),
            "sheet 3 of 30: ...\xc3\xa0.enc, 1.5 kB read");
}

}  // namespace
}  // namespace velmor
