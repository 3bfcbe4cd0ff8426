// Endings that must say what really happened: the program's own terminal
// named as a file, a signal while standard output is blocked, a name left
// empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::TempDir;

TEST(Endings, TheProgramsOwnTerminalIsAFileItHolds) {
  TempDir dir;
  testing::WriteFile(dir / "team.txt", "ROSSI,P,6\r\n");
  PtySession as_input({"/N"}, dir.Path().string());
  ASSERT_TRUE(as_input.WaitFor("Input  file ? "));
  as_input.Type("/dev/tty\rout.enc\r");
  EXPECT_TRUE(as_input.WaitFor("*ERROR* File di input non trovato")) << as_input.Screen();
  ASSERT_TRUE(as_input.WaitFor("Continuo? (y/n)"));
  as_input.Type("n");
  EXPECT_EQ(as_input.WaitForExit(), 0);

  PtySession as_output({"/N"}, dir.Path().string());
  ASSERT_TRUE(as_output.WaitFor("Input  file ? "));
  as_output.Type("team.txt\r/dev/tty\r");
  EXPECT_TRUE(as_output.WaitFor("File already open in line")) << as_output.Screen();
  ASSERT_TRUE(as_output.WaitFor("Hit any key to return to system")) << as_output.Screen();
  as_output.Drain(500);  // a key typed at once is thrown away
  as_output.Type("x");
  EXPECT_EQ(as_output.WaitForExit(), 1) << as_output.Screen();
  EXPECT_EQ(as_output.Screen().find("0001"), std::string::npos) << "no code group on the screen";
}

// `arguments` run with standard output a pipe that nobody reads, ended by
// SIGTERM once it blocks; its wait status, and standard error in `err`.
int TermWhileBlocked(const TempDir& dir, const std::vector<std::string>& arguments,
                     const std::string& input) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    const int in = open(input.c_str(), O_RDONLY);
    const int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(pipe_ends[1], 1);
    dup2(err, 2);
    close(pipe_ends[0]);
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  // Long enough for the pipe to fill and the program to wait on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(child, SIGTERM);
  int wait_status = -1;
  for (int tries = 0; tries < 1000; ++tries) {
    if (waitpid(child, &wait_status, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(pipe_ends[0]);
  return wait_status;
}

TEST(Endings, ASignalWhileStandardOutputIsBlockedIsTheSignal) {
  TempDir dir;
  // Enough record errors to fill any pipe.
  std::string sheet;
  for (int record = 0; record < 20000; ++record) sheet += "NERI,X,6\r\n";
  testing::WriteFile(dir / "team.txt", sheet);
  testing::WriteFile(dir / "answers", "team.txt\nout.enc\nn\n");
  const int velmor = TermWhileBlocked(dir, {testing::VelmorPath()}, "answers");
  EXPECT_TRUE(WIFSIGNALED(velmor) && WTERMSIG(velmor) == SIGTERM) << velmor;
  EXPECT_EQ(testing::ReadFile(dir / "err").find("Disk full"), std::string::npos)
      << testing::ReadFile(dir / "err");

  ASSERT_EQ(testing::RunProgram(testing::VelmorPath(), {"/N"}, "team.txt\nteam.enc\nn",
                                dir.Path().string())
                .status,
            0);
  const int check =
      TermWhileBlocked(dir, {testing::DecodePath(), "--check", "team.enc", "team.enc"}, "answers");
  EXPECT_TRUE(WIFSIGNALED(check) && WTERMSIG(check) == SIGTERM) << check;
  EXPECT_EQ(testing::ReadFile(dir / "err"), "");
}

TEST(Endings, AnEmptyNameSaysThatNoNameWasGiven) {
  TempDir dir;
  for (const std::string option : {"--new-tables", "--tables", "-o"}) {
    std::vector<std::string> arguments{option, ""};
    if (option != "--new-tables") arguments.push_back("x.enc");
    const testing::RunResult run =
        testing::RunProgram(testing::DecodePath(), arguments, {}, dir.Path().string());
    EXPECT_EQ(run.err, "velmor-decode: " + option +
                           ": no file name was given; try 'velmor-decode --help'\n");
    EXPECT_EQ(run.status, 2);
  }
}

}  // namespace
}  // namespace velmor
