#include "text/screen_text.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(ScreenSafeText, NothingThatDrivesTheTerminalStays) {
  struct Case {
    std::string_view bytes;
    bool utf8;
    std::string_view shown;
  };
  const Case cases[] = {
      {"squadra \xC3\xA8.enc", true, "squadra \xC3\xA8.enc"},
      {"a\x1b]0;t\x07z", true, "a?]0;t?z"},
      {"csi\xC2\x9B"
       "2J",
       true, "csi?2J"},
      {"del\x7F nl\n", true, "del? nl?"},
      {"broken \xC3 \xE2\x82 \xFF \xC0\xAF", true, "broken ? ?? ? ??"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", true, "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"surrogate \xED\xA0\x80", true, "surrogate ???"},
      {"latin \xE8 c1 \x9B \x85 \xA4", false, "latin \xE8 c1 ? ? \xA4"},
      {"\xC2\x9B", false, "\xC2?"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenSafeText(c.bytes, c.utf8), c.shown) << c.bytes;
}

TEST(ColumnAfter, FollowsTheScreensWrapping) {
  struct Case {
    int column;
    std::string bytes;
    int width;
    bool screen;
    int expected;
  };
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

TEST(RenderForScreen, Utf8TextShowsAsItsCharacters) {
  const struct {
    std::string_view bytes;
    bool utf8;
    std::string_view shown;
  } cases[] = {
      {"NICOL\xc3\x92,X,6", true, "NICOL\xc3\x92,X,6"},
      // Without UTF-8 or the locale's form of it, a character is "?".
      {"NICOL\xc3\x92,X,6", false, "NICOL?,X,6"},
      // A C0 control keeps its glyph, a C1 one, as it could drive the terminal, is "?".
      {"caff\xc3\xa8\x1b\xc2\x9b", true, "caff\xc3\xa8\xe2\x86\x90?"},
      {"\xc3\xa8\nx", true, "\xc3\xa8\r\nx"},
      // Not well-formed, or ASCII alone: code page 437, as before.
      {"caff\xc3\xa8 \x8a", true, "caff\xe2\x94\x9c\xc2\xbf \xc3\xa8"},
      {"NICOL\xe3", true, "NICOL\xcf\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(RenderForScreen(c.bytes, c.utf8) == c.shown) << c.bytes;
  }
  EXPECT_EQ(QuoteForScreen("\xc3\xa8\nx", true), "\xc3\xa8\xe2\x97\x99x");
}

TEST(QuoteForScreen, ALineFeedStaysOnTheLine) {
  EXPECT_EQ(QuoteForScreen("a\nb\x1b", true),
            "a\xe2\x97\x99"
            "b\xe2\x86\x90");
  EXPECT_EQ(QuoteForScreen("a\nb\x1b", false), "a?b?");
}

}  // namespace
}  // namespace velmor
