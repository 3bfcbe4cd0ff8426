#include <gtest/gtest.h>

#include "shell/files.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::FatalCatcher;
using testing::FatalCaught;
using testing::TempDir;

// Every line of a file as the line reader gives it.
std::vector<std::string> LinesOf(std::string_view bytes) {
  TempDir dir;
  testing::WriteFile(dir / "in", bytes);
  EXPECT_FALSE(OpenInput(dir / "in", kInputChannel));
  std::vector<std::string> lines;
  std::string line;
  while (!AtEnd(kInputChannel)) {
    ReadLine(kInputChannel, line);
    lines.push_back(line);
  }
  CloseFile(kInputChannel);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(ReadLine, LineEndsAndSpecialBytes) {
  struct Case {
    std::string_view bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"abc\r\x1axyz", {"abc"}},
      {"a\nb\nc\r\n", {"a\nb\nc"}},  // LF alone is part of the line
      {"a\n\rb\r\n", {"a\n\rb"}},    // so is a CR right after it
      {std::string_view("a\0b\r\n\0", 6), {"ab", ""}},
      {"last", {"last"}},
      {"", {}},
      {"\x1a\r\n", {}},
      {"\r\n\r\n", {"", ""}},
      {"x\r\n\n", {"x", "\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(LinesOf(c.bytes), c.lines) << c.bytes;
}

TEST(ReadLine, LongestLineIsReadAndOneMoreIsFatal) {
  const std::string longest(kMaxLineLength, 'x');
  EXPECT_EQ(LinesOf(longest + "\r\n"), Lines{longest});
  FatalCatcher catcher;
  try {
    LinesOf(longest + "y\r\n");
    ADD_FAILURE() << "a line of 32768 characters was read";
  } catch (const FatalCaught& caught) {
    EXPECT_EQ(caught.failure, Failure::kIllegalFunctionCall);
  }
  CloseAllChannels();
}

TEST(CheckFileName, RefusesWhatCannotBeAName) {
  EXPECT_EQ(CheckFileName(""), Failure::kBadFileNameOrNumber);
  for (const std::string_view bad : {"a*b", "a?b", "a\"b", "a+b", "a,b", "a:b", "a;b", "a<b", "a=b",
                                     "a>b", "a[b", "a]b", "a|b", "a\tb", "a\x1b"}) {
    EXPECT_EQ(CheckFileName(bad), Failure::kBadFileName) << bad;
  }
  for (const std::string_view good : {"team.txt", "../x/y", "squadra 1.txt", "\xc3\xa8.txt"}) {
    EXPECT_EQ(CheckFileName(good), std::nullopt) << good;
  }
}

TEST(OpenInput, FailuresAreReportedNotFatal) {
  TempDir dir;
  EXPECT_EQ(OpenInput(dir / "missing", kInputChannel), Failure::kFileNotFound);
  EXPECT_EQ(OpenInput(dir / "no/such/file", kInputChannel), Failure::kPathNotFound);
  EXPECT_EQ(OpenInput(dir.Path().string(), kInputChannel), Failure::kPathFileAccessError);
  EXPECT_EQ(OpenInput("", kInputChannel), Failure::kBadFileNameOrNumber);
  EXPECT_EQ(OpenInput(dir / std::string(300, 'x'), kInputChannel), Failure::kBadFileName);
}

TEST(WriteText, BytesGoOutUnchangedWithCrLf) {
  TempDir dir;
  const std::string path = dir / "out";
  OpenOutput(path, kOutputChannel);
  const std::string big(200000, '\xff');
  WriteText(kOutputChannel, std::string_view("a\0\x1a", 3));
  WriteLineEnd(kOutputChannel);
  WriteText(kOutputChannel, big);
  CloseFile(kOutputChannel);
  EXPECT_EQ(testing::ReadFile(path), std::string("a\0\x1a\r\n", 5) + big);
}

}  // namespace
}  // namespace velmor
