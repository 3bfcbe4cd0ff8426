// What the terminal tests share: a scratch folder holding a one-player sheet,
// for a test that starts velmor there on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support.h"

namespace velmor::testing {

/// The sheet the folder holds as team.txt.
inline constexpr std::string_view kOnePlayerSheet = "ROSSI,P,6\r\n";
/// The Left arrow, as a terminal sends it.
inline constexpr std::string_view kLeftKey = "\x1b[D";

/// A scratch folder holding team.txt, made afresh for each test.
class SheetFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "team.txt", kOnePlayerSheet); }
  /// The folder's path.
  std::string Dir() const { return dir_.Path().string(); }
  TempDir dir_;
};

}  // namespace velmor::testing
