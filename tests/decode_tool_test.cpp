// velmor and velmor-decode together: what one writes the other reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "encoder/code_tables.h"
#include "encoder/table_file.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// Encodes `sheet` with velmor /N and gives the encoded file.
std::string Encode(const TempDir& dir, std::string_view sheet, const std::string& tables = {}) {
  WriteFile(dir / "sheet", sheet);
  std::filesystem::remove(dir / "encoded");
  std::vector<std::string> environment;
  if (!tables.empty()) environment.push_back("VELMOR_TABLES=" + tables);
  const RunResult run = RunProgram(testing::VelmorPath(), {"/N"}, "sheet\nencoded\nn",
                                   dir.Path().string(), environment);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return ReadFile(dir / "encoded");
}

RunResult Decode(const TempDir& dir, const std::vector<std::string>& arguments,
                 std::string_view input = {}, const std::vector<std::string>& environment = {}) {
  return RunProgram(testing::DecodePath(), arguments, input, dir.Path().string(), environment);
}

// A text of random lines that the line reader gives back as they are: any
// byte but NUL, Ctrl-Z and CR, and no LF at a line's end.
std::string RandomLines(unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (const std::size_t length : {0u, 1u, 15u, 16u, 30u, 0u, 200u, 32767u, 3u}) {
    std::string line;
    while (line.size() < length) {
      const char byte = static_cast<char>(random() % 256);
      if (byte != '\0' && byte != '\x1a' && byte != '\r') line += byte;
    }
    if (!line.empty() && line.back() == '\n') line.back() = 'n';
    text += line + "\r\n";
  }
  return text;
}

TEST(RoundTrip, SheetsAndArbitraryTextWithTheBuiltInTables) {
  TempDir dir;
  for (const std::string& text : {std::string("ROSSI,P,6\r\n.MAS\r\n\r\n"), RandomLines(1),
                                  RandomLines(2), std::string("a\nb\r\nLF inside\n\nx\r\n")}) {
    Encode(dir, text);
    const RunResult decoded = Decode(dir, {"encoded"});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, text);
  }
}

TEST(RoundTrip, NulAndCtrlZAreWhatTheReaderDropsOrStopsAt) {
  TempDir dir;
  Encode(dir, std::string("a\0b\r\nc\x1a\r\nlost\r\n", 14));
  EXPECT_EQ(Decode(dir, {"encoded"}).out, "ab\r\nc\r\n");
}

TEST(RoundTrip, OwnKeyFromNewTables) {
  TempDir dir;
  ASSERT_EQ(Decode(dir, {"--new-tables", "league.tab"}).status, 0);
  struct stat info {};
  ASSERT_EQ(stat((dir / "league.tab").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = RandomLines(3);
  const std::string encoded = Encode(dir, text, "league.tab");

  const RunResult with_option =
      Decode(dir, {"--tables", "league.tab", "-o", "back.txt", "encoded"});
  EXPECT_EQ(with_option.status, 0) << with_option.err;
  EXPECT_EQ(ReadFile(dir / "back.txt"), text);
  const RunResult with_variable = Decode(dir, {"-"}, encoded, {"VELMOR_TABLES=league.tab"});
  EXPECT_EQ(with_variable.out, text);

  const RunResult built_in = Decode(dir, {"encoded"});
  EXPECT_NE(built_in.out, text) << "another key must not read the sheet";

  ASSERT_EQ(Decode(dir, {"--new-tables", "other.tab"}).status, 0);
  EXPECT_NE(ReadFile(dir / "other.tab"), ReadFile(dir / "league.tab"));
  EXPECT_NE(Decode(dir, {"--tables", "other.tab", "encoded"}).out, text);
}

TEST(RoundTrip, NewTablesNeverOverwrites) {
  TempDir dir;
  WriteFile(dir / "league.tab", "precious");
  const RunResult run = Decode(dir, {"--new-tables", "league.tab"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "velmor-decode: league.tab: already exists; a table file is never overwritten\n");
  EXPECT_EQ(ReadFile(dir / "league.tab"), "precious");
}

TEST(DecodeTool, BadEncodedInputLeavesNoOutput) {
  TempDir dir;
  struct Case {
    std::string_view encoded;
    std::string_view message;
  };
  // Every fault the decoder names is covered by its own tests; here one found
  // while reading and one found at the end show what the tool makes of them.
  const Case cases[] = {
      {"0001\r\n7001", "line 2, column 1: group 7001 names no table 1 to 5 and position 1 to 256"},
      {"0001\r\n1001\r\n", "line 2, column 1: encoded text after the last 0001 ends no line"},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "bad.enc", c.encoded);
    const RunResult run = Decode(dir, {"bad.enc", "-o", "out.txt"});
    EXPECT_EQ(run.status, 1) << c.encoded;
    EXPECT_EQ(run.err, "velmor-decode: bad.enc: " + std::string(c.message) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt")) << c.encoded;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
        << "no temporary file is left behind";
  }
  const RunResult missing = Decode(dir, {"missing.enc"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "velmor-decode: missing.enc: File not found\n");
}

TEST(DecodeTool, BadTableFilesAreRefusedByBothPrograms) {
  TempDir dir;
  const std::string valid = FormatTableFile(BuiltInTables());
  CodeTables twice = BuiltInTables();
  twice[2][0] = twice[2][1];
  struct Case {
    std::string text;
    std::string fault;
  };
  const Case cases[] = {
      {"1 2 3\n", "holds 3 numbers, not 1280"},
      {"7\n300\n", "line 2: \"300\" is not a number from 0 to 255"},
      {valid + "5\n", "holds more than 1280 numbers"},
      {FormatTableFile(twice), "table 3 holds " + std::to_string(twice[2][1]) + " twice"},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "key.tab", c.text);
    const RunResult velmor = RunProgram(testing::VelmorPath(), {}, "sheet\nout\nn",
                                        dir.Path().string(), {"VELMOR_TABLES=key.tab"});
    EXPECT_EQ(velmor.status, 1);
    EXPECT_EQ(velmor.out, "") << "refused before the banner";
    EXPECT_EQ(velmor.err, "velmor: VELMOR_TABLES=key.tab: " + c.fault + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    const RunResult decode = Decode(dir, {"--tables", "key.tab", "-o", "out"}, "0001");
    EXPECT_EQ(decode.status, 1);
    EXPECT_EQ(decode.err, "velmor-decode: key.tab: " + c.fault + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
  const RunResult unreadable =
      RunProgram(testing::VelmorPath(), {}, "", dir.Path().string(), {"VELMOR_TABLES=nowhere.tab"});
  EXPECT_EQ(unreadable.err, "velmor: VELMOR_TABLES=nowhere.tab: File not found\n");
  EXPECT_EQ(unreadable.status, 1);
}

TEST(DecodeTool, HelpVersionAndUsageErrors) {
  TempDir dir;
  const RunResult help = Decode(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: velmor-decode", 0), 0u);
  const RunResult version = Decode(dir, {"--version"});
  EXPECT_EQ(version.out, "velmor-decode 0.1\n");
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-x"}, {"-o"}, {"a", "b"}, {"--new-tables", "k", "-o", "x"}}) {
    const RunResult run = Decode(dir, words);
    EXPECT_EQ(run.status, 2) << words[0];
    EXPECT_NE(run.err.find("velmor-decode: "), std::string::npos);
  }
}

}  // namespace
}  // namespace velmor
