// velmor-decode -o: the output is never the input, and a replacing write
// touches nothing in its folder but what it made or found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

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

// What an entry of the folder is, to tell afterwards that it is unchanged.
struct EntryShape {
  ino_t inode = 0;
  mode_t type = 0;
  nlink_t links = 0;
  std::string content;  // a link's target, a file's bytes, a folder's names
};

EntryShape ShapeOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  EntryShape shape{info.st_ino, info.st_mode & S_IFMT, info.st_nlink, {}};
  if (S_ISLNK(info.st_mode)) shape.content = std::filesystem::read_symlink(path).string();
  if (S_ISREG(info.st_mode)) shape.content = ReadFile(path);
  if (S_ISDIR(info.st_mode)) {
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      shape.content += entry.path().filename().string() + "/";
    }
  }
  return shape;
}

bool operator==(const EntryShape& a, const EntryShape& b) {
  return a.inode == b.inode && a.type == b.type && a.links == b.links && a.content == b.content;
}

// Exchanges the name "out" with each of `others` in turn, as fast as it
// can, until stopped.
void ExchangeLoop(const TempDir& dir, const std::vector<std::string>& others,
                  const std::atomic<bool>& stop) {
  const std::string out = dir / "out";
  while (!stop) {
    for (const std::string& other : others) {
      (void)renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, (dir / other).c_str(), RENAME_EXCHANGE);
    }
  }
}

TEST(OutputSafety, AnExchangeLoopOnTheNameMovesNothingOfAnyoneElse) {
  const std::vector<std::vector<std::string>> loops = {{"link", "hard"},
                                                       {"link", "hard", "fifo", "plain", "folder"}};
  for (const std::vector<std::string>& others : loops) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    ASSERT_EQ(RunProgram(testing::DecodePath(), {"--new-tables", "league.tab"}, {}, folder).status,
              0);
    const std::string key = ReadFile(dir / "league.tab");
    WriteFile(dir / "out", "the previous output\n");
    WriteFile(dir / "x.enc", Encoded(2));
    // x.enc was encoded with the built-in tables: read with the key, it is
    // some text all the same.
    const std::string text =
        RunProgram(testing::DecodePath(), {"--tables", "league.tab", "x.enc"}, {}, folder).out;
    std::filesystem::create_symlink("league.tab", dir / "link");
    std::filesystem::create_hard_link(dir / "league.tab", dir / "hard");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    WriteFile(dir / "plain", "someone's notes\n");
    std::filesystem::create_directory(dir / "folder");
    WriteFile(dir / "folder/inside", "kept\n");
    if (renameat2(AT_FDCWD, (dir / "out").c_str(), AT_FDCWD, (dir / "plain").c_str(),
                  RENAME_EXCHANGE) != 0) {
      GTEST_SKIP() << "this file system cannot exchange names";
    }
    (void)renameat2(AT_FDCWD, (dir / "out").c_str(), AT_FDCWD, (dir / "plain").c_str(),
                    RENAME_EXCHANGE);
    // A reader that stays, so that a write into the FIFO never waits.
    const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::map<std::string, EntryShape> before;
    for (const std::string& other : others) before[other] = ShapeOf(dir / other);
    const EntryShape plain = ShapeOf(dir / "plain");

    std::atomic<bool> stop = false;
    std::thread exchanger(ExchangeLoop, std::cref(dir), std::cref(others), std::cref(stop));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    int runs = 0;
    while (std::chrono::steady_clock::now() < end) {
      const RunResult run = RunProgram(
          testing::DecodePath(), {"--tables", "league.tab", "-o", "out", "x.enc"}, {}, folder);
      EXPECT_LT(run.status, 2) << run.err;
      std::string drained(4096, '\0');
      while (read(reader, drained.data(), drained.size()) > 0) {
      }
      ++runs;
    }
    stop = true;
    exchanger.join();
    close(reader);
    EXPECT_GT(runs, 20);

    // Each entry is still there under one of the names, as it was; "plain"
    // may have been found under "out" and replaced, as any file found is.
    std::vector<std::string> names{"out"};
    names.insert(names.end(), others.begin(), others.end());
    std::vector<EntryShape> now;
    now.reserve(names.size());
    for (const std::string& name : names) now.push_back(ShapeOf(dir / name));
    for (const auto& [name, shape] : before) {
      const bool there = std::find(now.begin(), now.end(), shape) != now.end();
      if (name == "plain" && !there) continue;
      EXPECT_TRUE(there) << name << " after " << runs << " runs";
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
      const bool original = std::any_of(before.begin(), before.end(), [&](const auto& entry) {
        return entry.second == now[index];
      });
      const bool output =
          now[index].type == S_IFREG && (now[index].content == text || now[index] == plain ||
                                         now[index].content == "the previous output\n");
      EXPECT_TRUE(original || output) << names[index] << " holds " << now[index].content;
    }
    EXPECT_EQ(ReadFile(dir / "league.tab"), key);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      if (entry.path().filename().string().starts_with(".velmor-")) {
        left.push_back(entry.path().filename().string());
      }
    }
    EXPECT_TRUE(left.empty()) << left.size() << " temporary entries left";
  }
}

}  // namespace
}  // namespace velmor
