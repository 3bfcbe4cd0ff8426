// Encoded files made by the real velmor, and velmor-decode run on them, for
// the end-to-end tests of reading sheets back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "encoder/random.h"
#include "tests/support.h"

namespace velmor::testing {

/// Encodes `sheet` with velmor /N in `dir`, with the table file `tables`
/// when one is named, and gives the encoded file.
inline std::string Encode(const TempDir& dir, std::string_view sheet,
                          const std::string& tables = {}) {
  WriteFile(dir / "sheet", sheet);
  std::filesystem::remove(dir / "encoded");
  std::vector<std::string> environment;
  if (!tables.empty()) environment.push_back("VELMOR_TABLES=" + tables);
  const RunResult run =
      RunProgram(VelmorPath(), {"/N"}, "sheet\nencoded\nn", dir.Path().string(), environment);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return ReadFile(dir / "encoded");
}

/// Runs velmor-decode in `dir` with `arguments`, `input` on standard input
/// and `environment` added.
inline RunResult Decode(const TempDir& dir, const std::vector<std::string>& arguments,
                        std::string_view input = {},
                        const std::vector<std::string>& environment = {}) {
  return RunProgram(DecodePath(), arguments, input, dir.Path().string(), environment);
}

/// `count` copies of the line "ROSSI,P,6" encoded with the built-in tables.
inline std::string EncodedCopies(std::size_t count) {
  RandomGenerator random(7);
  std::string encoded;
  for (std::size_t copy = 0; copy < count; ++copy) {
    AppendEncodedLine(encoded, "ROSSI,P,6", BuiltInTables(), random);
  }
  return encoded;
}

/// The mode of `path` itself, a link not followed; 0 when there is nothing.
inline unsigned ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0u;
}

/// The names of the decoder's temporary files in `dir`.
inline std::vector<std::string> TemporaryFiles(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".velmor-")) names.push_back(name);
  }
  return names;
}

}  // namespace velmor::testing
