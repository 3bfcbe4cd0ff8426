/*
 * Pins down, byte for byte, how numbers and texts reach the console. The functions that return a
 * string are checked by that string. The printing ones write into a ConsoleCapture, and the
 * captured text is compared as a whole, because the column one call leaves behind decides whether
 * the next one ends the line first.
 */
#include <gtest/gtest.h>

#include "tests/support.h"
#include "text/console.h"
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
  // A number too wide for its field is not cut but written whole after a percent sign. The minus
  // sign counts as a column: -3 fits width 2 and overflows width 1.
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
  // The first three items take 7 + 3 + 2 = 12 columns, and 12 + 75 is past 80.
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

TEST(TrimLeft, OnlyBlanks) {
  EXPECT_EQ(TrimLeft("  a b "), "a b ");
  EXPECT_EQ(TrimLeft("\t a"), "\t a");
  EXPECT_EQ(TrimLeft("   "), "");
}

TEST(UpperCase, OnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("alfa, Portiere ,6.5"), "ALFA, PORTIERE ,6.5");
  // The brace and the backquote are the ASCII neighbours of z and a, so a range one too wide shows
  // here.
  EXPECT_EQ(UpperCase("\x8a\xe8z{`"), "\x8a\xe8Z{`");
}

}  // namespace
}  // namespace velmor
