/*
 * Checks reading, writing and validating UTF-8 at the edges of the encoding. ReadUtf8 takes one
 * character from the front of its bytes and answers a malformed start with length 0. AppendUtf8 is
 * checked by reading its output back, so the two must agree on both code and length.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmor {
namespace {

TEST(Utf8, ReadsWellFormedCharactersAndRefusesTheRest) {
  struct Case {
    std::string_view bytes;
    char32_t code;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA8x", U'\u00E8', 2},     // è, then the next character
      {"\xE2\x82\xAC", U'\u20AC', 3},  // €
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},  // the last code point
      {"\xC0\xA8", 0, 0},                      // overlong
      {"\xE0\x80\xA8", 0, 0},                  // overlong, three bytes
      {"\xED\xA0\x80", 0, 0},                  // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},              // past U+10FFFF
      {"\xC3", 0, 0},                          // cut short
      {"\xC3(", 0, 0},                         // no continuation
      {"\x80", 0, 0},                          // a stray continuation
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Character read = ReadUtf8(c.bytes);
    EXPECT_EQ(read.length, c.length) << testing::PrintToString(std::string(c.bytes));
    // Length 0 alone marks a refusal; the code that comes with it is not relied on.
    if (c.length != 0) {
      EXPECT_EQ(read.code, c.code);
    }
  }
}

TEST(Utf8, WritesWhatItReads) {
  // U+0080 and U+07FF are the first and last characters of two bytes, U+0800 the first of three,
  // U+10000 and U+10FFFF the first and last of four.
  for (const char32_t code :
       {U'\0', U'~', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    AppendUtf8(bytes, code);
    const Utf8Character read = ReadUtf8(bytes);
    EXPECT_EQ(read.code, code);
    EXPECT_EQ(read.length, bytes.size());
  }
}

TEST(Utf8, TellsWholeTextsWellFormedOrNot) {
  EXPECT_TRUE(IsWellFormedUtf8(""));
  EXPECT_TRUE(IsWellFormedUtf8("NICOL\xC3\x92,C,6"));
  EXPECT_FALSE(IsWellFormedUtf8("NICOL\x8A,C,6"));  // code page 437's è
  EXPECT_FALSE(IsWellFormedUtf8("caff\xC3"));
}

}  // namespace
}  // namespace velmor
