// Plain decoding under the wrong key fails as a fault does: nothing put in
// place of a file, the text to standard output and then status 1, unless
// the text is wanted anyway.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decoder/wrong_tables.h"
#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "encoder/random.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// Each test starts with three files: league.tab, a set of new tables; keyed.enc, the example team
// encoded with them; and back.txt, which a failed run must not touch. Decoding keyed.enc without
// `--tables` is therefore decoding under the wrong key.
class WrongKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Decode({"--new-tables", "league.tab"}).status, 0);
    // The three input lines answer the two file questions and decline another job. keyed.enc is a
    // relative name, so it lands in `dir_`.
    const RunResult encoded =
        RunProgram(testing::VelmorPath(), {}, testing::ExamplesFolder() + "team.txt\nkeyed.enc\nn",
                   dir_.Path().string(), {"VELMOR_TABLES=league.tab"});
    ASSERT_EQ(encoded.err, "");
    WriteFile(dir_ / "back.txt", "the organiser's own notes\r\n");
  }
  RunResult Decode(const std::vector<std::string>& arguments) {
    return RunProgram(testing::DecodePath(), arguments, {}, dir_.Path().string());
  }
  std::string Message() const {
    return "velmor-decode: keyed.enc: " + std::string(kWrongTablesWords) + "\n";
  }
  TempDir dir_;
};

TEST_F(WrongKey, AnExistingOutputIsLeftAsItWas) {
  const RunResult run = Decode({"-o", "back.txt", "keyed.enc"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Message());
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(dir_ / "back.txt"), "the organiser's own notes\r\n");
  // The same failure with a name not yet in use must not create the file.
  const RunResult fresh = Decode({"-o", "new.txt", "keyed.enc"});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new.txt"));
  // Nothing is left beside it either.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    ++entries;
  }
  // RunProgram keeps its stream files in a TempDir of its own, so they do not count here.
  EXPECT_EQ(entries, 3u);  // league.tab, keyed.enc, back.txt
  // With the right key all is well.
  const RunResult right = Decode({"--tables", "league.tab", "-o", "back.txt", "keyed.enc"});
  EXPECT_EQ(right.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "back.txt"), ReadFile(testing::ExamplesFolder() + "team.txt"));
}

TEST_F(WrongKey, StandardOutputGetsTheTextAndThenTheFailure) {
  const RunResult run = Decode({"keyed.enc"});
  // The expected text is worked out separately with the built-in tables, the ones used when no
  // others are named.
  std::string noise;
  for (const std::string& line : testing::DecodeWithBuiltInTables(ReadFile(dir_ / "keyed.enc"))) {
    noise += line + "\r\n";
  }
  EXPECT_EQ(run.out, noise);
  EXPECT_EQ(run.err, Message());
  EXPECT_EQ(run.status, 1);
}

TEST_F(WrongKey, AnywayWritesTheTextAndWarns) {
  const RunResult run = Decode({"--anyway", "-o", "back.txt", "keyed.enc"});
  EXPECT_EQ(run.status, 0);
  // `--anyway` changes the status and lets the file be replaced, but the message stays the same.
  EXPECT_EQ(run.err, Message());
  const RunResult plain = Decode({"--anyway", "keyed.enc"});
  EXPECT_EQ(ReadFile(dir_ / "back.txt"), plain.out);
  EXPECT_EQ(plain.status, 0);
  // `--check` cannot be combined with `--anyway`; the pair is refused with status 2, distinct from
  // the 1 of a wrong key.
  EXPECT_EQ(Decode({"--anyway", "--check", "keyed.enc"}).status, 2);
  const RunResult help = Decode({"--help"});
  EXPECT_NE(help.out.find("  --anyway "), std::string::npos);
  EXPECT_NE(ReadFile(VELMOR_SOURCE_DIR "/man/velmor-decode.1").find(".B \\-\\-anyway\n"),
            std::string::npos);
}

}  // namespace
}  // namespace velmor
