// velmor driven through pipes by a program that answers only what it has
// been asked: nothing of the input is read before the way is shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/os_process.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// velmor with its standard input and output on pipes held by the test;
// standard error goes to a file.
class PipeDriver {
 public:
  // The file paths and the argument array are made before the fork, so the child only has to open,
  // change folder, redirect and exec. If a pipe cannot be made, no child starts and pid_ stays -1.
  PipeDriver(const std::vector<std::string>& arguments, const TempDir& dir)
      : err_path_(dir / ".err") {
    int in[2];
    int out[2];
    // Close-on-exec drops the child's spare pipe ends at execv, while the dup2 copies on 0 and 1
    // stay open. If velmor kept the writing end of its own input, it would never see that input
    // end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    // A non-empty launcher becomes argv[0] and gets velmor's path as its first argument. execv
    // does not search PATH, so the variable must hold a path, and it is taken as one word.
    const std::optional<std::string> launcher = os::EnvironmentVariable("VELMOR_TEST_LAUNCHER");
    std::vector<std::string> words;
    if (launcher && !launcher->empty()) words.push_back(*launcher);
    words.push_back(testing::VelmorPath());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // The pointers lead into the strings of `words`, which must not change from here until execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string folder = dir.Path().string();
    pid_ = fork();
    if (pid_ == 0) {
      const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // 126 means the setup failed and 127 that execv did. _exit leaves the test's own buffers and
      // exit handlers, copied by the fork, alone.
      if (chdir(folder.c_str()) != 0 || err < 0) _exit(126);
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    // While the test held this writing end, reading `from_` would not reach the end of the output
    // after velmor exits, and Wait relies on that end.
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~PipeDriver() {
    CloseInput();
    if (from_ >= 0) close(from_);
    // A failed ASSERT can leave a test before Wait has run; status_ is then still negative, and
    // the child is killed and reaped here.
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PipeDriver(const PipeDriver&) = delete;
  PipeDriver& operator=(const PipeDriver&) = delete;

  // Reads standard output until it ends with `text`; false after three seconds.
  bool WaitFor(std::string_view text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The text must be the last thing written, so output that runs on past a prompt fails the
    // wait. out_ is kept between calls, and a prompt split over several reads still matches.
    while (!out_.ends_with(text)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd ready{from_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[256];
      const ssize_t count = read(from_, buffer, sizeof buffer);
      if (count <= 0) return false;
      out_.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
  }
  // Sends an answer.
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(to_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Ends the input.
  void CloseInput() {
    if (to_ >= 0) close(to_);
    to_ = -1;
  }
  // Waits for the end: its exit status, then what it wrote on standard output.
  int Wait() {
    CloseInput();
    // No expected output ends in this byte, so WaitFor keeps reading until the output ends or its
    // three seconds are over. Draining first keeps velmor from blocking on a full pipe while it is
    // waited for.
    while (WaitFor("\x01")) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    // A signal is given as the shell does it: SIGTERM, 15, becomes 143. Either result is zero or
    // more, which tells the destructor that the child is already reaped.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  const std::string& Out() const { return out_; }
  std::string Err() const { return ReadFile(err_path_); }

 private:
  std::string err_path_;
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int status_ = -1;
  std::string out_;
};

constexpr std::string_view kBanner = "Velmor 0.1 by Zov\r\n";

TEST(Driver, EachAnswerIsSentOnlyAfterItsPrompt) {
  // The first answer is sent bare and then behind a UTF-8 byte order mark; the transcript must be
  // the same for both.
  for (const std::string_view mark : {"", "\xEF\xBB\xBF"}) {
    TempDir dir;
    WriteFile(dir / "team.txt", "ALFA,D,7\r\n");
    PipeDriver driver({"/N"}, dir);
    ASSERT_TRUE(driver.WaitFor(std::string(kBanner) + "Input  file ? ")) << driver.Out();
    driver.Send(std::string(mark) + "team.txt\r\n");
    ASSERT_TRUE(driver.WaitFor("Output file ? ")) << driver.Out();
    driver.Send("out.txt\r\n");
    ASSERT_TRUE(driver.WaitFor("Continuo? (y/n)")) << driver.Out();
    driver.Send("n");
    EXPECT_EQ(driver.Wait(), 0) << driver.Err();
    // The echoed name directly follows the prompt, and the prompt the banner, so the mark was
    // dropped and not taken as part of the name.
    EXPECT_EQ(driver.Out().find("Input  file ? team.txt\r\n"), kBanner.size());
    EXPECT_EQ(testing::DecodeWithBuiltInTables(ReadFile(dir / "out.txt")),
              (std::vector<std::string>{"ALFA,D,7"}));
  }
}

TEST(Driver, UnicodeSixteenIsRefusedAtTheFirstAnswer) {
  for (const std::string_view mark : {"\xFF\xFE", "\xFE\xFF"}) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"/N"}}) {
      TempDir dir;
      WriteFile(dir / "team.txt", "ALFA,D,7\r\n");
      PipeDriver driver(arguments, dir);
      ASSERT_TRUE(driver.WaitFor("Input  file ? ")) << driver.Out();
      // The length is given because the literal holds zero bytes and would otherwise end after
      // "t": ten characters of two bytes make 20. The low byte comes first under both marks, and
      // both must be refused alike.
      driver.Send(std::string(mark) + std::string("t\0e\0a\0m\0.\0t\0x\0t\0\r\0\n\0", 20));
      EXPECT_EQ(driver.Wait(), 1);
      EXPECT_EQ(driver.Out(), std::string(kBanner) + "Input  file ? \r\n");
      EXPECT_EQ(driver.Err(),
                "velmor: standard input is UTF-16 text, which velmor does not read; save the "
                "answers as UTF-8 or code page 437 text (in PowerShell: Set-Content -Encoding "
                "UTF8; in cmd.exe: type answers.txt > answers-437.txt)\n");
      EXPECT_EQ(testing::ReadFile(dir / "team.txt"), "ALFA,D,7\r\n");
      std::size_t names = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++names;
      }
      // The iterator also lists names with a leading dot, so the two are team.txt and .err: the
      // refused run made no output file.
      EXPECT_EQ(names, 2u) << "only the sheet and the error file";
    }
  }
}

}  // namespace
}  // namespace velmor
