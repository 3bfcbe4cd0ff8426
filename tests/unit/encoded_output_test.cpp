#include "velmor/encoded_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "encoder/random.h"
#include "io/files.h"
#include "tests/support.h"
#include "text/format.h"
#include "text/line_splitter.h"

namespace velmor {
namespace {

TEST(EncodeLinesInBuffer, LinesTakenTogetherAcrossReadBuffersAreWrittenAsLineByLine) {
  // Several read buffers of lines of every length, a few longer than the
  // encoder takes in one run, empty ones, and line ends of each kind, shifted
  // so that each meets the end of a read and of an output buffer somewhere.
  std::string body;
  for (std::size_t line = 0; body.size() < (3u << 18); ++line) {
    const std::size_t length = line % 97 == 0 ? 4000 + line % 1500 : line * 7 % 43;
    for (std::size_t at = 0; at < length; ++at) body += static_cast<char>('!' + (line + at) % 90);
    body += line % 13 == 0 ? "\r" : "\r\n";
  }
  ASSERT_EQ(LoadCodeTables(), std::nullopt);
  for (const std::size_t shift : {0u, 1u, 4093u}) {
    const std::string sheet = std::string(shift, 'x') + body;
    testing::TempDir dir;
    testing::WriteFile(dir / "in", sheet);
    ASSERT_FALSE(OpenInput(dir / "in", kInputChannel));
    OpenOutput(dir / "out", kOutputChannel, kRecordEnd);
    SeedRandom(2024);
    // As the job loop reads: a line, then the run that follows it in place,
    // together as far as the output buffer takes it and one by one after.
    std::array<std::string_view, 256> run;
    while (const std::optional<std::string_view> line = NextLine(kInputChannel)) {
      EncodeLine(*line);
      for (std::size_t taken; (taken = TakeLinesInPlace(kInputChannel, run)) > 0;) {
        const std::span<const std::string_view> lines(run.data(), taken);
        for (const std::string_view rest : lines.subspan(EncodeLinesInBuffer(lines).lines)) {
          EncodeLine(rest);
        }
      }
    }
    CloseFile(kInputChannel);
    CloseFile(kOutputChannel);
    RandomGenerator random(2024);
    std::string expected;
    const std::optional<std::vector<std::string>> lines = SplitLines(sheet);
    ASSERT_TRUE(lines);
    for (const std::string& line : *lines) {
      AppendEncodedLine(expected, line, BuiltInTables(), random, ScanPath::kPortable);
    }
    EXPECT_TRUE(testing::ReadFile(dir / "out") == expected) << "shifted by " << shift;
  }
}

}  // namespace
}  // namespace velmor
