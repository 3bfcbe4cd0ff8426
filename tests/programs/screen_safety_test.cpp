// Text that reaches a terminal from velmor-decode and from both programs'
// messages: in the terminal's own character set, no control byte raw.
#include <gtest/gtest.h>

#include <filesystem>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::TempDir;
using testing::WriteFile;

// Whether a terminal in a UTF-8 (or else an 8-bit) locale could take some of
// `screen` as a control: C0 but CR and LF, DEL, or C1 (U+0080 to U+009F in
// UTF-8, the bytes 0x80 to 0x9F raw).
bool HoldsAControl(const std::string& screen, bool utf8) {
  for (std::size_t at = 0; at < screen.size(); ++at) {
    const auto byte = static_cast<unsigned char>(screen[at]);
    if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7F) return true;
    if (!utf8) {
      if (byte >= 0x80 && byte <= 0x9F) return true;
      continue;
    }
    if (byte < 0x80) continue;
    if (byte == 0xC2 && at + 1 < screen.size() &&
        static_cast<unsigned char>(screen[at + 1]) <= 0x9F) {
      return true;
    }
    // The continuation bytes of a character are part of it, not controls.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
    if (length == 1) return true;
    at += length - 1;
  }
  return false;
}

std::string EncodedLine(std::string_view line) {
  RandomGenerator random(5);
  std::string encoded;
  AppendEncodedLine(encoded, line, BuiltInTables(), random);
  return encoded;
}

class ScreenSafety : public ::testing::Test {
 protected:
  // What `program` (velmor-decode unless named) shows on a terminal in `locale`.
  std::string Screen(const std::vector<std::string>& arguments, const std::string& locale,
                     const std::vector<std::string>& more_environment = {},
                     const std::string& program = testing::DecodePath()) {
    std::vector<std::string> environment{locale};
    environment.insert(environment.end(), more_environment.begin(), more_environment.end());
    PtySession session(arguments, dir_.Path().string(), environment, {}, program);
    session.WaitForExit();
    return session.Screen();
  }

  TempDir dir_;
};

TEST_F(ScreenSafety, DecodedTextOnATerminalCannotDriveIt) {
  // A title change, a C1 CSI in UTF-8 and raw, and a sheet's own è.
  const std::string line =
      "A\x1b]0;owned\x07 \xc2\x9b"
      "2J \x9b"
      "2J \x8a";
  WriteFile(dir_ / "evil.enc", EncodedLine(line));
  for (const std::string locale : {"LANG=C.UTF-8", "LANG=C"}) {
    const std::string screen = Screen({"evil.enc"}, locale);
    EXPECT_FALSE(HoldsAControl(screen, locale == "LANG=C.UTF-8")) << locale << screen;
    EXPECT_NE(screen.find("]0;owned"), std::string::npos) << locale << screen;
  }
  EXPECT_NE(Screen({"evil.enc"}, "LANG=C.UTF-8").find("\xc3\xa8"), std::string::npos)
      << "code page 437 in the locale's character set";
  // An 8-bit locale of the system's own making, where the è is one byte.
  const std::string locales = dir_ / "locales";
  std::filesystem::create_directory(locales);
  const testing::RunResult made = testing::RunProgram(
      "/usr/bin/localedef", {"-i", "it_IT", "-f", "ISO-8859-1", locales + "/it_IT.ISO-8859-1"}, "",
      dir_.Path().string());
  if (made.status == 0) {
    const std::string latin = Screen({"evil.enc"}, "LANG=it_IT.ISO-8859-1", {"LOCPATH=" + locales});
    EXPECT_FALSE(HoldsAControl(latin, false)) << latin;
    EXPECT_NE(latin.find(" \xe8\r"), std::string::npos) << latin;
  }
  const testing::RunResult redirected =
      testing::RunProgram(testing::DecodePath(), {"evil.enc"}, {}, dir_.Path().string());
  EXPECT_EQ(redirected.out, line + "\r\n") << "redirected, byte for byte";
}

// A sheet and an answer file written as UTF-8 show as their text on a
// terminal, in any locale's own character set, and stay byte for byte
// when redirected.
TEST_F(ScreenSafety, Utf8SheetIsShownAsItsText) {
  const std::string line = "NICOL\xc3\x92,X,6";
  WriteFile(dir_ / "caff\xc3\xa8.txt", line + "\r\n");
  WriteFile(dir_ / "team.enc", EncodedLine(line));
  WriteFile(dir_ / "answers.txt", "caff\xc3\xa8.txt\r\nout.enc\r\nn\r\n");
  struct Case {
    std::vector<std::string> environment;
    std::string record;
    std::string answer;
  };
  std::vector<Case> cases = {
      {{"LANG=C.UTF-8"}, line, "caff\xc3\xa8.txt"},
      {{"LANG=C"}, "NICOL?,X,6", "caff?.txt"},
  };
  const std::string locales = dir_ / "locales";
  std::filesystem::create_directory(locales);
  if (testing::RunProgram("/usr/bin/localedef",
                          {"-i", "it_IT", "-f", "ISO-8859-1", locales + "/it_IT.ISO-8859-1"}, "",
                          dir_.Path().string())
          .status == 0) {
    cases.push_back(
        {{"LANG=it_IT.ISO-8859-1", "LOCPATH=" + locales}, "NICOL\xd2,X,6", "caff\xe8.txt"});
  }
  for (const Case& c : cases) {
    const std::string& locale = c.environment.front();
    const std::vector<std::string> more(c.environment.begin() + 1, c.environment.end());
    const std::string decoded = Screen({"team.enc"}, locale, more);
    // A terminal not in raw mode turns each line end into CR CR LF.
    EXPECT_NE(decoded.find(c.record + "\r"), std::string::npos) << locale << decoded;
    const std::string checked = Screen({"--check", "team.enc"}, locale, more);
    EXPECT_NE(checked.find("Record  1 : " + c.record + "\r"), std::string::npos)
        << locale << checked;
    // velmor with its answers from the file: the echoed answer and the record.
    const std::string session =
        Screen({"-c", testing::VelmorPath() + " < answers.txt"}, locale, more, "/bin/sh");
    EXPECT_NE(session.find("Input  file ? " + c.answer + "\r"), std::string::npos)
        << locale << session;
    EXPECT_NE(session.find("Record  1 : " + c.record + "\r"), std::string::npos)
        << locale << session;
  }
  const testing::RunResult redirected = testing::RunProgram(
      testing::VelmorPath(), {}, testing::ReadFile(dir_ / "answers.txt"), dir_.Path().string());
  EXPECT_NE(redirected.out.find("Input  file ? caff\xc3\xa8.txt\r\n"), std::string::npos)
      << redirected.out;
  EXPECT_NE(redirected.out.find("Record  1 : " + line + "\r\n"), std::string::npos)
      << redirected.out;
  EXPECT_EQ(testing::DecodeWithBuiltInTables(testing::ReadFile(dir_ / "out.enc")),
            std::vector<std::string>{line})
      << "the encoded file keeps the sheet's bytes";
}

TEST_F(ScreenSafety, NamesInMessagesCannotDriveTheTerminal) {
  const std::string name =
      "csi\xc2\x9b"
      "2J\x1b[1m.enc";
  std::filesystem::copy_file(std::string(VELMOR_SOURCE_DIR) + "/examples/team.txt",
                             dir_ / "team.txt");
  const std::vector<std::vector<std::string>> runs = {
      {name},  // the decoder's message on standard error
      {"--check", name},
  };
  // Without UTF-8 the lead byte is a character of the locale's own, and only
  // the C1 byte after it goes.
  const std::pair<std::string, std::string> shown[] = {{"LANG=C.UTF-8", "csi?2J?[1m.enc"},
                                                       {"LANG=C", "csi\xc2?2J?[1m.enc"}};
  for (const std::vector<std::string>& arguments : runs) {
    for (const auto& [locale, safe_name] : shown) {
      const std::string screen = Screen(arguments, locale);
      EXPECT_FALSE(HoldsAControl(screen, locale == "LANG=C.UTF-8")) << locale << screen;
      EXPECT_NE(screen.find(safe_name), std::string::npos) << locale << screen;
    }
  }
  // velmor's own line on standard error, for a table file it cannot use.
  const std::string screen =
      Screen({}, "LANG=C.UTF-8", {"VELMOR_TABLES=" + name}, testing::VelmorPath());
  EXPECT_FALSE(HoldsAControl(screen, true)) << screen;
  EXPECT_NE(screen.find("VELMOR_TABLES=csi?2J?[1m.enc: File not found"), std::string::npos)
      << screen;
}

}  // namespace
}  // namespace velmor
