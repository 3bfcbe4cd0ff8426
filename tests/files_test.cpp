/*
 * Checks how files are opened, read by line and written through numbered channels. OpenInput
 * returns a failure as a value, whereas fatal failures arrive as a thrown ProgramEnd, which the
 * tests catch. Channels outlive a single call, so a test that interrupts reading or writing must
 * close them before the next one uses the same channel. Real files in temporary directories supply
 * the bytes and show what was left on disk.
 */
#include <gtest/gtest.h>

#include "shell/fatal.h"
#include "shell/files.h"
#include "shell/os_files.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::TempDir;

// Every line of a file as the line reader gives it.
std::vector<std::string> LinesOf(std::string_view bytes) {
  TempDir dir;
  testing::WriteFile(dir / "in", bytes);
  EXPECT_FALSE(OpenInput(dir / "in", kInputChannel));
  std::vector<std::string> lines;
  std::string line;
  while (!AtEnd(kInputChannel)) {
    // If this throws, the CloseFile below is skipped and the caller has to close the channel.
    ReadLine(kInputChannel, line);
    lines.push_back(line);
  }
  CloseFile(kInputChannel);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(ReadLine, GivesTheSplitterLinesAcrossBufferRefills) {
  // Long enough for line ends to straddle the channel's buffer.
  std::string bytes;
  for (int line = 0; bytes.size() < 200000; ++line) {
    // Lengths run from 0 to 96 while lone LFs and a NUL with a lone CR are mixed among the CR LF
    // pairs. The final "tail" has no line end at all.
    bytes += std::string(static_cast<std::size_t>(line % 97), 'a') + (line % 5 == 0 ? "\n" : "");
    bytes += line % 7 == 0 ? std::string("\0\r", 2) : "\r\n";
  }
  bytes += "tail";
  EXPECT_EQ(LinesOf(bytes), SplitLines(bytes));
  // Byte 0x1A ends the input: nothing after it is read, and no empty line is added.
  EXPECT_EQ(LinesOf("a\r\n\x1a" + bytes), Lines{"a"});
}

TEST(ReadLine, LongerThanTheLimitIsFatal) {
  const std::string longest(kMaxLineLength, 'x');
  try {
    LinesOf(longest + "y\r\n");
    ADD_FAILURE() << "a line of 32768 characters was read";
  } catch (const ProgramEnd& caught) {
    EXPECT_EQ(caught.failure, Failure::kIllegalFunctionCall);
  }
  // The exception left LinesOf before its CloseFile, so the input channel would otherwise stay
  // open for later tests.
  CloseAllChannels();
}

TEST(CheckFileName, RefusesWhatCannotBeAName) {
  // An empty name has its own failure, distinct from that for a forbidden character.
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
  // A missing file in an existing directory differs from a missing directory. Further down, a
  // directory opened as a file is an access error, and 300 characters exceed the usual 255-byte
  // limit for one name on Linux.
  EXPECT_EQ(OpenInput(dir / "missing", kInputChannel), Failure::kFileNotFound);
  EXPECT_EQ(OpenInput(dir / "no/such/file", kInputChannel), Failure::kPathNotFound);
  EXPECT_EQ(OpenInput(dir.Path().string(), kInputChannel), Failure::kPathFileAccessError);
  EXPECT_EQ(OpenInput("", kInputChannel), Failure::kBadFileNameOrNumber);
  EXPECT_EQ(OpenInput(dir / std::string(300, 'x'), kInputChannel), Failure::kBadFileName);
}

// The failure that ending `open` throws, or nothing.
template <typename Open>
std::optional<Failure> FailureOf(Open open) {
  try {
    open();
  } catch (const ProgramEnd& caught) {
    // Closing on both paths frees the channel for the next attempt. Exceptions other than
    // ProgramEnd pass through.
    CloseAllChannels();
    return caught.failure;
  }
  CloseAllChannels();
  return std::nullopt;
}

TEST(OpenOutput, RefusesTheKeyAndEveryFileTheProcessHolds) {
  TempDir dir;
  // The key stays for the whole run, as it does in the program, so that no
  // later file takes its inode.
  static const TempDir keys;
  testing::WriteFile(keys / "key.tab", "numbers");
  KeepFromWriting(*os::IdentityOfPath(keys / "key.tab"));
  EXPECT_EQ(FailureOf([&] { OpenOutput(keys / "key.tab", kOutputChannel); }),
            Failure::kFileAlreadyOpen);
  // Unchanged contents show that the refusal came before the file could be truncated.
  EXPECT_EQ(testing::ReadFile(keys / "key.tab"), "numbers");

  testing::WriteFile(dir / "held.txt", "kept");
  const os::OpenResult held = os::OpenForReading(dir / "held.txt");
  ASSERT_TRUE(held.file.IsOpen());
  // On Linux this path leads to the same open file under another name, so comparing path strings
  // would miss it. The held descriptor must stay open until the checks are done.
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(held.file.Descriptor());
  EXPECT_EQ(FailureOf([&] { OpenOutput(by_descriptor, kOutputChannel); }),
            Failure::kFileAlreadyOpen);
  EXPECT_EQ(FailureOf([&] { OpenOutput(dir / "held.txt", kOutputChannel); }),
            Failure::kFileAlreadyOpen);
  EXPECT_EQ(testing::ReadFile(dir / "held.txt"), "kept");
  EXPECT_EQ(OpenInput(by_descriptor, kInputChannel), Failure::kFileAlreadyOpen);
  // A fresh name succeeds, so the refusals above come from the files and not from the channel.
  EXPECT_EQ(FailureOf([&] { OpenOutput(dir / "free.txt", kOutputChannel); }), std::nullopt);
}

TEST(WriteText, BytesGoOutUnchangedWithCrLf) {
  TempDir dir;
  const std::string path = dir / "out";
  OpenOutput(path, kOutputChannel);
  const std::string big(200000, '\xff');
  // The explicit length carries the NUL through, and 0x1A must be written like any other byte.
  WriteText(kOutputChannel, std::string_view("a\0\x1a", 3));
  WriteLineEnd(kOutputChannel);
  WriteText(kOutputChannel, big);
  // Closing comes before reading back, so that output still buffered reaches the file.
  CloseFile(kOutputChannel);
  EXPECT_EQ(testing::ReadFile(path), std::string("a\0\x1a\r\n", 5) + big);
}

}  // namespace
}  // namespace velmor
