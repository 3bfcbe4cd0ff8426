/*
 * Starts the programs under test and collects what they do. RunProgram runs one to its end with
 * files as its streams, while PtySession keeps one alive on a pseudo-terminal. There, WaitFor does
 * all the reading: it appends to `screen_` and moves `seen_` past each match, and Drain and
 * WaitForExit go through it. Running collects the child's exit once and keeps it in `status_`.
 * Feeder supplies bytes through a named pipe, and EndlessFeed writes to a Feeder from its own
 * thread, so it must be stopped before that Feeder goes away.
 */
#include "tests/support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/os_process.h"

namespace velmor::testing {

namespace {

// The argv of an exec call, pointing into `words`.
std::vector<char*> ArgumentVector(std::vector<std::string>& words) {
  // The pointers hold only while `words` lives and stays unchanged. The closing null is how exec
  // finds the end of the list.
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// A setting from the environment, or `otherwise`.
std::string Setting(const char* name, const char* otherwise) {
  const std::optional<std::string> value = os::EnvironmentVariable(name);
  // A variable set to nothing counts as not set.
  return value && !value->empty() ? *value : otherwise;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     std::string_view input, const std::string& directory,
                     const std::vector<std::string>& environment) {
  // With files instead of pipes, a child that writes a lot cannot block on a full pipe while the
  // parent waits for its end.
  TempDir streams;
  const std::string in_path = streams / "stdin";
  const std::string out_path = streams / "stdout";
  const std::string err_path = streams / "stderr";
  WriteFile(in_path, input);
  // The programs may run through a launcher, such as Wine for the Windows build.
  const std::string launcher = Setting("VELMOR_TEST_LAUNCHER", "");
  std::vector<std::string> words;
  if (!launcher.empty()) words.push_back(launcher);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = ArgumentVector(words);

  const pid_t child = fork();
  if (child == 0) {
    // The folder changes before the streams are opened, so a relative stream path would be looked
    // up in `directory`.
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves without running the exit handlers or flushing the buffers that fork copied from
    // the test process.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wait_status = 0;
  struct rusage usage {};
  // wait4 also returns the usage of this one child, whose peak memory Linux gives in KiB.
  wait4(child, &wait_status, 0, &usage);
  RunResult result;
  result.peak_kib = usage.ru_maxrss;
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  // Death by a signal is reported as a shell does: signal 9 gives 137.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

std::string VelmorPath() {
  return Setting("VELMOR_TEST_VELMOR", VELMOR_BINARY);
}

std::string DecodePath() {
  return Setting("VELMOR_TEST_DECODE", VELMOR_DECODE_BINARY);
}

std::string ExamplesFolder() {
  return VELMOR_SOURCE_DIR "/examples/";
}

bool TestingWindowsBuild() {
  return VelmorPath().ends_with(".exe");
}

PtySession::PtySession(const std::vector<std::string>& arguments, const std::string& directory,
                       const std::vector<std::string>& environment, const std::string& stdout_path,
                       const std::string& program) {
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 80;
  std::vector<std::string> words{program.empty() ? VelmorPath() : program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = ArgumentVector(words);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  // Read before the child exists, so a test can later check that the program put the terminal back
  // as it found it.
  initial_settings_ = TerminalSettings();
  pid_ = fork();
  if (pid_ == 0) {
    close(master_);
    // login_tty makes the terminal the child's controlling terminal and its three standard
    // streams, so standard output can be redirected only after it.
    if (login_tty(slave_) != 0 || chdir(directory.c_str()) != 0) _exit(126);
    if (!stdout_path.empty()) {
      const int transcript = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (transcript < 0 || dup2(transcript, 1) < 0) _exit(126);
    }
    // Both variables outrank LANG and would hide the one a test passes in.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("TERM", "xterm", 1);
    for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

PtySession::~PtySession() {
  // Running must come first: a child already collected must not be signalled, as its id may belong
  // to another process by then.
  if (Running()) {
    kill(pid_, SIGKILL);
    WaitForExit();
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtySession::Type(std::string_view keys) {
  while (!keys.empty()) {
    // A write may take only part of the keys, so the loop sends the rest; an error drops what is
    // left without a report.
    const ssize_t written = write(master_, keys.data(), keys.size());
    if (written <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PtySession::WaitFor(std::string_view text, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The search starts behind the last match, so texts must be awaited in the order they appear.
    // It runs before the clock is checked, so text already read is found even with no time left.
    // After a failure `seen_` stays where it was.
    const auto found = screen_.find(text, seen_);
    if (found != std::string::npos) {
      seen_ = found + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd ready {
      master_, POLLIN, 0
    };
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;
    screen_.append(buffer, static_cast<std::size_t>(count));
  }
}

void PtySession::Drain(int milliseconds) {
  const std::size_t seen = seen_;
  // The text begins with a null byte and is not expected to appear, so the call reads until the
  // time is up. The one-character string is needed because a literal would end at that null.
  WaitFor(std::string(1, '\0') + "never", milliseconds);
  seen_ = seen;
}

int PtySession::WaitForExit(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (status_ < 0 && std::chrono::steady_clock::now() < deadline) {
    // Reading goes on during the wait, since a child blocked on a full terminal could not exit.
    // The Drain after the loop picks up its last output.
    Drain(20);
    Running();
  }
  Drain(20);
  return status_;
}

bool PtySession::Running() {
  // Once collected, the child must not be waited for again, so the stored status answers.
  if (status_ >= 0) return false;
  int wait_status = 0;
  if (waitpid(pid_, &wait_status, WNOHANG) != pid_) return true;
  status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return false;
}

std::string PtySession::TerminalSettings() const {
  struct termios settings {};
  tcgetattr(slave_, &settings);
  std::string flat = std::to_string(settings.c_iflag) + " " + std::to_string(settings.c_oflag) +
                     " " + std::to_string(settings.c_cflag) + " " +
                     std::to_string(settings.c_lflag);
  for (const cc_t control : settings.c_cc) flat += " " + std::to_string(control);
  return flat;
}

int PtySession::ChildPid() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // The search for the last parenthesis allows for names that contain one: "12 (a) b) S 7" is
      // cut to "S 7", which gives parent 7.
      const std::string stat = ReadFile(entry.path().string() + "/stat");
      if (stat.empty()) continue;
      // The parent's id is the second field after the parenthesised name.
      std::istringstream fields(stat.substr(stat.rfind(')') + 2));
      std::string state;
      int parent = 0;
      if (fields >> state >> parent && parent == pid_) return std::stoi(name);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

long PtySession::CpuTicks() const {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
  // Fields 14 and 15 (user and system time) follow the parenthesised name.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // Counting starts at 3 because the process id and the name, fields 1 and 2, were cut off.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stol(field);
  }
  return ticks;
}

void PtySession::Resize(int columns) {
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  // Setting a new size makes the kernel send SIGWINCH to the terminal's foreground group.
  ioctl(master_, TIOCSWINSZ, &size);
}

int PtySession::ForegroundGroup() const {
  return tcgetpgrp(master_);
}

}  // namespace velmor::testing

namespace velmor::testing {

Feeder::Feeder(const std::string& path) {
  // Opening for reading and writing succeeds before any reader exists. O_NONBLOCK makes a full
  // pipe return an error instead of blocking, and O_CLOEXEC keeps started programs from holding
  // the pipe open after Close.
  if (mkfifo(path.c_str(), 0600) == 0) fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

Feeder::~Feeder() {
  Close();
}

void Feeder::Write(std::string_view bytes, const std::atomic<bool>* stop) {
  while (!bytes.empty() && fd_ >= 0 && (stop == nullptr || !*stop)) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written > 0) bytes.remove_prefix(static_cast<std::size_t>(written));
    // A full pipe lands here and is tried again after a pause, so `stop` is checked even when
    // nobody reads.
    if (written < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool Feeder::WaitUntilTaken(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int waiting = 0;
  // FIONREAD gives the bytes still unread in the pipe; a closed Feeder counts as taken.
  while (fd_ >= 0 && ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Feeder::Close() {
  if (fd_ >= 0) close(fd_);
  // Makes a second Close, such as the destructor's, do nothing.
  fd_ = -1;
}

// `lines` is copied, but `feeder` is held by reference and must outlive the thread. The block
// doubles until it has at least 4096 bytes, 1000 growing to 8000, so `lines` must not be empty or
// the doubling would not end.
EndlessFeed::EndlessFeed(Feeder& feeder, std::string_view lines, int pause_ms)
    : thread_([this, &feeder, block = std::string(lines), pause_ms]() mutable {
        while (block.size() < 4096) block += block;
        while (!stop_) {
          feeder.Write(block, &stop_);
          std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        }
      }) {}

EndlessFeed::~EndlessFeed() {
  Stop();
}

void EndlessFeed::Stop() {
  // The flag must be set before the join; it ends both the thread's loop and a Write waiting on a
  // full pipe.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace velmor::testing
