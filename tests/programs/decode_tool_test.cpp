// velmor and velmor-decode together: what one writes the other reads back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "encoder/table_file.h"
#include "platform/os_process.h"
#include "tests/programs/encoded_files.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

using testing::Decode;
using testing::Encode;

// A text of random lines that the line reader gives back as they are: any
// byte but NUL, Ctrl-Z and CR, and no LF at a line's end.
std::string RandomLines(unsigned seed) {
  // The standard fixes the sequence of mt19937 for a given seed, so a failing text comes back the
  // same on the next run.
  std::mt19937 random(seed);
  std::string text;
  // The lengths take in empty lines, the neighbours 15 and 16, and 32767, the longest line that
  // the decoder accepts.
  for (const std::size_t length : {0u, 1u, 15u, 16u, 30u, 0u, 200u, 32767u, 3u}) {
    std::string line;
    // A refused byte adds nothing, so the loop goes on until the line has exactly its length.
    while (line.size() < length) {
      const char byte = static_cast<char>(random() % 256);
      if (byte != '\0' && byte != '\x1a' && byte != '\r') line += byte;
    }
    // Replacing the LF, not dropping it, keeps the length as asked, which matters for the line of
    // 32767.
    if (!line.empty() && line.back() == '\n') line.back() = 'n';
    text += line + "\r\n";
  }
  return text;
}

TEST(RoundTrip, SheetsAndArbitraryTextWithTheBuiltInTables) {
  TempDir dir;
  // The last text has LFs without a CR: they belong to the line they stand in and must come back
  // as they were, so "a\nb" is one line.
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
  // The length is given because a string built from the bare literal would end at the NUL, after
  // "a".
  Encode(dir, std::string("a\0b\r\nc\x1a\r\nlost\r\n", 14));
  // The NUL vanishes from "a\0b", which leaves "ab". Ctrl-Z ends the text after "c", so "lost" is
  // never encoded, yet the line it cuts short still ends in CR LF.
  EXPECT_EQ(Decode(dir, {"encoded"}).out, "ab\r\nc\r\n");
}

TEST(RoundTrip, AccentedNamesOnTheCommandLine) {
  TempDir dir;
  const std::string sheet = "ROSSI,P,6\r\n";
  const std::string encoded = Encode(dir, sheet);
  // "caffè": the names reach the program as the user typed them.
  WriteFile(dir / "caff\xC3\xA8.enc", encoded);
  const RunResult run = Decode(dir, {"-o", "squadra \xC3\xA8.txt", "caff\xC3\xA8.enc"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "squadra \xC3\xA8.txt"), sheet);
}

TEST(RoundTrip, AccentedTableFileNamedByTheEnvironment) {
  TempDir dir;
  // A key of its own: each table stands where the next built-in one does.
  const CodeTables built_in = BuiltInTables();
  CodeTables key{};
  // Tables move one place and the last wraps round: key[0] is built_in[1] and key[4] is
  // built_in[0]. No single table changes inside, so none holds a number twice and the file is
  // accepted as a key.
  for (std::size_t table = 0; table < key.size(); ++table) {
    key[table] = built_in[(table + 1) % built_in.size()];
  }
  WriteFile(dir / "caff\xC3\xA8.tab", FormatTableFile(key));
  const std::string sheet = "ROSSI,P,6\r\nBIANCHI,L,5\r\n";
  const std::string encoded = Encode(dir, sheet, "caff\xC3\xA8.tab");
  // The text comes on standard input, so the accented name reaches the decoder through the
  // environment alone.
  const RunResult keyed = Decode(dir, {"-"}, encoded, {"VELMOR_TABLES=caff\xC3\xA8.tab"});
  EXPECT_EQ(keyed.status, 0) << keyed.err;
  EXPECT_EQ(keyed.out, sheet);
  EXPECT_NE(Decode(dir, {"-"}, encoded).out, sheet) << "the key in the file was used";
}

TEST(RoundTrip, OwnKeyFromNewTables) {
  TempDir dir;
  ASSERT_EQ(Decode(dir, {"--new-tables", "league.tab"}).status, 0);
  struct stat info {};
  ASSERT_EQ(stat((dir / "league.tab").c_str(), &info), 0);
  // A new key can be read and written by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = RandomLines(3);
  const std::string encoded = Encode(dir, text, "league.tab");

  // The same key is given once by the option and once by the variable, and both must give the text
  // back; this run also writes to a file, the other to standard output.
  const RunResult with_option =
      Decode(dir, {"--tables", "league.tab", "-o", "back.txt", "encoded"});
  EXPECT_EQ(with_option.status, 0) << with_option.err;
  EXPECT_EQ(ReadFile(dir / "back.txt"), text);
  const RunResult with_variable = Decode(dir, {"-"}, encoded, {"VELMOR_TABLES=league.tab"});
  EXPECT_EQ(with_variable.out, text);

  const RunResult built_in = Decode(dir, {"encoded"});
  EXPECT_NE(built_in.out, text) << "another key must not read the sheet";

  // A second run must draw a different key, and that one must not read what the first has written.
  ASSERT_EQ(Decode(dir, {"--new-tables", "other.tab"}).status, 0);
  EXPECT_NE(ReadFile(dir / "other.tab"), ReadFile(dir / "league.tab"));
  EXPECT_NE(Decode(dir, {"--tables", "other.tab", "encoded"}).out, text);
}

TEST(RoundTrip, QuotedTablePathIsTheFileBetweenTheQuotes) {
  TempDir dir;
  ASSERT_EQ(Decode(dir, {"--new-tables", "league.tab"}).status, 0);
  const std::string text = "ROSSI,P,6\r\n";
  // Here the quotes are part of the value itself. Decoding with the unquoted --tables name then
  // proves that the encoder used league.tab and not the built-in tables.
  const std::string encoded = Encode(dir, text, "\"league.tab\"");
  EXPECT_EQ(Decode(dir, {"--tables", "league.tab", "encoded"}).out, text);
  EXPECT_EQ(Decode(dir, {"encoded"}, {}, {"VELMOR_TABLES=\"league.tab\""}).out, text);
  // Only a pair of quotes around the whole value goes.
  for (const std::string value : {"\"league.tab", "league.tab\""}) {
    // A single quote stays in the name, so no such file is found; the run must fail rather than
    // fall back on the built-in tables.
    const RunResult run = Decode(dir, {"encoded"}, {}, {"VELMOR_TABLES=" + value});
    EXPECT_EQ(run.status, 1) << value;
    EXPECT_EQ(run.out, "") << value;
  }
}

TEST(RoundTrip, NewTablesNeverOverwrites) {
  TempDir dir;
  // The content is no table at all, so the refusal has to rest on the name being taken and not on
  // what the file holds.
  WriteFile(dir / "league.tab", "precious");
  const RunResult run = Decode(dir, {"--new-tables", "league.tab"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "velmor-decode: league.tab: already exists; a table file is never overwritten\n");
  EXPECT_EQ(ReadFile(dir / "league.tab"), "precious");
}

TEST(DecodeTool, OutputReplacesAnExistingFileWhole) {
  TempDir dir;
  const std::string sheet = "ROSSI,P,6\r\n.MAS\r\n";
  Encode(dir, sheet);
  // The old file is far longer than the 17 bytes of the sheet: writing over its start would leave
  // 4983 old bytes behind, which the comparison below would show.
  WriteFile(dir / "back.txt", std::string(5000, 'o'));
  const RunResult run = Decode(dir, {"encoded", "-o", "back.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "back.txt"), sheet);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3)
      << "only the sheet, its encoded file and the output: no temporary file";
}

// One group more than the longest line a valid file can hold, and no 0001.
const std::string kEndlessLine = [] {
  std::string groups;
  // Each group of four digits stands for one character, so the last one, number 32768, starts at
  // column 32767 * 4 + 1 = 131069, the column named in the error expected below.
  for (int group = 0; group < 32768; ++group) groups += "1066";
  return groups;
}();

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
      {kEndlessLine, "line 1, column 131069: a source line longer than 32767 characters"},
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
  // Without -o the decoded text would go to standard output; a missing input is status 1, not the
  // 2 of a usage error.
  const RunResult missing = Decode(dir, {"missing.enc"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "velmor-decode: missing.enc: File not found\n");
}

TEST(DecodeTool, BadTableFilesAreRefusedByBothPrograms) {
  TempDir dir;
  const std::string valid = FormatTableFile(BuiltInTables());
  CodeTables twice = BuiltInTables();
  // Index 2 is the table that the message calls 3. The file still holds 1280 numbers in range, so
  // only the check for repeated numbers can refuse it.
  twice[2][0] = twice[2][1];
  struct Case {
    std::string text;
    std::string fault;
  };
  // The faults are too few numbers, one out of range, one too many (1281), and one repeated; both
  // programs must word each alike, after their own prefix.
  const Case cases[] = {
      {"1 2 3\n", "holds 3 numbers, not 1280"},
      {"7\n300\n", "line 2: \"300\" is not a number from 0 to 255"},
      {valid + "5\n", "holds more than 1280 numbers"},
      {FormatTableFile(twice), "table 3 holds " + std::to_string(twice[2][1]) + " twice"},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "key.tab", c.text);
    // Answers wait on standard input, so a velmor that got as far as its questions would go on and
    // show text on standard output.
    const RunResult velmor = RunProgram(testing::VelmorPath(), {}, "sheet\nout\nn",
                                        dir.Path().string(), {"VELMOR_TABLES=key.tab"});
    EXPECT_EQ(velmor.status, 1);
    EXPECT_EQ(velmor.out, "") << "refused before the banner";
    EXPECT_EQ(velmor.err, "velmor: VELMOR_TABLES=key.tab: " + c.fault + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    // "0001" is valid input by itself, an empty line, so the key alone can be the reason for the
    // refusal.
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
  // A search backwards from position 0 can match only there, so this asks whether the help starts
  // with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: velmor-decode", 0), 0u);
  EXPECT_TRUE(help.out.ends_with(testing::TestingWindowsBuild()
                                     ? "\nThe manual: velmor-decode.txt, beside velmor-decode.exe\n"
                                     : "\nThe manual: man velmor-decode\n"))
      << help.out;
  // Every status the program ends with is named.
  for (const std::string_view status : {"0 when", "1 when", "2 when", "3 with --check"}) {
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  }
  // The long options are read without regard to case.
  for (const std::string_view word : {"--HELP", "--Help"}) {
    EXPECT_EQ(Decode(dir, {std::string(word)}).out, help.out) << word;
  }
  EXPECT_EQ(Decode(dir, {"--VERSION"}).out, "velmor-decode 0.1\n");
  const RunResult version = Decode(dir, {"--version"});
  EXPECT_EQ(version.out, "velmor-decode 0.1\n");
  // An unknown option, an option without its name, two inputs without --check, and --new-tables
  // together with -o. The first list spells out its type so that the type of the whole can be
  // deduced.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-x"}, {"-o"}, {"a", "b"}, {"--new-tables", "k", "-o", "x"}}) {
    const RunResult run = Decode(dir, words);
    EXPECT_EQ(run.status, 2) << words[0];
    EXPECT_NE(run.err.find("velmor-decode: "), std::string::npos);
  }
}

TEST(DecodeTool, LongTableFileWordIsNotShown) {
  TempDir dir;
  // Semicolons do not part numbers, so this is one word of 12 characters. A word that long may be
  // a piece of a key, so the message gives only its length, whereas the short "300" in the test
  // above is quoted.
  WriteFile(dir / "key.tab", "12;200;31;45\n");
  const RunResult decode = Decode(dir, {"--tables", "key.tab"}, "0001");
  EXPECT_EQ(decode.err,
            "velmor-decode: key.tab: line 1: a word of 12 characters is not a number from 0 to "
            "255\n");
  // The escape character in the variable's value is shown as "?", as velmor-decode does with names
  // from its command line.
  const RunResult velmor =
      RunProgram(testing::VelmorPath(), {}, "", dir.Path().string(), {"VELMOR_TABLES=key\x1b.tab"});
  EXPECT_EQ(velmor.err, "velmor: VELMOR_TABLES=key?.tab: File not found\n");
}

}  // namespace
}  // namespace velmor
