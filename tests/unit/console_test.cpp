/*
 * Checks what the console writer sends out: line feeds become CR LF, a UTF-8 screen gets code page
 * 437 bytes converted, and captured output keeps its bytes.
 */
#include <gtest/gtest.h>

#include "io/streams.h"
#include "tests/support.h"
#include "text/console.h"
#include "text/screen_text.h"
#include "text/text_io.h"

namespace velmor {
namespace {

using testing::ConsoleCapture;

TEST(Console, LineFeedInsideTextIsALineEnd) {
  ConsoleCapture capture;
  WriteConsole("a\nb");
  // The column counts from 0 after a line end, so one letter gives 1.
  EXPECT_EQ(ConsoleColumn(), 1);
  EXPECT_EQ(capture.Text(), "a\r\nb");
}

TEST(Console, AScreenGetsCodePage437RenderedAndTextAsIsUnchanged) {
  std::string shown;
  ConsoleSetup setup;
  setup.screen = true;
  setup.utf8 = true;
  setup.buffer = &shown;
  StartConsole(setup);
  WriteConsole("caff\x8A ");
  WriteConsoleAsIs("caff\xC3\xA8");
  ConsoleLineEnd();
  // The setup points at the local string shown, so the console is set up afresh before that string
  // goes away.
  StartConsole(DetectConsole());
  EXPECT_EQ(shown, "caff\xC3\xA8 caff\xC3\xA8\r\n");
}

TEST(Console, RedirectedBytesAreUnchanged) {
  ConsoleCapture capture;
  // The length is given because the text ends in a NUL.
  WriteConsole(std::string_view("\x8A\x1b[2J\x7f\x00", 7));
  EXPECT_EQ(capture.Text(), std::string("\x8A\x1b[2J\x7f\x00", 7));
}

}  // namespace
}  // namespace velmor
