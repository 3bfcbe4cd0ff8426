/*
 * Runs ScreenSafeText over a table of byte strings, in UTF-8 or a one-byte set, and compares the
 * text it returns.
 */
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

}  // namespace
}  // namespace velmor
