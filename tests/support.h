// Helpers shared by the tests: keeping console output,
// scratch folders, and running the real programs.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "io/fatal.h"
#include "io/files.h"

namespace velmor::testing {

/// The failure that ends `open` (a call that opens channels), or nothing;
/// every channel is closed afterwards.
template <typename Open>
std::optional<Failure> FailureOfOpening(Open open) {
  try {
    open();
  } catch (const ProgramEnd& caught) {
    CloseAllChannels();
    return caught.failure;
  }
  CloseAllChannels();
  return std::nullopt;
}

/// Starts the console on 80 redirected columns for its lifetime and keeps
/// what is printed instead of showing it.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  /// Everything printed so far.
  const std::string& Text();

 private:
  std::string text_;
};

/// A scratch folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// The folder's path.
  const std::filesystem::path& Path() const { return path_; }
  /// The path of `name` inside the folder.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// Writes bytes to a file.
void WriteFile(const std::string& path, std::string_view bytes);
/// The bytes of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

/// How a run of a program ended and what it printed.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;    // the exit status, or 128 plus the signal that ended it
  long peak_kib = 0;  // the largest resident size of the program or its children
};

/// Runs `program` in `directory` with standard input read from `input` and
/// both output streams collected, each through a file; through the launcher
/// VELMOR_TEST_LAUNCHER names, if it is set.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     std::string_view input, const std::string& directory,
                     const std::vector<std::string>& environment = {});
/// The path of the velmor program under test: VELMOR_TEST_VELMOR, or the one built.
std::string VelmorPath();
/// The path of the velmor-decode program under test: VELMOR_TEST_DECODE, or the one built.
std::string DecodePath();
/// The folder of the example sheets that come with the sources, with a
/// slash at its end.
std::string ExamplesFolder();

/// Whether the programs under test are the Windows build, run through Wine.
bool TestingWindowsBuild();

/// The text of an encoded file read back with the built-in tables, one
/// source line per element.
std::vector<std::string> DecodeWithBuiltInTables(std::string_view encoded);

}  // namespace velmor::testing

namespace velmor::testing {

/// A program running on a pseudo-terminal, typed at and read from like a person would.
class PtySession {
 public:
  /// Starts velmor (or `program`) with `arguments` in `directory`, on an
  /// xterm unless `environment` names another TERM, with `environment` added.
  /// With `stdout_path`, standard output goes to that file instead.
  PtySession(const std::vector<std::string>& arguments, const std::string& directory,
             const std::vector<std::string>& environment = {"LANG=C.UTF-8"},
             const std::string& stdout_path = {}, const std::string& program = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Sends bytes as if typed.
  void Type(std::string_view keys);
  /// Reads the screen until `text` has arrived since the last call that
  /// found it (or the start); false after `timeout_ms`.
  bool WaitFor(std::string_view text, int timeout_ms = 5000);
  /// Reads whatever arrives within `milliseconds`.
  void Drain(int milliseconds);
  /// Everything the screen has received.
  const std::string& Screen() const { return screen_; }
  /// What arrived after the last text found by WaitFor.
  std::string Unread() const { return screen_.substr(seen_); }
  /// Waits for the program to end; its exit status, or 128 plus its signal.
  int WaitForExit(int timeout_ms = 5000);
  /// Whether the program is still running.
  bool Running();
  /// The process id of the program.
  int Pid() const { return pid_; }
  /// The process id of the program's child (velmor under a shell), waiting
  /// for it to appear; -1 if none does.
  int ChildPid() const;
  /// The terminal's settings, flattened so they compare with ==.
  std::string TerminalSettings() const;
  /// The settings the terminal had before the program started.
  const std::string& InitialSettings() const { return initial_settings_; }
  /// Processor time the program has used, in clock ticks.
  long CpuTicks() const;
  /// Gives the terminal a new width, as a user resizing the window does.
  void Resize(int columns);
  /// The process group the terminal is given to (a shell's running job).
  int ForegroundGroup() const;

 private:
  int master_ = -1;
  int slave_ = -1;  // held open so the settings outlive the program
  int pid_ = -1;
  int status_ = -1;
  std::string screen_;
  std::size_t seen_ = 0;
  std::string initial_settings_;
};

}  // namespace velmor::testing

namespace velmor::testing {

/// A FIFO a test writes a sheet into as slowly as it likes; held open for
/// reading and writing, so that the program's open does not wait and its
/// input ends only when the test closes it.
class Feeder {
 public:
  /// Makes the FIFO at `path` and opens it.
  explicit Feeder(const std::string& path);
  ~Feeder();
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;
  /// Whether the FIFO was made and opened.
  bool IsOpen() const { return fd_ >= 0; }
  /// Writes all of `bytes`, waiting for room, unless `stop` says to give up.
  void Write(std::string_view bytes, const std::atomic<bool>* stop = nullptr);
  /// Waits until the reader has taken every byte written; false after `timeout_ms`.
  bool WaitUntilTaken(int timeout_ms = 5000);
  /// Closes the FIFO: the reader comes to the end of its input.
  void Close();

 private:
  int fd_ = -1;
};

/// Writes `lines` into a feeder over and over on a thread of its own, with
/// `pause_ms` between blocks, until stopped: a job that never ends by itself.
class EndlessFeed {
 public:
  EndlessFeed(Feeder& feeder, std::string_view lines, int pause_ms = 0);
  ~EndlessFeed();
  EndlessFeed(const EndlessFeed&) = delete;
  EndlessFeed& operator=(const EndlessFeed&) = delete;
  /// Stops writing and waits for the thread.
  void Stop();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velmor::testing
