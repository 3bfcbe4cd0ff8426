/*
 * Checks how numbers and text are laid out in 80 console columns and which bytes reach a screen or
 * a redirected stream. The pure functions are compared with literal results, while the printing
 * ones write to the one console the program shares, where a ConsoleCapture collects the bytes. The
 * column reached by one print decides whether the next item starts a new line, so the order of
 * calls within a test matters.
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

TEST(NumberText, SignPositionThenDigits) {
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(5), " 5");
  EXPECT_EQ(NumberText(-7), "-7");
  EXPECT_EQ(NumberText(-32768), "-32768");
  EXPECT_EQ(TrimLeft(NumberText(1007)), "1007");
}

TEST(PrintNumber, AddsOneTrailingBlank) {
  // A number brings its own sign position and a blank after it, so the two blanks before the 5 are
  // the one trailing -32768 and the sign position of 5.
  ConsoleCapture capture;
  PrintText("D:");
  PrintNumber(0);
  PrintNumber(-32768);
  PrintNumber(5);
  EXPECT_EQ(capture.Text(), "D: 0 -32768  5 ");
}

TEST(FieldText, EveryWidthAndOverflow) {
  struct Case {
    std::int16_t number;
    int width;
    const char* text;
  };
  // The sign takes a column too: -3 fits a width of 2 but not of 1. A number that does not fit is
  // written whole after "%", never cut.
  const Case cases[] = {
      {0, 1, "0"},
      {5, 1, "5"},
      {12, 1, "%12"},
      {-3, 1, "%-3"},
      {5, 2, " 5"},
      {12, 2, "12"},
      {123, 2, "%123"},
      {-3, 2, "-3"},
      {-12, 2, "%-12"},
      {0, 2, " 0"},
      {10, 1, "%10"},
      {-9999, 1, "%-9999"},
      {-10000, 1, "%-10000"},
      {32767, 2, "%32767"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldText(c.number, c.width), c.text) << c.number << " in " << c.width;
  }
}

TEST(PrintField, FieldsStandTogetherWithoutBlanks) {
  ConsoleCapture capture;
  PrintField(4, 1);
  PrintField(4, 1);
  PrintField(2, 1);
  EXPECT_EQ(capture.Text(), "442");
}

TEST(LineFit, ItemThatDoesNotFitStartsANewLine) {
  EXPECT_FALSE(NeedsLineEnd(0, 200, 80));  // at column 0 an item is written whole
  EXPECT_FALSE(NeedsLineEnd(70, 10, 80));
  EXPECT_TRUE(NeedsLineEnd(70, 11, 80));
  EXPECT_TRUE(NeedsLineEnd(80, 1, 80));
}

TEST(LineFit, PrintTextEndsTheLineBeforeALongItem) {
  ConsoleCapture capture;
  PrintText("Record ");
  PrintNumber(7);
  PrintText(": ");
  // "Record ", " 7 " and ": " fill 7 + 3 + 2 = 12 columns; 12 + 75 is more than 80, so the line
  // ends first and the record stays in one piece.
  const std::string long_record(75, 'x');
  PrintText(long_record);
  EndLine();
  EXPECT_EQ(capture.Text(), "Record  7 : \r\n" + long_record + "\r\n");
}

TEST(LineFit, NumberCountsItsTrailingBlank) {
  ConsoleCapture capture;
  PrintText(std::string(77, '.'));
  PrintNumber(12);  // " 12 " is four columns: 77 + 4 > 80
  EXPECT_EQ(capture.Text(), std::string(77, '.') + "\r\n 12 ");
}

TEST(Console, LineFeedInsideTextIsALineEnd) {
  ConsoleCapture capture;
  WriteConsole("a\nb");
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
  // The setup holds the address of `shown`, so the shared console is set up anew before that
  // string goes out of scope.
  StartConsole(DetectConsole());
  EXPECT_EQ(shown, "caff\xC3\xA8 caff\xC3\xA8\r\n");
}

TEST(Console, RedirectedBytesAreUnchanged) {
  ConsoleCapture capture;
  // The length is given because the bytes end in a NUL, which a plain literal would lose.
  WriteConsole(std::string_view("\x8A\x1b[2J\x7f\x00", 7));
  EXPECT_EQ(capture.Text(), std::string("\x8A\x1b[2J\x7f\x00", 7));
}

TEST(TrimLeft, OnlyBlanks) {
  EXPECT_EQ(TrimLeft("  a b "), "a b ");
  EXPECT_EQ(TrimLeft("\t a"), "\t a");
  EXPECT_EQ(TrimLeft("   "), "");
}

TEST(UpperCase, OnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("alfa, Portiere ,6.5"), "ALFA, PORTIERE ,6.5");
  // "{" and "`" stand right after "z" and right before "a" in ASCII, so they catch a range that is
  // one too wide at either end.
  EXPECT_EQ(UpperCase("\x8a\xe8z{`"), "\x8a\xe8Z{`");
}

TEST(ColumnAfter, FollowsTheScreensWrapping) {
  struct Case {
    int column;
    std::string bytes;
    int width;
    bool screen;
    int expected;
  };
  // At width 40, 85 characters fill two rows and leave 5, but exactly 80 leave the column at 40,
  // not 0, since a full row wraps only when another character comes.
  const Case cases[] = {
      {0, "abc", 80, true, 3},
      {78, "ab", 80, true, 80},  // a full row waits to wrap
      {80, "a", 80, true, 1},    // the next character wraps
      {79, "abc", 80, true, 2},
      {0, "x\ny", 80, true, 1},
      {0, std::string(85, 'x'), 40, true, 5},
      {0, std::string(80, 'x'), 40, true, 40},
      {78, "abc", 80, false, 81},  // redirected output never wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnAfter(c.column, c.bytes, c.width, c.screen), c.expected)
        << c.column << " + " << c.bytes.size();
  }
}

TEST(RenderForScreen, ControlBytesNeverReachTheTerminal) {
  EXPECT_EQ(RenderForScreen("\x1b[2J", true), "\xe2\x86\x90[2J");  // ← for ESC
  EXPECT_EQ(RenderForScreen("\x1b[2J", false), "?[2J");
  EXPECT_EQ(RenderForScreen("\x01\x7f", true), "\xe2\x98\xba\xe2\x8c\x82");
  EXPECT_EQ(RenderForScreen("a\nb", false), "a\r\nb");
}

TEST(RenderForScreen, CodePage437AsUtf8) {
  EXPECT_EQ(RenderForScreen("Non c'\x8A massaggiatore", true), "Non c'\xc3\xa8 massaggiatore");
  // Without UTF-8 the locale's own character set shows it, and never a raw C1 byte.
  const std::string shown = RenderForScreen(
      "Non c'\x8A \x9b"
      "2J",
      false);
  EXPECT_EQ(shown.find_first_of("\x8a\x9b"), std::string::npos) << shown;
  EXPECT_EQ(RenderForScreen("\xc9\xcd\xbb", true), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

TEST(QuoteForScreen, ALineFeedStaysOnTheLine) {
  // The literal is split before "b", which is a hex digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(QuoteForScreen("a\nb\x1b", true),
            "a\xe2\x97\x99"
            "b\xe2\x86\x90");
  EXPECT_EQ(QuoteForScreen("a\nb\x1b", false), "a?b?");
}

}  // namespace
}  // namespace velmor
