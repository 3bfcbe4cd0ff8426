#include "text/line_splitter.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "text/stop_marks.h"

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

// The lines taken in place from `bytes`, read up to `end` with a block of
// other bytes readable after them, and where the next line starts.
struct InPlace {
  Lines lines;
  std::size_t start;
  bool operator==(const InPlace&) const = default;
};
InPlace TakeInPlace(std::string bytes, std::size_t end, std::size_t room = 16) {
  bytes.resize(end + kMarkBlock, '\r');  // stops left from an earlier read
  std::size_t start = 0;
  std::size_t base = static_cast<std::size_t>(-1);
  std::uint64_t marks = 0;
  std::vector<std::string_view> views(room);
  const std::size_t taken = TakeLinesInBuffer(bytes.data(), start, end, {base, marks}, views);
  return {Lines(views.begin(), views.begin() + static_cast<std::ptrdiff_t>(taken)), start};
}

TEST(TakeLinesInBuffer, OnlyLinesEndingAtACrWithAByteAfterIt) {
  struct Case {
    std::string bytes;
    InPlace taken;
  };
  const std::string block_end = std::string(63, 'x') + "\r\ny\r\nz";  // a CR LF across blocks
  const Case cases[] = {
      {"ab\r\ncd\r\nef", {{"ab", "cd"}, 8}},
      {"x\r\nab\r", {{"x"}, 3}},  // the LF that may follow is not read yet
      {"\r\n\r\n\rz", {{"", "", ""}, 5}},
      {"a\r\rb\r\nz", {{"a", "", "b"}, 6}},
      {"ok\r\na\n\rb\r\nz", {{"ok"}, 4}},  // a CR after a LF is text
      {std::string("ok\r\na\0b\r\nz", 10), {{"ok"}, 4}},
      {"ok\r\n\x1a\r\n", {{"ok"}, 4}},
      {"ab\r\ncd", {{"ab"}, 4}},
      {block_end, {{std::string(63, 'x'), "y"}, 68}},
      {"a\r\n" + std::string(kMaxLineLength + 1, 'b') + "\r\nc", {{"a"}, 3}},
      {"a\r\n" + std::string(kMaxLineLength - kMarkBlock - 1, 'b') + "\r\nc",
       {{"a", std::string(kMaxLineLength - kMarkBlock - 1, 'b')}, kMaxLineLength - kMarkBlock + 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TakeInPlace(c.bytes, c.bytes.size()), c.taken) << c.bytes.substr(0, 20);
  }
  // No more lines than there is room for.
  EXPECT_EQ(TakeInPlace("a\r\nb\r\nc\r\nd", 10, 2), (InPlace{{"a", "b"}, 6}));
}

}  // namespace
}  // namespace velmor
