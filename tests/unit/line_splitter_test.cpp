#include "text/line_splitter.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using Lines = std::vector<std::string>;

TEST(SplitLines, LineEndsAndSpecialBytesWhateverTheChunks) {
  struct Case {
    std::string_view bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"abc\r\x1axyz", {"abc"}},
      {"ab\x1a", {"ab"}},
      {"a\nb\nc\r\n", {"a\nb\nc"}},                     // LF alone is part of the line
      {"a\n\rb\r\n", {"a\n\rb"}},                       // so is a CR right after it
      {"a\n\r\rb", {"a\n\r", "b"}},                     // but not a second CR
      {std::string_view("a\n\0\rb\r", 6), {"a\n\rb"}},  // a NUL is as if not there
      {std::string_view("a\0b\r\n\0", 6), {"ab", ""}},
      {"last", {"last"}},
      {"", {}},
      {"\x1a\r\n", {}},
      {"\r\n\r\n", {"", ""}},
      {"x\r\n\n", {"x", "\n"}},
  };
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, kMaxLineLength}) {
    for (const Case& c : cases) EXPECT_EQ(SplitLines(c.bytes, chunk), c.lines) << c.bytes << chunk;
  }
}

TEST(SplitLines, LongestLineIsTakenAndOneMoreIsRefused) {
  const std::string longest(kMaxLineLength, 'x');
  EXPECT_EQ(SplitLines(longest + "\r\n", 1000), Lines{longest});
  EXPECT_EQ(SplitLines(longest + "y\r\n", 1000), std::nullopt);
  // A CR kept as text counts towards the limit too.
  EXPECT_EQ(SplitLines(std::string(kMaxLineLength - 1, 'x') + "\n\r"), std::nullopt);
}

}  // namespace
}  // namespace velmor
