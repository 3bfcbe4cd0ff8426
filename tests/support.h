// Helpers shared by the tests: observing fatal failures and console output,
// scratch folders, and running the real programs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/failure.h"

namespace velmor::testing {

/// Thrown in place of ending the process while a FatalCatcher is alive.
struct FatalCaught {
  Failure failure;
};

/// Turns fatal failures into FatalCaught exceptions for its lifetime.
class FatalCatcher {
 public:
  FatalCatcher();
  ~FatalCatcher();
  FatalCatcher(const FatalCatcher&) = delete;
  FatalCatcher& operator=(const FatalCatcher&) = delete;
};

/// Collects console output for its lifetime.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  /// Everything printed so far.
  const std::string& Text() const { return text_; }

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
  int status = -1;  // the exit status, or 128 plus the signal that ended it
};

/// Runs `program` in `directory` with standard input read from `input` and
/// both output streams collected, each through a file.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     std::string_view input, const std::string& directory,
                     const std::vector<std::string>& environment = {});
/// The path of the built velmor program.
std::string VelmorPath();

/// The text of an encoded file read back with the built-in tables, one
/// source line per element.
std::vector<std::string> DecodeWithBuiltInTables(std::string_view encoded);

}  // namespace velmor::testing
