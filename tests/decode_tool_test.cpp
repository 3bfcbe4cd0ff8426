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
  // The sheet and the encoded file have fixed names, so each call replaces those of the call
  // before, and a test may pass "encoded" to Decode afterwards.
  WriteFile(dir / "sheet", sheet);
  // Without this, a run that wrote nothing would hand back the encoded file of an earlier call.
  std::filesystem::remove(dir / "encoded");
  std::vector<std::string> environment;
  // With no table file named, the variable is not added and velmor encodes with its built-in
  // tables.
  if (!tables.empty()) environment.push_back("VELMOR_TABLES=" + tables);
  // The three input lines answer the prompts for the input file and the output file and then
  // decline another job, so the program ends by itself.
  const RunResult run = RunProgram(testing::VelmorPath(), {"/N"}, "sheet\nencoded\nn",
                                   dir.Path().string(), environment);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return ReadFile(dir / "encoded");
}

RunResult Decode(const TempDir& dir, const std::vector<std::string>& arguments,
                 std::string_view input = {}, const std::vector<std::string>& environment = {}) {
  // `input` becomes standard input, which the decoder reads when its file argument is "-" or when
  // no file is named.
  return RunProgram(testing::DecodePath(), arguments, input, dir.Path().string(), environment);
}

// A text of random lines that the line reader gives back as they are: any
// byte but NUL, Ctrl-Z and CR, and no LF at a line's end.
std::string RandomLines(unsigned seed) {
  // A fixed seed gives the same text on each run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::string text;
  // The lengths include empty lines, short ones around 16 and 32767, the longest source line the
  // decoder accepts.
  for (const std::size_t length : {0u, 1u, 15u, 16u, 30u, 0u, 200u, 32767u, 3u}) {
    std::string line;
    while (line.size() < length) {
      const char byte = static_cast<char>(random() % 256);
      // A byte that is left out does not count towards the length, so the loop goes on until the
      // line has exactly `length` bytes.
      if (byte != '\0' && byte != '\x1a' && byte != '\r') line += byte;
    }
    if (!line.empty() && line.back() == '\n') line.back() = 'n';
    text += line + "\r\n";
  }
  return text;
}

TEST(RoundTrip, SheetsAndArbitraryTextWithTheBuiltInTables) {
  TempDir dir;
  // In the last text a lone LF belongs to the line and only CR LF ends one: "a\nb" is a single
  // source line and must come back with its LF.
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
  // The length is passed because the NUL would otherwise end the literal. The NUL is dropped,
  // giving "ab"; Ctrl-Z ends the input after "c", which still gets its line end, and "lost" is
  // never encoded.
  Encode(dir, std::string("a\0b\r\nc\x1a\r\nlost\r\n", 14));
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
  // Moving each table one place on, with the last taking the first, keeps every table valid by
  // itself while the key as a whole differs from the built-in one.
  for (std::size_t table = 0; table < key.size(); ++table) {
    key[table] = built_in[(table + 1) % built_in.size()];
  }
  WriteFile(dir / "caff\xC3\xA8.tab", FormatTableFile(key));
  const std::string sheet = "ROSSI,P,6\r\nBIANCHI,L,5\r\n";
  const std::string encoded = Encode(dir, sheet, "caff\xC3\xA8.tab");
  const RunResult keyed = Decode(dir, {"-"}, encoded, {"VELMOR_TABLES=caff\xC3\xA8.tab"});
  EXPECT_EQ(keyed.status, 0) << keyed.err;
  EXPECT_EQ(keyed.out, sheet);
  // Reading with the built-in tables must give other text; if it gave the sheet, velmor would have
  // ignored the variable and the check above would prove nothing about the key.
  EXPECT_NE(Decode(dir, {"-"}, encoded).out, sheet) << "the key in the file was used";
}

TEST(RoundTrip, OwnKeyFromNewTables) {
  TempDir dir;
  ASSERT_EQ(Decode(dir, {"--new-tables", "league.tab"}).status, 0);
  struct stat info {};
  ASSERT_EQ(stat((dir / "league.tab").c_str(), &info), 0);
  // A new key must be readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = RandomLines(3);
  const std::string encoded = Encode(dir, text, "league.tab");

  // The key can reach the decoder through the option or through the environment, and both ways
  // must give the same text; the second also reads the encoded text from standard input.
  const RunResult with_option =
      Decode(dir, {"--tables", "league.tab", "-o", "back.txt", "encoded"});
  EXPECT_EQ(with_option.status, 0) << with_option.err;
  EXPECT_EQ(ReadFile(dir / "back.txt"), text);
  const RunResult with_variable = Decode(dir, {"-"}, encoded, {"VELMOR_TABLES=league.tab"});
  EXPECT_EQ(with_variable.out, text);

  const RunResult built_in = Decode(dir, {"encoded"});
  EXPECT_NE(built_in.out, text) << "another key must not read the sheet";

  // Two keys made one after the other must differ, and the second must not read what the first
  // encoded.
  ASSERT_EQ(Decode(dir, {"--new-tables", "other.tab"}).status, 0);
  EXPECT_NE(ReadFile(dir / "other.tab"), ReadFile(dir / "league.tab"));
  EXPECT_NE(Decode(dir, {"--tables", "other.tab", "encoded"}).out, text);
}

TEST(RoundTrip, QuotedTablePathIsTheFileBetweenTheQuotes) {
  TempDir dir;
  ASSERT_EQ(Decode(dir, {"--new-tables", "league.tab"}).status, 0);
  const std::string text = "ROSSI,P,6\r\n";
  // The quotes are part of the variable's value, as when a user types them around a path in a
  // setting; both programs must strip them.
  const std::string encoded = Encode(dir, text, "\"league.tab\"");
  EXPECT_EQ(Decode(dir, {"--tables", "league.tab", "encoded"}).out, text);
  EXPECT_EQ(Decode(dir, {"encoded"}, {}, {"VELMOR_TABLES=\"league.tab\""}).out, text);
  // Only a pair of quotes around the whole value goes.
  for (const std::string value : {"\"league.tab", "league.tab\""}) {
    const RunResult run = Decode(dir, {"encoded"}, {}, {"VELMOR_TABLES=" + value});
    // A lone quote stays part of the name, so no such file is found and the run ends with 1 before
    // it writes any text.
    EXPECT_EQ(run.status, 1) << value;
    EXPECT_EQ(run.out, "") << value;
  }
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

TEST(DecodeTool, OutputReplacesAnExistingFileWhole) {
  TempDir dir;
  const std::string sheet = "ROSSI,P,6\r\n.MAS\r\n";
  Encode(dir, sheet);
  // The old file is far longer than the decoded text, so a write over its start without cutting
  // the rest would leave "o" bytes behind.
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
  // Each 1066 is a valid group, so only the count is wrong. The group that is one too many starts
  // after 32767 groups of four digits, at column 32767 * 4 + 1 = 131069, the column named in the
  // expected message.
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
  // 0001 ends a source line. In the second case 1001 is a valid group that no 0001 follows, which
  // is known only at the end of the input, yet the message points to where the unfinished text
  // begins.
  for (const Case& c : cases) {
    WriteFile(dir / "bad.enc", c.encoded);
    const RunResult run = Decode(dir, {"bad.enc", "-o", "out.txt"});
    EXPECT_EQ(run.status, 1) << c.encoded;
    EXPECT_EQ(run.err, "velmor-decode: bad.enc: " + std::string(c.message) + "\n");
    // The run must not leave even an empty output file, and the folder must hold nothing but the
    // bad input.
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
  // One number now stands twice in the table at index 2, which the message calls table 3 because
  // it counts from one.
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
    // The answers name a sheet and an output, so a velmor that went on despite the bad key would
    // show its banner and prompts, and the checks below would see them.
    const RunResult velmor = RunProgram(testing::VelmorPath(), {}, "sheet\nout\nn",
                                        dir.Path().string(), {"VELMOR_TABLES=key.tab"});
    EXPECT_EQ(velmor.status, 1);
    EXPECT_EQ(velmor.out, "") << "refused before the banner";
    EXPECT_EQ(velmor.err, "velmor: VELMOR_TABLES=key.tab: " + c.fault + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    // The same fault text must come from both programs; only the start differs, as velmor names
    // the variable and the decoder the file. 0001 on standard input is valid encoded text, so the
    // key alone is at fault.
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
  // A reverse search limited to position 0 finds the word only at the very start, so this asks
  // whether the help begins with it.
  EXPECT_EQ(help.out.rfind("Usage: velmor-decode", 0), 0u);
  EXPECT_TRUE(help.out.ends_with(testing::TestingWindowsBuild()
                                     ? "\nThe manual: velmor-decode.txt, beside velmor-decode.exe\n"
                                     : "\nThe manual: man velmor-decode\n"))
      << help.out;
  // Every status the program ends with is named.
  for (const std::string_view status : {"0 when", "1 when", "2 when", "3 with --check"}) {
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  }
  // Option words are matched without regard to case.
  for (const std::string_view word : {"--HELP", "--Help"}) {
    EXPECT_EQ(Decode(dir, {std::string(word)}).out, help.out) << word;
  }
  EXPECT_EQ(Decode(dir, {"--VERSION"}).out, "velmor-decode 0.1\n");
  const RunResult version = Decode(dir, {"--version"});
  EXPECT_EQ(version.out, "velmor-decode 0.1\n");
  // An unknown option, an option without its value, two input files and --new-tables together with
  // -o are all usage errors, which end with 2 and not with the 1 of a job that failed.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-x"}, {"-o"}, {"a", "b"}, {"--new-tables", "k", "-o", "x"}}) {
    const RunResult run = Decode(dir, words);
    EXPECT_EQ(run.status, 2) << words[0];
    EXPECT_NE(run.err.find("velmor-decode: "), std::string::npos);
  }
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// `count` copies of the line "ROSSI,P,6" encoded with the built-in tables.
std::string EncodedCopies(std::size_t count) {
  // The fixed seed makes the encoded text the same in each run, and one generator serves all the
  // copies, so its state carries on from line to line.
  RandomGenerator random(7);
  std::string encoded;
  for (std::size_t copy = 0; copy < count; ++copy) {
    AppendEncodedLine(encoded, "ROSSI,P,6", BuiltInTables(), random);
  }
  return encoded;
}

unsigned ModeOf(const std::string& path) {
  // lstat does not follow a link, so a caller can tell a symbolic link from the file it leads to.
  // A missing name gives 0, which no file type test matches.
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0u;
}

// The names of the decoder's temporary files in `dir`.
std::vector<std::string> TemporaryFiles(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    // Only names in the folder are seen here; a temporary file that has no name would not be
    // listed, and ReplacementOf finds that one through /proc instead.
    if (name.starts_with(".velmor-")) names.push_back(name);
  }
  return names;
}

TEST(DecodeTool, OutputThatIsTheKeyOrTheInputIsRefused) {
  TempDir dir;
  ASSERT_EQ(Decode(dir, {"--new-tables", "league.tab"}).status, 0);
  const std::string key = ReadFile(dir / "league.tab");
  const std::string encoded = Encode(dir, "ROSSI,P,6\r\n", "league.tab");
  // A hard link and a symbolic link give the key and the input second names, so the refusal must
  // rest on which file it is and not on how its name is spelled.
  std::filesystem::create_hard_link(dir / "league.tab", dir / "same.tab");
  std::filesystem::create_symlink("encoded", dir / "link.enc");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string error;
  };
  const std::string key_refused =
      ": File already open: it is the table file in use, and a key is never overwritten\n";
  const std::string input_refused = ": File already open: it is the encoded file being read\n";
  const Case cases[] = {
      {{"--tables", "league.tab", "-o", "league.tab", "encoded"}, {}, "league.tab" + key_refused},
      {{"--tables", "league.tab", "-o", "same.tab", "encoded"}, {}, "same.tab" + key_refused},
      {{"-o", "league.tab", "encoded"}, {"VELMOR_TABLES=league.tab"}, "league.tab" + key_refused},
      {{"--tables", "league.tab", "-o", "encoded", "encoded"}, {}, "encoded" + input_refused},
      {{"--tables", "league.tab", "-o", "link.enc", "encoded"}, {}, "link.enc" + input_refused},
  };
  // All cases share the same key and encoded file, so both are compared after each run to show
  // which case changed them. Neither the key's mode nor the folder may change either.
  for (const Case& c : cases) {
    const RunResult run = Decode(dir, c.arguments, {}, c.environment);
    EXPECT_EQ(run.status, 1) << c.error;
    EXPECT_EQ(run.err, "velmor-decode: " + c.error);
    EXPECT_EQ(ReadFile(dir / "league.tab"), key);
    EXPECT_EQ(ModeOf(dir / "league.tab") & 0777, 0600u);
    EXPECT_EQ(ReadFile(dir / "encoded"), encoded);
    EXPECT_TRUE(TemporaryFiles(dir).empty());
  }
  // Standard output appended to the input or to the key.
  for (const auto& [target, error] :
       {std::pair{"encoded", "standard output" + input_refused},
        std::pair{
            "league.tab",
            std::string("league.tab: File already open: a standard stream of the program leads to "
                        "it\n")}}) {
    // The shell opens the target before the decoder starts, so the program gets no output name and
    // must recognise the file behind its standard output. ">>" is needed since ">" would empty the
    // file before the decoder could refuse.
    const RunResult run = RunProgram(
        "/bin/sh",
        {"-c", testing::DecodePath() + " --tables league.tab encoded >> " + std::string(target)},
        {}, dir.Path().string());
    EXPECT_EQ(run.status, 1) << target;
    EXPECT_EQ(run.err, "velmor-decode: " + error);
    EXPECT_EQ(ReadFile(dir / "league.tab"), key);
    EXPECT_EQ(ReadFile(dir / "encoded"), encoded);
  }
}

TEST(DecodeTool, DevicesAndFifosAreWrittenStraightAndLinksFollowed) {
  TempDir dir;
  WriteFile(dir / "x.enc", EncodedCopies(2));
  const std::string text = "ROSSI,P,6\r\nROSSI,P,6\r\n";

  // As root a fault here would replace the system's /dev/null, so only
  // another user tries it; the FIFOs below take the same way as a device.
  if (geteuid() != 0) {
    const RunResult to_null = Decode(dir, {"-o", "/dev/null", "x.enc"});
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null"))) << "the device node stays";
  }

  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A non-blocking open for reading succeeds although nobody writes yet, and with this reader in
  // place the decoder's own open for writing need not wait.
  const int reader = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const RunResult to_fifo = Decode(dir, {"-o", "pipe", "x.enc"});
  EXPECT_EQ(to_fifo.status, 0) << to_fifo.err;
  std::string received(100, '\0');
  // The decoder has ended by now, but its 22 bytes still lie in the pipe because the reader stayed
  // open.
  const ssize_t count = read(reader, received.data(), received.size());
  close(reader);
  // A failed read gives -1, which as an unsigned size would take the whole buffer, so it is raised
  // to 0 first.
  EXPECT_EQ(received.substr(0, static_cast<std::size_t>(std::max<ssize_t>(count, 0))), text);
  EXPECT_TRUE(S_ISFIFO(ModeOf(dir / "pipe")));

  // What /dev/stdout is, made here so that a fault replaces only this link.
  std::filesystem::create_symlink("/proc/self/fd/1", dir / "stdout");
  // Piping into cat makes standard output a pipe, so the link leads to something that can only be
  // written straight and never replaced by a new file.
  const RunResult to_piped_stdout = RunProgram(
      "/bin/sh", {"-c", testing::DecodePath() + " -o stdout x.enc | cat"}, {}, dir.Path().string());
  EXPECT_EQ(to_piped_stdout.out, text) << to_piped_stdout.err;
  EXPECT_TRUE(S_ISLNK(ModeOf(dir / "stdout")));

  WriteFile(dir / "real.txt", "old");
  std::filesystem::create_symlink("real.txt", dir / "link.txt");
  // The decoded text must land in real.txt while link.txt still leads there; renaming a new file
  // over the link would pass the content check through the link but lose the link itself.
  const RunResult through_link = Decode(dir, {"-o", "link.txt", "x.enc"});
  EXPECT_EQ(through_link.status, 0) << through_link.err;
  EXPECT_TRUE(S_ISLNK(ModeOf(dir / "link.txt"))) << "the link stays a link";
  EXPECT_EQ(ReadFile(dir / "real.txt"), text);

  // A link that leads nowhere is refused, and the file it names must not come into being.
  std::filesystem::create_symlink("nowhere.txt", dir / "dangling.txt");
  const RunResult dangling = Decode(dir, {"-o", "dangling.txt", "x.enc"});
  EXPECT_EQ(dangling.status, 1);
  EXPECT_EQ(dangling.err,
            "velmor-decode: dangling.txt: is a symbolic link that leads to no file; name the "
            "file itself\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.txt"));
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

TEST(DecodeTool, FinalModeIsTheOldFilesOrTheUmasks) {
  TempDir dir;
  WriteFile(dir / "x.enc", EncodedCopies(1));
  WriteFile(dir / "kept.txt", "old");
  // 0640 differs from the 0600 of the temporary file and from what a common umask gives, so the
  // mode can only have been taken over from the old file.
  ASSERT_EQ(chmod((dir / "kept.txt").c_str(), 0640), 0);
  ASSERT_EQ(Decode(dir, {"-o", "kept.txt", "x.enc"}).status, 0);
  EXPECT_EQ(ModeOf(dir / "kept.txt") & 07777, 0640u);
  ASSERT_EQ(Decode(dir, {"-o", "new.txt", "x.enc"}).status, 0);
  // The umask can be read only by setting it, so the second call puts the old value back at once.
  // With a mask of 022 the new file must have mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(dir / "new.txt") & 07777, 0666u & ~mask);
}

// The /proc path of the descriptor by which `process` writes its temporary
// file in `dir`, named or not; "" while it has none.
std::string ReplacementOf(pid_t process, const TempDir& dir) {
  // The links in /proc show resolved paths, so the folder is resolved too; otherwise a temporary
  // folder reached through a link would never match.
  const std::string folder = std::filesystem::canonical(dir.Path()).string() + "/";
  const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
  std::error_code ignored;
  // With the error code a process that is already gone gives an empty list instead of an
  // exception. A descriptor closed in between gives an empty target, which the folder test below
  // skips.
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (!target.starts_with(folder)) continue;
    const std::string leaf = target.substr(folder.size());
    // The decoder holds three files of this folder open: its input, its standard error and the one
    // being looked for. A new file opened by StartSlowDecode must be left out here too.
    if (leaf != "slow.enc" && leaf != "err") return entry.path().string();
  }
  return {};
}

// velmor-decode -o out.txt reading the FIFO slow.enc in `dir`, started and
// fed three lines; its process id. Standard error goes to the file "err".
pid_t StartSlowDecode(const TempDir& dir, int& writer) {
  // The result of -1 makes the callers stop at their check for a positive process id.
  if (mkfifo((dir / "slow.enc").c_str(), 0600) != 0) return -1;
  const pid_t decoder = fork();
  if (decoder == 0) {
    // No core file for the signals that would leave one.
    const struct rlimit no_core { 0, 0 };
    (void)setrlimit(RLIMIT_CORE, &no_core);
    // The child leaves with _exit on any failure, so it neither runs the test program's exit
    // handlers nor writes out its buffered output a second time.
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    const int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0) _exit(126);
    execl(testing::DecodePath().c_str(), "velmor-decode", "-o", "out.txt", "slow.enc",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // This open waits until the decoder has the FIFO open for reading.
  writer = open((dir / "slow.enc").c_str(), O_WRONLY | O_CLOEXEC);
  const std::string groups = EncodedCopies(3);
  // The process id is returned even when feeding it failed, so the caller can still signal the
  // decoder and wait for it.
  if (writer < 0 || write(writer, groups.data(), groups.size()) < 0) return decoder;
  // The temporary file is made once the input is open.
  for (int tries = 0; tries < 250 && ReplacementOf(decoder, dir).empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The writer stays open, so after three lines the decoder waits for more input with its output
  // unfinished, the state in which the callers want to catch it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return decoder;
}

TEST(DecodeTool, TemporaryFileIsPrivateAndRemovedBySignals) {
  // The noted signals, and those whose default action dumps core.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,
                                  SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    TempDir dir;
    int writer = -1;
    const pid_t decoder = StartSlowDecode(dir, writer);
    ASSERT_GT(decoder, 0);
    // Going through the descriptor in /proc lets stat reach the open file even when it has no name
    // in the folder.
    const std::string replacement = ReplacementOf(decoder, dir);
    ASSERT_FALSE(replacement.empty());
    struct stat info {};
    ASSERT_EQ(stat(replacement.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "private while it is written";
    kill(decoder, signal_number);
    int wait_status = 0;
    waitpid(decoder, &wait_status, 0);
    // Closed only after the decoder has ended, since an end of input before the signal would let
    // it finish and put out.txt in place.
    close(writer);
    // The decoder must die by the signal itself after cleaning up, not exit with a status of its
    // own, so that whoever started it sees how it ended.
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number)
        << signal_number;
    EXPECT_TRUE(TemporaryFiles(dir).empty()) << signal_number;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  }
}

TEST(DecodeTool, RenameFailureIsReportedFromTheMessageTable) {
  TempDir dir;
  int writer = -1;
  const pid_t decoder = StartSlowDecode(dir, writer);
  ASSERT_GT(decoder, 0);
  // The name becomes a folder while the text is being written.
  std::filesystem::create_directories(dir / "out.txt/inside");
  // Ends the input, on which the decoder finishes the text and tries to give it its final name.
  close(writer);
  int wait_status = 0;
  waitpid(decoder, &wait_status, 0);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 1);
  EXPECT_EQ(ReadFile(dir / "err"), "velmor-decode: out.txt: Path/File access error\n");
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

TEST(DecodeTool, FileSizeLimitIsDiskFullLeavingNoTemporaryFile) {
  TempDir dir;
  WriteFile(dir / "big.enc", EncodedCopies(100000));
  // The decoded text has 100000 * 11 bytes, over a million, while 20 blocks are at most 20480
  // bytes, whether the shell counts in 512 or 1024. Passing the limit raises SIGXFSZ, which by
  // default kills, so the message and status 1 show that the decoder outlives it. With exec the
  // status is the decoder's own.
  const RunResult run = RunProgram(
      "/bin/sh", {"-c", "ulimit -f 20; exec " + testing::DecodePath() + " -o out.txt big.enc"}, {},
      dir.Path().string());
  EXPECT_EQ(run.err, "velmor-decode: out.txt: Disk full\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

TEST(DecodeTool, ClosedStreamsPipesAndSizeLimitsAreReported) {
  TempDir dir;
  WriteFile(dir / "big.enc", EncodedCopies(100000));
  // head leaves after 10 bytes and the text is far larger than a pipe holds, so a later write must
  // meet the closed pipe. The message shows that SIGPIPE does not end the decoder silently. The
  // pipeline's status is that of head and is not checked.
  const RunResult piped =
      RunProgram("/bin/sh", {"-c", testing::DecodePath() + " big.enc | head -c 10 >/dev/null"}, {},
                 dir.Path().string());
  EXPECT_EQ(piped.err, "velmor-decode: standard output: Device fault\n");
  // Only the decoder's standard output is closed; the echo after it still has the shell's own and
  // reports the decoder's status.
  const RunResult closed =
      RunProgram("/bin/sh", {"-c", testing::DecodePath() + " big.enc >&-; echo \"status $?\""}, {},
                 dir.Path().string());
  EXPECT_EQ(closed.err, "velmor-decode: standard output: Bad file name or number\n");
  EXPECT_EQ(closed.out, "status 1\n");
  const RunResult no_input =
      RunProgram("/bin/sh", {"-c", testing::DecodePath() + " <&-"}, {}, dir.Path().string());
  EXPECT_EQ(no_input.err, "velmor-decode: standard input: Bad file name or number\n");
  EXPECT_EQ(no_input.status, 1);
  // One block is at most 1024 bytes, and 1280 numbers with something between them need more than
  // twice that, so writing the key must fail midway.
  const RunResult limited = RunProgram(
      "/bin/sh", {"-c", "ulimit -f 1; exec " + testing::DecodePath() + " --new-tables key.tab"}, {},
      dir.Path().string());
  EXPECT_EQ(limited.err, "velmor-decode: key.tab: Disk full\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "key.tab")) << "no part of a key is left";
}

TEST(DecodeTool, NamesThatCannotBeUsedAreReportedNotThrown) {
  TempDir dir;
  WriteFile(dir / "x.enc", EncodedCopies(1));
  // A link to itself can never be resolved, so looking up anything below it fails with an error
  // that must become a message.
  std::filesystem::create_symlink("loop", dir / "loop");
  // 300 characters are more than the 255 that common file systems allow in one name.
  const std::string long_name(300, 'k');
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--new-tables", long_name}, long_name + ": Bad file name"},
      {{"--new-tables", "loop/key.tab"}, "loop/key.tab: Path not found"},
      {{"-o", "missing/out.txt", "x.enc"}, "missing/out.txt: Path not found"},
      {{"-o", long_name, "x.enc"}, long_name + ": Bad file name"},
      {{"odd\x1b[2J\n.enc"}, "odd?[2J?.enc: File not found"},
      {{"-o", "x.enc\x07", "-\x1b"}, "cannot use '-?' here; try 'velmor-decode --help'"},
  };
  // The two cases with control bytes also check the messages: each such byte is shown as "?", be
  // it in a file name or in an unknown option. The last case is a usage error, so the status is
  // only required not to be 0.
  for (const Case& c : cases) {
    const RunResult run = Decode(dir, c.arguments);
    EXPECT_EQ(run.err, "velmor-decode: " + c.error + "\n");
    EXPECT_NE(run.status, 0);
    EXPECT_LT(run.status, 128) << "no abort";
  }
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

TEST(DecodeTool, UnsearchableFolderIsPermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which searches any folder";
  TempDir dir;
  std::filesystem::create_directory(dir / "shut");
  // With read but no search permission the folder's entries can be listed but no file in it
  // reached.
  std::filesystem::permissions(dir / "shut", std::filesystem::perms::owner_read);
  const RunResult run = Decode(dir, {"--new-tables", "shut/key.tab"});
  // Put back before the checks, so that whatever walks the test folder later can enter it again.
  std::filesystem::permissions(dir / "shut", std::filesystem::perms::owner_all);
  EXPECT_EQ(run.err, "velmor-decode: shut/key.tab: Permission denied\n");
  EXPECT_EQ(run.status, 1);
}

TEST(DecodeTool, LongTableFileWordIsNotShown) {
  TempDir dir;
  // Semicolons do not separate numbers, so the line is one word of 12 characters. The message
  // gives only its place and length, whereas a short wrong word such as 300 is quoted.
  WriteFile(dir / "key.tab", "12;200;31;45\n");
  const RunResult decode = Decode(dir, {"--tables", "key.tab"}, "0001");
  EXPECT_EQ(decode.err,
            "velmor-decode: key.tab: line 1: a word of 12 characters is not a number from 0 to "
            "255\n");
  const RunResult velmor =
      RunProgram(testing::VelmorPath(), {}, "", dir.Path().string(), {"VELMOR_TABLES=key\x1b.tab"});
  EXPECT_EQ(velmor.err, "velmor: VELMOR_TABLES=key?.tab: File not found\n");
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// What plain file `number` of a swap loop holds: longer than the decoded
// text, so that a write over its start would show.
std::string PlainText(int number) {
  // The number makes each file's content its own, so a file that took on another's content would
  // show as well.
  return "plain file " + std::to_string(number) + std::string(40, '.');
}

// Swaps the name "out" in `dir`, until `stop`, among `shapes`: each is made
// under a name of its own and renamed over "out", so that "out" always names
// one of them. A plain file keeps a second name in keep/, to be read after.
void SwapOut(const TempDir& dir, const std::vector<std::string>& shapes,
             const std::atomic<bool>& stop, int& plain_files) {
  const std::string out = dir / "out";
  const std::string next = dir / "next";
  std::error_code ignored;
  while (!stop) {
    for (const std::string& shape : shapes) {
      // Clears what a failed step of an earlier round may have left, since making a link fails
      // when its name is taken.
      std::filesystem::remove(next, ignored);
      if (shape == "plain") {
        const std::string kept = dir / ("keep/" + std::to_string(plain_files));
        WriteFile(kept, PlainText(plain_files++));
        // The kept name and "out" are then the same file, so a write through "out" can be seen
        // under keep/ even after "out" has moved on to another shape.
        std::filesystem::create_hard_link(kept, next, ignored);
      } else if (shape == "fifo") {
        std::filesystem::create_hard_link(dir / "keep/fifo", next, ignored);
      } else {
        // Any other shape is the target of a symbolic link: with "league.tab", "out" leads to the
        // key for a moment.
        std::filesystem::create_symlink(shape, next, ignored);
      }
      // A rename replaces "out" in one step, so the decoder never finds the name missing, only
      // changed.
      std::filesystem::rename(next, out, ignored);
    }
  }
}

TEST(DecodeTool, ANameSwappedUnderneathNeverReplacesAnotherFile) {
  const std::vector<std::vector<std::string>> loops = {{"plain", "league.tab"},
                                                       {"fifo", "plain", "league.tab"}};
  for (const std::vector<std::string>& shapes : loops) {
    TempDir dir;
    ASSERT_EQ(Decode(dir, {"--new-tables", "league.tab"}).status, 0);
    const std::string key = ReadFile(dir / "league.tab");
    const std::string text = "ROSSI,P,6\r\n.MAS\r\n";
    Encode(dir, text, "league.tab");
    std::filesystem::create_directory(dir / "keep");
    ASSERT_EQ(mkfifo((dir / "keep/fifo").c_str(), 0600), 0);
    // A reader that stays, so that a write into the FIFO never waits.
    const int reader = open((dir / "keep/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The flag is atomic because both threads use it; `plain_files` is a plain int, so the main
    // thread reads it only after the join.
    std::atomic<bool> stop = false;
    int plain_files = 0;
    // std::thread copies its arguments, so the references are wrapped; the objects outlive the
    // thread because it is joined before the block ends.
    std::thread swapper(SwapOut, std::cref(dir), std::cref(shapes), std::cref(stop),
                        std::ref(plain_files));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0;
    while (std::chrono::steady_clock::now() < end) {
      const RunResult run = Decode(dir, {"--tables", "league.tab", "-o", "out", "encoded"});
      // Either success or a refusal is fine, depending on which shape the decoder met; a usage
      // error or an end by a signal is not.
      EXPECT_LT(run.status, 2) << run.err;
      std::string drained(4096, '\0');
      // Empties the FIFO after each run, so that text from many runs cannot fill it and make a
      // later write wait or fail. The read is non-blocking and ends the loop once nothing is left.
      while (read(reader, drained.data(), drained.size()) > 0) {
      }
      ++runs;
    }
    stop = true;
    swapper.join();
    close(reader);
    // Too few runs would hardly meet a swap at a bad moment, and the checks below would then pass
    // without showing much.
    EXPECT_GT(runs, 20);
    EXPECT_EQ(ReadFile(dir / "league.tab"), key) << shapes.front();
    for (int plain = 0; plain < plain_files; ++plain) {
      const std::string content = ReadFile(dir / ("keep/" + std::to_string(plain)));
      // Each plain file holds either the whole decoded text or its own old content. As the old
      // content is longer, a partial overwrite would match neither.
      EXPECT_TRUE(content == text || content == PlainText(plain)) << content;
    }
    // A temporary name may be left only holding an entry of the swapper's,
    // taken out of "out" in the instant before the decoder's own file there
    // was renamed over: that entry is kept, never removed; the decoder's own
    // file is never left.
    for (const std::string& name : TemporaryFiles(dir)) {
      const unsigned mode = ModeOf(dir / name);
      EXPECT_TRUE(S_ISLNK(mode) || S_ISFIFO(mode) ||
                  ReadFile(dir / name).starts_with("plain file "))
          << name;
    }
  }
}

TEST(DecodeTool, TheProgramsOwnStreamsAreWrittenWhereTheyStand) {
  TempDir dir;
  WriteFile(dir / "x.enc", EncodedCopies(1));
  const std::string decode = testing::DecodePath();
  // The log already has a line and is open for appending. The text must come after that line,
  // where a new file renamed over the log would have lost it.
  const RunResult appended = RunProgram(
      "/bin/sh", {"-c", "echo log > log; " + decode + " -o /dev/stdout x.enc >> log; cat log"}, {},
      dir.Path().string());
  EXPECT_EQ(appended.out, "log\nROSSI,P,6\r\n");
  // All the commands in the braces share one open file and its position, so the expected order
  // shows that each run writes where the stream stands, without cutting or replacing the file.
  // 2>&1 belongs to the second run alone: its note goes into the file after its text, while the
  // first run's note stays on the real standard error.
  const RunResult framed =
      RunProgram("/bin/sh",
                 {"-c", "{ echo header; " + decode + " -o /proc/self/fd/1 x.enc; " + decode +
                            " -o /dev/stderr x.enc 2>&1; echo footer; } > out; cat out"},
                 {}, dir.Path().string());
  // One line is too short for the key to be checked, which each run notes.
  const std::string note =
      "velmor-decode: x.enc: the key could not be checked: too few of the text's characters "
      "recur\n";
  EXPECT_EQ(framed.out, "header\nROSSI,P,6\r\nROSSI,P,6\r\n" + note + "footer\n");
  EXPECT_EQ(framed.err, note);
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

TEST(DecodeTool, AFileTheUserMayNotWriteIsLeftAlone) {
  TempDir dir;
  const std::string sheet = "ROSSI,P,6\r\n";
  Encode(dir, sheet);
  WriteFile(dir / "locked.txt", "keep");
  ASSERT_EQ(chmod((dir / "locked.txt").c_str(), 0444), 0);
  // Root writes through any permission, so the programs run as nobody then;
  // under Wine the mode reads as the read-only attribute whoever runs it.
  std::vector<std::string> as_user;
  if (geteuid() == 0 && !os::EnvironmentVariable("VELMOR_TEST_LAUNCHER")) {
    as_user = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    // The folder is opened to everyone, so that a refusal can come only from the file's own mode.
    // In such a folder the system would allow a rename over the locked file, so the decoder has to
    // look at the permission itself.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  }
  const auto run_as_user = [&](const std::string& program, std::vector<std::string> arguments,
                               std::string_view input) {
    if (as_user.empty()) return RunProgram(program, arguments, input, dir.Path().string());
    // setpriv takes its own options first, then the program to run and that program's arguments.
    std::vector<std::string> words = as_user;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/setpriv", words, input, dir.Path().string());
  };
  const RunResult decode = run_as_user(testing::DecodePath(), {"-o", "locked.txt", "encoded"}, {});
  EXPECT_EQ(decode.err, "velmor-decode: locked.txt: Permission denied\n");
  EXPECT_EQ(decode.status, 1);
  const RunResult velmor = run_as_user(testing::VelmorPath(), {"/N"}, "sheet\nlocked.txt\nn");
  // velmor reports the refusal in its normal output and still ends with 1, whereas the decoder
  // uses standard error.
  EXPECT_NE(velmor.out.find("Permission denied in line"), std::string::npos) << velmor.out;
  EXPECT_EQ(velmor.status, 1);
  EXPECT_EQ(ReadFile(dir / "locked.txt"), "keep");
  // Both content and mode are checked, since a replaced file could hold the old text under new
  // permissions, or the program could have made the file writable first.
  EXPECT_EQ(ModeOf(dir / "locked.txt") & 07777, 0444u);
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

}  // namespace
}  // namespace velmor
