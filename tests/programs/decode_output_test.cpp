// velmor-decode -o: the replacing write of its output, which touches nothing
// but the file it found and the one it made.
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

using testing::Decode;
using testing::Encode;
using testing::EncodedCopies;
using testing::ModeOf;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::TemporaryFiles;
using testing::WriteFile;

TEST(DecodeOutput, OutputThatIsTheKeyOrTheInputIsRefused) {
  TempDir dir;
  ASSERT_EQ(Decode(dir, {"--new-tables", "league.tab"}).status, 0);
  const std::string key = ReadFile(dir / "league.tab");
  const std::string encoded = Encode(dir, "ROSSI,P,6\r\n", "league.tab");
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

TEST(DecodeOutput, DevicesAndFifosAreWrittenStraightAndLinksFollowed) {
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
  const int reader = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const RunResult to_fifo = Decode(dir, {"-o", "pipe", "x.enc"});
  EXPECT_EQ(to_fifo.status, 0) << to_fifo.err;
  std::string received(100, '\0');
  const ssize_t count = read(reader, received.data(), received.size());
  close(reader);
  EXPECT_EQ(received.substr(0, static_cast<std::size_t>(std::max<ssize_t>(count, 0))), text);
  EXPECT_TRUE(S_ISFIFO(ModeOf(dir / "pipe")));

  // What /dev/stdout is, made here so that a fault replaces only this link.
  std::filesystem::create_symlink("/proc/self/fd/1", dir / "stdout");
  const RunResult to_piped_stdout = RunProgram(
      "/bin/sh", {"-c", testing::DecodePath() + " -o stdout x.enc | cat"}, {}, dir.Path().string());
  EXPECT_EQ(to_piped_stdout.out, text) << to_piped_stdout.err;
  EXPECT_TRUE(S_ISLNK(ModeOf(dir / "stdout")));

  WriteFile(dir / "real.txt", "old");
  std::filesystem::create_symlink("real.txt", dir / "link.txt");
  const RunResult through_link = Decode(dir, {"-o", "link.txt", "x.enc"});
  EXPECT_EQ(through_link.status, 0) << through_link.err;
  EXPECT_TRUE(S_ISLNK(ModeOf(dir / "link.txt"))) << "the link stays a link";
  EXPECT_EQ(ReadFile(dir / "real.txt"), text);

  std::filesystem::create_symlink("nowhere.txt", dir / "dangling.txt");
  const RunResult dangling = Decode(dir, {"-o", "dangling.txt", "x.enc"});
  EXPECT_EQ(dangling.status, 1);
  EXPECT_EQ(dangling.err,
            "velmor-decode: dangling.txt: is a symbolic link that leads to no file; name the "
            "file itself\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.txt"));
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

TEST(DecodeOutput, FinalModeIsTheOldFilesOrTheUmasks) {
  TempDir dir;
  WriteFile(dir / "x.enc", EncodedCopies(1));
  WriteFile(dir / "kept.txt", "old");
  ASSERT_EQ(chmod((dir / "kept.txt").c_str(), 0640), 0);
  ASSERT_EQ(Decode(dir, {"-o", "kept.txt", "x.enc"}).status, 0);
  EXPECT_EQ(ModeOf(dir / "kept.txt") & 07777, 0640u);
  ASSERT_EQ(Decode(dir, {"-o", "new.txt", "x.enc"}).status, 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(dir / "new.txt") & 07777, 0666u & ~mask);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// What plain file `number` of a swap loop holds: longer than the decoded
// text, so that a write over its start would show.
std::string PlainText(int number) {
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
      std::filesystem::remove(next, ignored);
      if (shape == "plain") {
        const std::string kept = dir / ("keep/" + std::to_string(plain_files));
        WriteFile(kept, PlainText(plain_files++));
        std::filesystem::create_hard_link(kept, next, ignored);
      } else if (shape == "fifo") {
        std::filesystem::create_hard_link(dir / "keep/fifo", next, ignored);
      } else {
        std::filesystem::create_symlink(shape, next, ignored);
      }
      std::filesystem::rename(next, out, ignored);
    }
  }
}

TEST(DecodeOutput, ANameSwappedUnderneathNeverReplacesAnotherFile) {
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
    std::atomic<bool> stop = false;
    int plain_files = 0;
    std::thread swapper(SwapOut, std::cref(dir), std::cref(shapes), std::cref(stop),
                        std::ref(plain_files));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0;
    while (std::chrono::steady_clock::now() < end) {
      const RunResult run = Decode(dir, {"--tables", "league.tab", "-o", "out", "encoded"});
      EXPECT_LT(run.status, 2) << run.err;
      std::string drained(4096, '\0');
      while (read(reader, drained.data(), drained.size()) > 0) {
      }
      ++runs;
    }
    stop = true;
    swapper.join();
    close(reader);
    EXPECT_GT(runs, 20);
    EXPECT_EQ(ReadFile(dir / "league.tab"), key) << shapes.front();
    for (int plain = 0; plain < plain_files; ++plain) {
      const std::string content = ReadFile(dir / ("keep/" + std::to_string(plain)));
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

TEST(DecodeOutput, TheProgramsOwnStreamsAreWrittenWhereTheyStand) {
  TempDir dir;
  WriteFile(dir / "x.enc", EncodedCopies(1));
  const std::string decode = testing::DecodePath();
  const RunResult appended = RunProgram(
      "/bin/sh", {"-c", "echo log > log; " + decode + " -o /dev/stdout x.enc >> log; cat log"}, {},
      dir.Path().string());
  EXPECT_EQ(appended.out, "log\nROSSI,P,6\r\n");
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

TEST(DecodeOutput, AFileTheUserMayNotWriteIsLeftAlone) {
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
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  }
  const auto run_as_user = [&](const std::string& program, std::vector<std::string> arguments,
                               std::string_view input) {
    if (as_user.empty()) return RunProgram(program, arguments, input, dir.Path().string());
    std::vector<std::string> words = as_user;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/setpriv", words, input, dir.Path().string());
  };
  const RunResult decode = run_as_user(testing::DecodePath(), {"-o", "locked.txt", "encoded"}, {});
  EXPECT_EQ(decode.err, "velmor-decode: locked.txt: Permission denied\n");
  EXPECT_EQ(decode.status, 1);
  const RunResult velmor = run_as_user(testing::VelmorPath(), {"/N"}, "sheet\nlocked.txt\nn");
  EXPECT_NE(velmor.out.find("Permission denied in line"), std::string::npos) << velmor.out;
  EXPECT_EQ(velmor.status, 1);
  EXPECT_EQ(ReadFile(dir / "locked.txt"), "keep");
  EXPECT_EQ(ModeOf(dir / "locked.txt") & 07777, 0444u);
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

}  // namespace
}  // namespace velmor
