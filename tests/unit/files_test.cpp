/*
 * Checks the file channels against real files in temporary directories. Reading goes through
 * OpenInput, NextLine and CloseFile, and must give the same lines as SplitLines does on the whole
 * text, wherever a buffer ends. Writing asks OutputRoom for space, fills it and tells KeepOutput
 * how much was used; the bytes are compared after CloseFile. The rest covers which names are
 * refused, how failures to open are reported, and that a protected or already open file is not
 * written over. Channels are shared by the whole process, so a test that ends a read early has to
 * close them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "io/fatal.h"
#include "io/files.h"
#include "platform/os_files.h"
#include "tests/support.h"
#include "text/format.h"

namespace velmor {
namespace {

using testing::TempDir;

using Lines = std::vector<std::string>;

// Every line of a file as the in-place reader gives it.
Lines NextLinesOf(std::string_view bytes) {
  TempDir dir;
  testing::WriteFile(dir / "in", bytes);
  EXPECT_FALSE(OpenInput(dir / "in", kInputChannel));
  // The lines are kept as strings of their own, since the reader hands out views into a buffer
  // that later reads fill again.
  Lines lines;
  while (const auto line = NextLine(kInputChannel)) lines.emplace_back(*line);
  CloseFile(kInputChannel);
  return lines;
}

TEST(TruncateIfRegular, EmptiesAFileThatHoldsAnythingAndLeavesAnEmptyOneUntouched) {
  // A file that is truncated is marked as changed; one left alone keeps its
  // time from an hour ago, in whole seconds, which every file system keeps.
  for (const std::string_view before : {"", "old contents"}) {
    TempDir dir;
    testing::WriteFile(dir / "out", before);
    const std::filesystem::file_time_type an_hour_ago = std::chrono::floor<std::chrono::seconds>(
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::filesystem::last_write_time(dir / "out", an_hour_ago);
    // Opening for writing must not empty the file or touch its time by itself; the truncation is a
    // separate step that follows.
    os::OpenResult opened = os::OpenForWriting(dir / "out");
    ASSERT_TRUE(opened.file.IsOpen());
    EXPECT_EQ(os::TruncateIfRegular(opened.file), std::nullopt);
    EXPECT_EQ(os::SizeOfRegularFile(opened.file), 0u);
    EXPECT_FALSE(os::Close(opened.file));
    if (before.empty()) {
      // The time is read after closing, so a change made as late as the close would show too.
      EXPECT_EQ(std::filesystem::last_write_time(dir / "out"), an_hour_ago);
    }
  }
}

TEST(NextLine, GivesTheSplitterLinesWhereverTheBufferEnds) {
  // Several megabytes, shifted so that each kind of line end meets the end
  // of a read somewhere.
  std::string body;
  // The text passes 2.5 MB. Line lengths repeat every 89 lines and the endings every 5, 7 and 11,
  // so lengths and endings keep meeting in new combinations.
  for (int line = 0; body.size() < (5u << 19); ++line) {
    body += std::string(static_cast<std::size_t>(line % 89), 'a') + (line % 5 == 0 ? "\n" : "");
    body += line % 7 == 0 ? std::string("\0\r", 2) : (line % 11 == 0 ? "\r" : "\r\n");
  }
  for (std::size_t shift = 0; shift < 6; ++shift) {
    const std::string bytes = std::string(shift, 'b') + body + "tail";
    // SplitLines gives an optional, so a refusal on its side fails the comparison as well.
    EXPECT_EQ(NextLinesOf(bytes), SplitLines(bytes)) << shift;
  }
}

TEST(NextLine, KeepsTheLineRules) {
  // A CR ends a line and takes a following LF with it; an LF elsewhere is text, and a CR right
  // after such an LF is text too. NULs are dropped, 0x1A ends the input, and a last line without
  // an ending still counts. One literal is written in two parts because the b would otherwise be
  // read as a hex digit of \x1a.
  const struct {
    std::string_view bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\nb\r", {"a", "\nb"}},
      {"a\n\rb\rc", {"a\n\rb", "c"}},
      {"\r\r\n\r", {"", "", ""}},
      {std::string_view("a\0b\rc\0", 6), {"ab", "c"}},
      {"a\r\x1a"
       "b\r",
       {"a"}},
      {"ab\x1a\r", {"ab"}},
  };
  for (const auto& [bytes, lines] : cases) {
    EXPECT_EQ(NextLinesOf(bytes), lines) << bytes;
    // Both readers are held to the same table, which makes SplitLines fit to serve as the measure
    // in the other tests.
    EXPECT_EQ(SplitLines(bytes), lines) << bytes;
  }
}

TEST(NextLine, LongerThanTheLimitIsFatal) {
  const std::string longest(kMaxLineLength, 'x');
  EXPECT_EQ(NextLinesOf(longest + "\r"), Lines{longest});
  try {
    // The short first line makes the long one start inside the buffer; one character past the
    // limit must be fatal.
    NextLinesOf("a\r" + longest + "y\r\n");
    ADD_FAILURE() << "a line of 32768 characters was read";
  } catch (const ProgramEnd& caught) {
    EXPECT_EQ(caught.failure, Failure::kIllegalFunctionCall);
  }
  // The exception left NextLinesOf before its CloseFile, so the input channel is still open and
  // must be freed for later tests.
  CloseAllChannels();
}

// Writes `text` to the output channel as the encoder does: into the room
// the channel gives.
void Put(std::string_view text) {
  char* const room = OutputRoom(kOutputChannel, text.size());
  std::copy(text.begin(), text.end(), room);
  // The room asked for and the amount kept are equal here; the bytes have to be in place before
  // they are declared used.
  KeepOutput(kOutputChannel, text.size());
}

TEST(NextLine, GivesTheSplitterLinesAcrossBufferRefills) {
  // Long enough for line ends to straddle the channel's buffer.
  std::string bytes;
  for (int line = 0; bytes.size() < 200000; ++line) {
    bytes += std::string(static_cast<std::size_t>(line % 97), 'a') + (line % 5 == 0 ? "\n" : "");
    bytes += line % 7 == 0 ? std::string("\0\r", 2) : "\r\n";
  }
  bytes += "tail";
  EXPECT_EQ(NextLinesOf(bytes), SplitLines(bytes));
  // An 0x1A at the start of the second line hides everything behind it, even text that needs
  // several more reads.
  EXPECT_EQ(NextLinesOf("a\r\n\x1a" + bytes), Lines{"a"});
}

TEST(NextLine, FirstLineLongerThanTheLimitIsFatal) {
  const std::string longest(kMaxLineLength, 'x');
  try {
    // Here the long line begins the file, so no earlier line has been given out when the limit is
    // passed.
    NextLinesOf(longest + "y\r\n");
    ADD_FAILURE() << "a line of 32768 characters was read";
  } catch (const ProgramEnd& caught) {
    EXPECT_EQ(caught.failure, Failure::kIllegalFunctionCall);
  }
  CloseAllChannels();
}

TEST(CheckFileName, RefusesWhatCannotBeAName) {
  EXPECT_EQ(CheckFileName(""), Failure::kBadFileNameOrNumber);
  // A colon is accepted only after a single letter at the start: "c:team.txt" passes, while
  // "ab:c", "1:x" and "C::x" do not. An empty name has its own failure, checked above.
  for (const std::string_view bad :
       {"a*b", "a?b", "a\"b", "a+b", "a,b", "ab:c", "C::x", "1:x", "a;b", "a<b", "a=b", "a>b",
        "a[b", "a]b", "a|b", "a\tb", "a\x1b"}) {
    EXPECT_EQ(CheckFileName(bad), Failure::kBadFileName) << bad;
  }
  for (const std::string_view good : {"team.txt", "../x/y", "squadra 1.txt", "\xc3\xa8.txt",
                                      "C:\\sheets\\team.txt", "c:team.txt"}) {
    EXPECT_EQ(CheckFileName(good), std::nullopt) << good;
  }
}

TEST(OpenInput, FailuresAreReportedNotFatal) {
  TempDir dir;
  // A missing file in a directory that exists is told apart from a missing directory, and a
  // directory given as the file is a third case.
  EXPECT_EQ(OpenInput(dir / "missing", kInputChannel), Failure::kFileNotFound);
  EXPECT_EQ(OpenInput(dir / "no/such/file", kInputChannel), Failure::kPathNotFound);
  EXPECT_EQ(OpenInput(dir.Path().string(), kInputChannel), Failure::kPathFileAccessError);
  EXPECT_EQ(OpenInput("", kInputChannel), Failure::kBadFileNameOrNumber);
  // 300 characters are more than common file systems allow in one name.
  EXPECT_EQ(OpenInput(dir / std::string(300, 'x'), kInputChannel), Failure::kBadFileName);
}

TEST(OutputRoom, KeepsWhatIsUsedAcrossFullBuffers) {
  TempDir dir;
  const std::string path = dir / "out";
  OpenOutput(path, kOutputChannel, kRecordEnd);
  std::string expected;
  // Pieces grow from 1 to 1000 bytes, three times over, about 1.5 MB in all, so full buffers are
  // met at many different offsets.
  for (int piece = 0; piece < 3000; ++piece) {
    const std::string text(static_cast<std::size_t>(piece % 1000) + 1,
                           static_cast<char>('a' + piece % 26));
    // Eight bytes more than needed are asked for, to show that only the amount given to KeepOutput
    // reaches the file.
    char* const room = OutputRoom(kOutputChannel, text.size() + 8);
    std::copy(text.begin(), text.end(), room);
    KeepOutput(kOutputChannel, text.size());
    expected += text;
  }
  Put("end");
  CloseFile(kOutputChannel);
  EXPECT_EQ(testing::ReadFile(path), expected + "end");
}

TEST(OpenOutput, RefusesTheKeyAndEveryFileTheProcessHolds) {
  TempDir dir;
  // The key stays for the whole run, as it does in the program, so that no
  // later file takes its inode.
  static const TempDir keys;
  testing::WriteFile(keys / "key.tab", "numbers");
  // The file is registered by its identity, not by its name.
  KeepFromWriting(*os::IdentityOfPath(keys / "key.tab"));
  EXPECT_EQ(
      testing::FailureOfOpening([&] { OpenOutput(keys / "key.tab", kOutputChannel, kRecordEnd); }),
      Failure::kFileAlreadyOpen);
  // The old contents prove that the refusal comes before anything is truncated.
  EXPECT_EQ(testing::ReadFile(keys / "key.tab"), "numbers");

  testing::WriteFile(dir / "held.txt", "kept");
  const os::OpenResult held = os::OpenForReading(dir / "held.txt");
  ASSERT_TRUE(held.file.IsOpen());
  // This Linux path leads to the held file under another name, so comparing names would not find
  // the clash.
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(held.file.Descriptor());
  EXPECT_EQ(
      testing::FailureOfOpening([&] { OpenOutput(by_descriptor, kOutputChannel, kRecordEnd); }),
      Failure::kFileAlreadyOpen);
  EXPECT_EQ(
      testing::FailureOfOpening([&] { OpenOutput(dir / "held.txt", kOutputChannel, kRecordEnd); }),
      Failure::kFileAlreadyOpen);
  EXPECT_EQ(testing::ReadFile(dir / "held.txt"), "kept");
  // A file the process already holds is refused for reading as well.
  EXPECT_EQ(OpenInput(by_descriptor, kInputChannel), Failure::kFileAlreadyOpen);
  // A new name still opens, so the refusals above are about those files and not about the channel.
  EXPECT_EQ(
      testing::FailureOfOpening([&] { OpenOutput(dir / "free.txt", kOutputChannel, kRecordEnd); }),
      std::nullopt);
}

TEST(OutputRoom, BytesGoOutUnchanged) {
  TempDir dir;
  const std::string path = dir / "out";
  OpenOutput(path, kOutputChannel, kRecordEnd);
  const std::string big(200000, '\xff');
  // The reader gives NUL and 0x1A a meaning, but the writer passes both through. The length is
  // spelled out because of the NUL.
  Put(std::string_view("a\0\x1a", 3));
  Put("\r\n");
  // 200000 bytes in one request check that a large piece comes out whole and after the small ones.
  Put(big);
  CloseFile(kOutputChannel);
  EXPECT_EQ(testing::ReadFile(path), std::string("a\0\x1a\r\n", 5) + big);
}

}  // namespace
}  // namespace velmor
