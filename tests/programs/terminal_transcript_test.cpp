// The session on the terminal while standard output goes elsewhere: to a
// file, through tee, or a pipe; the transcript stays exact.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/programs/sheet_folder.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;

class TerminalTranscript : public testing::SheetFolderTest {};

TEST_F(TerminalTranscript, KeyboardWithRedirectedOutputKeepsTheTranscriptExact) {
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

TEST_F(TerminalTranscript, RedirectedOutputShowsTheWholeSessionOnTheTerminal) {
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
  EXPECT_EQ(testing::ReadFile(transcript), expected);
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.Unread(), "\r\n") << "the shell's prompt starts a row of its own";
  EXPECT_EQ(testing::ReadFile(transcript), expected) << "no extra byte at the end";
}

// The number of times `text` stands in `screen`.
std::size_t CountOf(const std::string& screen, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = screen.find(text); at != std::string::npos;
       at = screen.find(text, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(TerminalTranscript, OutputThroughTeeShowsTheSessionOnce) {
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
  EXPECT_EQ(CountOf(screen, "Velmor 0.1 by Zov"), 1u) << screen;
  EXPECT_EQ(CountOf(screen, "Input  file ? "), 1u) << screen;
  EXPECT_EQ(CountOf(screen, "mumble mumble"), 1u) << screen;
  EXPECT_EQ(CountOf(screen, "Continuo? (y/n)"), 1u) << screen;
  // The typed answer is wiped before tee writes it again.
  const std::size_t typed = screen.find("team.txt");
  const std::size_t wiped = screen.find("\x1b[J", typed);
  EXPECT_LT(wiped, screen.find("team.txt", typed + 1)) << screen;
  session.Type("n");
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string expected =
      testing::RunProgram(testing::VelmorPath(), {}, "team.txt\nout.txt\nn", Dir()).out;
  EXPECT_EQ(testing::ReadFile(dir_ / "log"), expected);
}

}  // namespace
}  // namespace velmor
