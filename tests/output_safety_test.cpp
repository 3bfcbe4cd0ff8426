// velmor-decode -o: the output is never the input, and a replacing write
// touches nothing in its folder but what it made or found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "encoder/random.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// `count` copies of "ROSSI,P,6" encoded with the built-in tables.
std::string Encoded(std::size_t count) {
  RandomGenerator random(11);
  std::string encoded;
  for (std::size_t copy = 0; copy < count; ++copy) {
    AppendEncodedLine(encoded, "ROSSI,P,6", BuiltInTables(), random);
  }
  return encoded;
}

constexpr std::string_view kInputRefused = ": File already open: it is the encoded file being read";

TEST(OutputSafety, TheInputByAnyOfItsNamesIsRefusedBeforeAnythingIsRead) {
  TempDir dir;
  // Past a pipe's buffer, so that a write into the input would wait for ever.
  WriteFile(dir / "x.enc", Encoded(20000));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string decode = testing::DecodePath();
  struct Case {
    std::string script;
    std::string named;
  };
  const Case cases[] = {
      {"cat x.enc | " + decode + " -o /dev/stdin", "/dev/stdin"},
      {"cat x.enc | " + decode + " -o /proc/self/fd/0 -", "/proc/self/fd/0"},
      {decode + " -o /dev/fd/0 < fifo & cat x.enc > fifo; wait $!", "/dev/fd/0"},
      {decode + " -o fifo fifo & cat x.enc > fifo; wait $!", "fifo"},
  };
  for (const Case& c : cases) {
    const RunResult run =
        RunProgram("/usr/bin/timeout", {"10", "/bin/sh", "-c", c.script}, {}, dir.Path().string());
    EXPECT_EQ(run.status, 1) << c.script;
    EXPECT_EQ(run.err, "velmor-decode: " + c.named + std::string(kInputRefused) + "\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(testing::ReadFile(dir / "x.enc"), Encoded(20000));
}

TEST(OutputSafety, TheTerminalThatIsTheInputIsRefusedAsTheOutput) {
  TempDir dir;
  for (const std::string named : {"/dev/tty", "/proc/self/fd/0", "/dev/stdout"}) {
    testing::PtySession session({"-o", named}, dir.Path().string(), {"LANG=C.UTF-8"}, "",
                                testing::DecodePath());
    EXPECT_EQ(session.WaitForExit(), 1) << named;
    session.Drain(100);
    EXPECT_EQ(session.Screen(), "velmor-decode: " + named + std::string(kInputRefused) + "\r\n");
  }
}

}  // namespace
}  // namespace velmor
