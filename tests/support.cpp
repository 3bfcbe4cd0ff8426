#include "tests/support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "shell/console.h"
#include "shell/fatal.h"

namespace velmor::testing {

namespace {

[[noreturn]] void ThrowFatal(Failure failure) {
  throw FatalCaught{failure};
}

}  // namespace

FatalCatcher::FatalCatcher() {
  SetFatalHook(ThrowFatal);
}
FatalCatcher::~FatalCatcher() {
  SetFatalHook(nullptr);
}

ConsoleCapture::ConsoleCapture() {
  CaptureConsole(&text_);
}
ConsoleCapture::~ConsoleCapture() {
  CaptureConsole(nullptr);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmor-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     std::string_view input, const std::string& directory,
                     const std::vector<std::string>& environment) {
  TempDir streams;
  const std::string in_path = streams / "stdin";
  const std::string out_path = streams / "stdout";
  const std::string err_path = streams / "stderr";
  WriteFile(in_path, input);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  RunResult result;
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

std::string VelmorPath() {
  return VELMOR_BINARY;
}

std::vector<std::string> DecodeWithBuiltInTables(std::string_view encoded) {
  const CodeTables tables = BuiltInTables();
  std::vector<std::string> lines;
  std::string digits;
  for (const char byte : encoded) {
    if (byte >= '0' && byte <= '9') digits += byte;
  }
  std::string line;
  for (std::size_t at = 0; at + 4 <= digits.size(); at += 4) {
    const int group = std::stoi(digits.substr(at, 4));
    if (group == 1) {
      lines.push_back(line);
      line.clear();
    } else if (const auto byte = DecodeGroup(group, tables)) {
      line += static_cast<char>(*byte);
    } else {
      throw std::runtime_error("bad group " + digits.substr(at, 4));
    }
  }
  return lines;
}

}  // namespace velmor::testing
