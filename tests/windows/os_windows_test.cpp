// The Windows implementation of the OS layer where it differs from POSIX:
// code page 437 names, file identities, replacing renames, the random
// source and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "shell/files.h"
#include "shell/os_files.h"
#include "shell/os_process.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::TempDir;

TEST(WindowsFiles, NamesAreCodePage437AsUtf16) {
  TempDir dir;
  // 0x8A is è and 0x9B is ¢ in code page 437. The name is put together by
  // hand: a path object would read its bytes in another character set.
  const std::string name = dir.Path().string() + "\\caff\x8A \x9B.txt";
  OpenOutput(name, kOutputChannel);
  WriteText(kOutputChannel, "x");
  CloseFile(kOutputChannel);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / L"caff\u00E8 \u00A2.txt"));
  EXPECT_FALSE(OpenInput(name, kInputChannel));
  CloseFile(kInputChannel);
}

TEST(WindowsFiles, IdentityIsTheFileNotTheName) {
  TempDir dir;
  testing::WriteFile(dir / "team.txt", "a");
  testing::WriteFile(dir / "other.txt", "a");
  std::filesystem::create_hard_link(dir / "team.txt", dir / "hard.txt");
  const auto team = os::IdentityOfPath(dir / "team.txt");
  ASSERT_TRUE(team);
  EXPECT_EQ(os::IdentityOfPath(dir / "hard.txt"), team);
  EXPECT_EQ(os::IdentityOfPath(dir / ".\\TEAM.TXT"), team) << "another spelling";
  EXPECT_NE(os::IdentityOfPath(dir / "other.txt"), team);
  EXPECT_FALSE(os::IdentityOfPath(dir / "missing.txt"));
  const os::OpenResult opened = os::OpenForReading(dir / "team.txt");
  EXPECT_EQ(os::IdentityOf(opened.file), team);
}

TEST(WindowsFiles, RenameReplacesTheTarget) {
  TempDir dir;
  testing::WriteFile(dir / "new.txt", "new");
  testing::WriteFile(dir / "old.txt", "old and longer");
  EXPECT_FALSE(os::RenameFile(dir / "new.txt", dir / "old.txt"));
  EXPECT_EQ(testing::ReadFile(dir / "old.txt"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "new.txt"));
  EXPECT_EQ(os::RenameFile(dir / "new.txt", dir / "old.txt"), Failure::kFileNotFound);
}

TEST(WindowsProcess, RandomBytesAndASubSecondClock) {
  std::array<unsigned char, 64> first{};
  std::array<unsigned char, 64> second{};
  ASSERT_TRUE(os::SecureRandomBytes(first));
  ASSERT_TRUE(os::SecureRandomBytes(second));
  EXPECT_NE(first, second);
  const std::uint64_t before = os::ClockSeed();
  os::SleepMilliseconds(2);
  EXPECT_NE(os::ClockSeed(), before) << "two seeds within a second differ";
}

}  // namespace
}  // namespace velmor
