// The round check where it must stop short: a signal in the middle of an
// open or a read, and a failing record quoted in the summary.
// checked in one call give the reports velmor printed for them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>
#include <utility>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// velmor-decode --check on the FIFOs `fifos` in `dir`, standard output to
// the file "out"; its process id.
pid_t StartCheckOnFifos(const TempDir& dir, const std::vector<std::string>& fifos) {
  for (const std::string& fifo : fifos) {
    if (mkfifo((dir / fifo).c_str(), 0600) != 0) return -1;
  }
  const pid_t checker = fork();
  if (checker == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    const int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0) _exit(126);
    std::vector<std::string> words{testing::DecodePath(), "--check"};
    words.insert(words.end(), fifos.begin(), fifos.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return checker;
}

// The wait status of `pid` once it ends, or -1 after ten seconds.
int WaitBriefly(pid_t pid) {
  for (int tries = 0; tries < 1000; ++tries) {
    int wait_status = 0;
    if (waitpid(pid, &wait_status, WNOHANG) == pid) return wait_status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(SheetCheckSignals, AWaitInOpenOrReadEndsByTheSignal) {
  for (const bool opened : {false, true}) {
    TempDir dir;
    const pid_t checker = StartCheckOnFifos(dir, {"a", "b"});
    ASSERT_GT(checker, 0);
    int writer = -1;
    if (opened) {
      // The first file is open and has sent half a group when the signal comes.
      writer = open((dir / "a").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, "12", 2), 2);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(checker, SIGTERM);
    const int wait_status = WaitBriefly(checker);
    if (writer >= 0) close(writer);
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGTERM) << opened;
    const std::string out = testing::ReadFile(dir / "out");
    EXPECT_EQ(out.find("ends inside a group"), std::string::npos) << out;
    EXPECT_EQ(out.find("== b"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(dir / "a") && std::filesystem::exists(dir / "b"));
  }
}

TEST(SheetCheckSummary, AFailingRecordIsQuotedInItsSafeForm) {
  TempDir dir;
  RandomGenerator random(5);
  std::string encoded;
  AppendEncodedLine(encoded, "B\x1b\x8a,D,40000", BuiltInTables(), random);
  WriteFile(dir / "control.enc", encoded);
  encoded.clear();
  AppendEncodedLine(encoded, std::string(70, 'L') + ",D,40000", BuiltInTables(), random);
  WriteFile(dir / "long.enc", encoded);
  const RunResult run = RunProgram(testing::DecodePath(), {"--check", "control.enc", "long.enc"},
                                   {}, dir.Path().string());
  EXPECT_TRUE(
      run.out.ends_with("control.enc: Overflow at record 1: B?\x8a,D,40000: key not checked\r\n"
                        "long.enc: Overflow at record 1: " +
                        std::string(60, 'L') +
                        "...\r\n"
                        "2 sheets: 0 ok, 0 with errors, 2 refused, 0 not decoded\r\n"))
      << run.out;
  PtySession session({"--check", "control.enc"}, dir.Path().string(), {"LANG=C.UTF-8"}, {},
                     testing::DecodePath());
  EXPECT_EQ(session.WaitForExit(), 3);
  const std::string& screen = session.Screen();
  const std::size_t summary = screen.find("control.enc: Overflow at record 1: B");
  ASSERT_NE(summary, std::string::npos) << screen;
  EXPECT_EQ(screen.find('\x1b', summary), std::string::npos) << "no raw control byte";
  EXPECT_NE(screen.find("\xc3\xa8,D,40000", summary), std::string::npos) << screen;
}

}  // namespace
}  // namespace velmor
