// The Windows implementation of the OS layer where it differs from POSIX:
// code page 437 names, file identities and the files the process holds,
// kinds of names, wildcards, replacing renames, character widths, the random source
// and the clock; the console by its names.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/fatal.h"
#include "io/files.h"
#include "platform/os_files.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "tests/support.h"
#include "text/format.h"

namespace velmor {
namespace {

using testing::TempDir;

TEST(WindowsFiles, NamesAreCodePage437AsUtf16) {
  TempDir dir;
  // 0x8A is è and 0x9B is ¢ in code page 437. The name is put together by
  // hand: a path object would read its bytes in another character set.
  const std::string name = dir.Path().string() + "\\caff\x8A \x9B.txt";
  OpenOutput(name, kOutputChannel, kRecordEnd);
  CloseFile(kOutputChannel);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / L"caff\u00E8 \u00A2.txt"));
  // The result is the failure, if there is one, so false means that the same bytes found the file
  // again.
  EXPECT_FALSE(OpenInput(name, kInputChannel));
  CloseFile(kInputChannel);
}

TEST(WindowsFiles, NameTypedAsUtf8IsTheSameFile) {
  TempDir dir;
  // Typed at the console, the è arrives as UTF-8; from a redirected file as
  // code page 437. Both name one file.
  const std::string typed = dir.Path().string() + "\\caff\xC3\xA8.txt";
  const std::string redirected = dir.Path().string() + "\\caff\x8A.txt";
  OpenOutput(typed, kOutputChannel, kRecordEnd);
  CloseFile(kOutputChannel);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / L"caff\u00E8.txt"));
  EXPECT_EQ(os::IdentityOfPath(typed), os::IdentityOfPath(redirected));
  // Two names without a file would both give an empty identity and compare equal, so the file is
  // also opened by the spelling that did not create it.
  EXPECT_FALSE(OpenInput(redirected, kInputChannel));
  CloseFile(kInputChannel);
}

TEST(WindowsFiles, WildcardsMatchLongNamesInNameOrder) {
  TempDir dir;
  // Where the volume keeps 8.3 names, roma.encoded also has a short name ending in .ENC, which the
  // Windows file search matches against *.enc. It must stay out of the list, since the long name
  // alone counts.
  for (const char* name : {"toro.enc", "Juve.enc", "lazio.enc", "roma.encoded"}) {
    testing::WriteFile(dir / name, "0001");
  }
  // A name outside ASCII by its UTF-16 form, which the expansion gives as UTF-8.
  std::ofstream(dir.Path() / L"b\u00E8.enc") << "0001";
  // A folder whose name fits the pattern is not a file to decode and must be left out too.
  std::filesystem::create_directory(dir / "old.enc");
  const std::string folder = dir.Path().string() + "\\";
  struct Case {
    std::string word;
    std::vector<std::string> names;
  };
  // The order ignores case: by plain bytes Juve would come before the name in b. A pattern that
  // matches nothing comes back as it was typed, and so does a word without wildcards, which is why
  // juve.enc keeps its small j although the file is Juve.enc.
  const Case cases[] = {
      {folder + "*.enc",
       {folder + "b\xC3\xA8.enc", folder + "Juve.enc", folder + "lazio.enc", folder + "toro.enc"}},
      {folder + "?ORO.*", {folder + "toro.enc"}},
      {folder + "*.zz", {folder + "*.zz"}},
      {folder + "juve.enc", {folder + "juve.enc"}},
      {"-", {"-"}},
  };
  for (const Case& c : cases) EXPECT_EQ(os::ExpandFileArgument(c.word), c.names) << c.word;
}

TEST(WindowsFiles, IdentityIsTheFileNotTheName) {
  TempDir dir;
  testing::WriteFile(dir / "team.txt", "a");
  testing::WriteFile(dir / "other.txt", "a");
  // A hard link gives one file a second name, so comparing paths could not tell that the two are
  // the same. other.txt has the same content as team.txt, so comparing content would not do
  // either.
  std::filesystem::create_hard_link(dir / "team.txt", dir / "hard.txt");
  const auto team = os::IdentityOfPath(dir / "team.txt");
  ASSERT_TRUE(team);
  EXPECT_EQ(os::IdentityOfPath(dir / "hard.txt"), team);
  EXPECT_EQ(os::IdentityOfPath(dir / ".\\TEAM.TXT"), team) << "another spelling";
  EXPECT_NE(os::IdentityOfPath(dir / "other.txt"), team);
  EXPECT_FALSE(os::IdentityOfPath(dir / "missing.txt"));
  const os::OpenResult opened = os::OpenForReading(dir / "team.txt");
  // An open handle and a name must give the same identity, or a file already open could not be
  // recognised when it is named again.
  EXPECT_EQ(os::IdentityOf(opened.file), team);
}

TEST(WindowsFiles, RenameReplacesTheTarget) {
  TempDir dir;
  testing::WriteFile(dir / "new.txt", "new");
  // The old text is the longer one, so a target written over in place instead of replaced would
  // show its tail.
  testing::WriteFile(dir / "old.txt", "old and longer");
  EXPECT_FALSE(os::RenameFile(dir / "new.txt", dir / "old.txt"));
  EXPECT_EQ(testing::ReadFile(dir / "old.txt"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "new.txt"));
  // The first rename took new.txt away, so the same call now has no source and reports that.
  EXPECT_EQ(os::RenameFile(dir / "new.txt", dir / "old.txt"), Failure::kFileNotFound);
}

TEST(WindowsFiles, OpenOutputRefusesEveryFileTheProcessHolds) {
  TempDir dir;
  testing::WriteFile(dir / "held.txt", "kept");
  std::filesystem::create_hard_link(dir / "held.txt", dir / "link.txt");
  // The file is held by a handle of the OS layer and not on either channel, so the refusals below
  // must come from the identity of the file and not from a channel in use.
  const os::OpenResult held = os::OpenForReading(dir / "held.txt");
  ASSERT_TRUE(held.file.IsOpen());
  for (const std::string& name :
       {dir / "held.txt", dir / "HELD.TXT", dir / "link.txt", dir / ".\\held.txt"}) {
    EXPECT_EQ(testing::FailureOfOpening([&] { OpenOutput(name, kOutputChannel, kRecordEnd); }),
              Failure::kFileAlreadyOpen)
        << name;
    EXPECT_EQ(OpenInput(name, kInputChannel), Failure::kFileAlreadyOpen) << name;
  }
  // Opening for output would empty the file, so the refusal has to come before anything is cut.
  EXPECT_EQ(testing::ReadFile(dir / "held.txt"), "kept");
  // A file nobody holds still opens, and on the very channel that was refused four times, so a
  // refusal does not leave the channel taken.
  EXPECT_EQ(
      testing::FailureOfOpening([&] { OpenOutput(dir / "free.txt", kOutputChannel, kRecordEnd); }),
      std::nullopt);
}

TEST(WindowsFiles, KindsSizesAndCuts) {
  TempDir dir;
  testing::WriteFile(dir / "team.txt", "0123456789");
  EXPECT_EQ(os::KindOfPath(dir / "team.txt"), os::FileKind::kRegular);
  EXPECT_EQ(os::KindOfTarget(dir / "team.txt"), os::FileKind::kRegular);
  EXPECT_EQ(os::KindOfPath(dir.Path().string()), os::FileKind::kDirectory);
  EXPECT_EQ(os::KindOfPath(dir / "missing.txt"), os::FileKind::kMissing);
  EXPECT_EQ(os::KindOfTarget("NUL"), os::FileKind::kCharacterDevice);

  const auto resolved = os::ResolvedPath(dir / ".\\team.txt");
  ASSERT_TRUE(resolved);
  // How a resolved path is spelled is left open; what counts is that it leads to the same file.
  EXPECT_EQ(os::IdentityOfPath(*resolved), os::IdentityOfPath(dir / "team.txt")) << *resolved;
  EXPECT_FALSE(os::ResolvedPath(dir / "missing.txt"));

  os::OpenResult opened = os::OpenForWriting(dir / "team.txt");
  ASSERT_TRUE(opened.file.IsOpen());
  // The size is still 10 after opening for writing: the open itself does not cut the file, and
  // shortening it is a separate step, CutBackTo.
  EXPECT_EQ(os::SizeOfRegularFile(opened.file), 10u);
  os::CutBackTo(opened.file, 4);
  EXPECT_EQ(os::SizeOfRegularFile(opened.file), 4u);
  EXPECT_FALSE(os::Close(opened.file));
  EXPECT_EQ(testing::ReadFile(dir / "team.txt"), "0123");

  os::RemoveFile(dir / "team.txt");
  EXPECT_EQ(os::KindOfPath(dir / "team.txt"), os::FileKind::kMissing);
}

TEST(WindowsFiles, TemporaryFileTakesTheAccessOfWhatItReplaces) {
  TempDir dir;
  testing::WriteFile(dir / "old.txt", "old");
  // One target exists and the other does not. With no file to take the access from,
  // GivePermissionsOf must still succeed, or a new file could not be written this way.
  for (const std::string& target : {dir / "old.txt", dir / "new.txt"}) {
    std::string name;
    // The call chooses the name of the temporary file and hands it back through its second
    // argument; the rename below needs it.
    os::OpenResult temporary = os::CreateTemporaryBeside(target, name);
    ASSERT_TRUE(temporary.file.IsOpen()) << target;
    EXPECT_FALSE(os::WriteAll(temporary.file, "text"));
    EXPECT_EQ(os::GivePermissionsOf(temporary.file, target), std::nullopt) << target;
    // The close comes before the rename because Windows refuses to rename an open file unless it
    // was opened with delete sharing. It also reports a failure while the target is still
    // untouched.
    EXPECT_FALSE(os::Close(temporary.file));
    EXPECT_EQ(os::RenameFile(name, target), std::nullopt) << target;
    EXPECT_EQ(testing::ReadFile(target), "text") << target;
  }
}

// Only a process with a console can open it by name: the console test runs
// this one in a console of its own, and elsewhere it is skipped.
TEST(WindowsConsole, EveryNameOfTheConsoleIsAFileTheProcessHolds) {
  if (!os::OpenForReading("CONIN$").file.IsOpen()) GTEST_SKIP() << "no console";
  // The list is taken once, before the loop opens handles of its own, so a name found in it was
  // held by the process beforehand.
  const std::vector<os::FileIdentity> held = os::HeldFileIdentities();
  const auto is_held = [&held](const std::optional<os::FileIdentity>& identity) {
    return identity && std::find(held.begin(), held.end(), *identity) != held.end();
  };
  for (const std::string name :
       {"CON", "con", "CONIN$", "conout$", "\\\\.\\CON", "\\\\.\\CONOUT$"}) {
    EXPECT_TRUE(is_held(os::IdentityOfPath(name))) << name;
    // By the handle too, whatever it was opened for.
    const os::OpenResult written = os::OpenForWriting(name);
    ASSERT_TRUE(written.file.IsOpen()) << name;
    EXPECT_TRUE(is_held(os::IdentityOf(written.file))) << name;
    EXPECT_TRUE(os::IsTerminal(written.file)) << name;
    // The console is refused as output by the same rule as an ordinary file that is held,
    // whichever of its names is used.
    EXPECT_EQ(testing::FailureOfOpening([&] { OpenOutput(name, kOutputChannel, kRecordEnd); }),
              Failure::kFileAlreadyOpen)
        << name;
    EXPECT_EQ(OpenInput(name, kInputChannel), Failure::kFileAlreadyOpen) << name;
  }
  // The null device is shared, not held.
  const os::OpenResult null = os::OpenForWriting("NUL");
  ASSERT_TRUE(null.file.IsOpen());
  EXPECT_FALSE(is_held(os::IdentityOf(null.file)));
  EXPECT_FALSE(os::IsTerminal(null.file));
}

TEST(WindowsTerminal, CharacterColumns) {
  struct Case {
    std::string_view character;
    int columns;
  };
  // The accent U+0301 combines with the character before it and adds no column, while the Chinese
  // character and the emoji take two each. Counting bytes would go wrong on every case but the
  // first.
  const Case cases[] = {
      {"a", 1},        {"\xC3\xA8", 1},     {"\xE2\x96\x91", 1},
      {"\xCC\x81", 0}, {"\xE4\xB8\xAD", 2}, {"\xF0\x9F\x98\x80", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(os::CharacterColumns(c.character), c.columns) << c.character;
  EXPECT_EQ(os::CharacterInLocale("a"), "a");
}

TEST(WindowsProcess, RandomBytesAndASubSecondClock) {
  std::array<unsigned char, 64> first{};
  std::array<unsigned char, 64> second{};
  ASSERT_TRUE(os::SecureRandomBytes(first));
  ASSERT_TRUE(os::SecureRandomBytes(second));
  // Two random draws of 64 bytes agree by chance once in 2 to the power 512, so equal arrays mean
  // that the source repeats itself or left them at zero.
  EXPECT_NE(first, second);
  const std::uint64_t before = os::ClockSeed();
  // A seed taken from whole seconds would almost surely be the same again after two milliseconds.
  os::SleepMilliseconds(2);
  EXPECT_NE(os::ClockSeed(), before) << "two seeds within a second differ";
}

}  // namespace
}  // namespace velmor
