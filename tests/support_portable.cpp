// Helpers shared by every test: keeping console output, scratch folders and
// files, and reading an encoded file back.
#include "tests/support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "decoder/decoder.h"
#include "encoder/code_tables.h"
#include "io/streams.h"
#include "text/console.h"

namespace velmor::testing {

ConsoleCapture::ConsoleCapture() {
  ConsoleSetup setup;
  setup.buffer = &text_;
  StartConsole(setup);
}
ConsoleCapture::~ConsoleCapture() {
  StartConsole(DetectConsole());
}
const std::string& ConsoleCapture::Text() {
  FlushConsole();
  return text_;
}

TempDir::TempDir() {
  // A drive's colon has no place in Velmor's file names, so on a system with
  // drives the folder is named from the root of the current one.
  std::filesystem::path base = std::filesystem::temp_directory_path();
  if (base.has_root_name()) {
    const std::filesystem::path current = std::filesystem::current_path();
    if (base.root_name() != current.root_name()) base = current;
    base = base.root_directory() / base.relative_path();
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("velmor-test-" + std::to_string(random() % 1000000000u));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch folder could be made");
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

std::vector<std::string> DecodeWithBuiltInTables(std::string_view encoded) {
  const CodeTables tables = BuiltInTables();
  Decoder decoder(tables);
  std::vector<std::string> lines;
  if (!decoder.FeedLines(encoded, [&lines](std::string_view line) { lines.emplace_back(line); }) ||
      !decoder.Finish()) {
    throw std::runtime_error("not an encoded text: " + decoder.Fault());
  }
  return lines;
}

}  // namespace velmor::testing
