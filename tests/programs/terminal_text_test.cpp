// What a person sees of text at a pseudo-terminal: characters beyond ASCII,
// code page 437 in each locale's own set, wide characters, long rows, and no
// byte that could drive the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/programs/sheet_folder.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::PtySession;
using testing::WriteFile;

constexpr std::string_view kSheet = testing::kOnePlayerSheet;
constexpr std::string_view kLeft = testing::kLeftKey;

// Adds nothing to the shared fixture, which supplies `dir_` and `Dir()`; the class only gives
// these tests a suite name.
class TerminalText : public testing::SheetFolderTest {};

TEST_F(TerminalText, Utf8CharacterIsOneCharacter) {
  WriteFile(dir_ / "squadra\xc3\xa8.txt", kSheet);
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // The sheet's name has one è and two are typed, so the job starts only if the arrows and
  // Backspace both work on whole characters. Moving or deleting by bytes would leave half of a
  // two-byte è in the name, and no such file exists.
  session.Type("squadra\xc3\xa8\xc3\xa8.txt");
  // Five characters left stands behind the second è, which Backspace removes whole.
  session.Type("\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x7f\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  EXPECT_TRUE(session.WaitFor("mumble")) << session.Screen();
}

TEST_F(TerminalText, CombiningMarkMovesAndGoesWithItsCharacter) {
  WriteFile(dir_ / "cafe\xcc\x81.txt", kSheet);
  PtySession session({"/N"}, Dir());
  // Left five times stands before the e and its accent, behind the stray X.
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // Four steps pass ".txt" and the fifth passes the e together with its accent. If the accent took
  // a step of its own, the cursor would stop between the two and Backspace would spare the X.
  session.Type("cafXe\xcc\x81.txt\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x7f\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  ASSERT_TRUE(session.WaitFor("Yeah!")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
  session.Type("y");
  // Backspace removes the second e with its accent.
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  // The literal is split because a hex escape takes in every hex digit that follows it, so "\x81e"
  // would be read as one escape.
  session.Type(
      "cafe\xcc\x81"
      "e\xcc\x81.txt\x1b[D\x1b[D\x1b[D\x1b[D\x7f\r");
  ASSERT_TRUE(session.WaitFor("Output file ? "));
  session.Type("out.txt\r");
  EXPECT_TRUE(session.WaitFor("Yeah!")) << session.Screen();
}

TEST_F(TerminalText, CodePage437ShowsInTheLocalesCharacterSet) {
  for (const auto& [locale, masseur] : {std::pair{"LANG=C.UTF-8", "Non c'\xc3\xa8 massaggiatore"},
                                        std::pair{"LANG=C", "Non c'? massaggiatore"}}) {
    // PtySession unsets LC_ALL and LC_CTYPE in the child, so LANG alone chooses the character set
    // here. The C locale has no è, hence the question mark in its expected line.
    PtySession session({}, Dir(), {locale});
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    // Both answers go in at once; the second waits in the terminal's input until the program asks
    // for it.
    session.Type("team.txt\rout.txt\r");
    EXPECT_TRUE(session.WaitFor(std::string(masseur) + "\r\n")) << locale << session.Screen();
  }
}

TEST_F(TerminalText, ControlBytesFromASheetNeverReachTheTerminal) {
  WriteFile(dir_ / "evil.txt", "\x1b[2J\x1b]0;owned\x07\r\n");
  for (const char* locale : {"LANG=C.UTF-8", "LANG=C"}) {
    PtySession session({}, Dir(), {locale});
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("evil.txt\rout.txt\r");
    // The question comes after the report, so by now the screen holds the whole record and a
    // search for missing bytes means something.
    ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
    const std::string screen = session.Screen();
    EXPECT_EQ(screen.find('\x1b'), std::string::npos) << locale;
    EXPECT_EQ(screen.find('\x07'), std::string::npos) << locale;
    // In UTF-8 the escape byte shows as the arrow that code page 437 draws for it, U+2190. The C
    // locale cannot show that arrow, so each control becomes a question mark.
    const std::string shown =
        std::string(locale) == "LANG=C" ? "?[2J?]0;owned?" : "\xe2\x86\x90[2J";
    EXPECT_NE(screen.find("Record  1 : " + shown), std::string::npos) << screen;
  }
}

TEST_F(TerminalText, LongRecordWrapsWithoutAnEmptyRow) {
  // An 80-character record fills the row exactly; its line end must not add a blank row.
  const std::string record(80, 'x');
  WriteFile(dir_ / "long.txt", record + "\r\n");
  PtySession session({}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("long.txt\rout.txt\r");
  // The label takes 12 of the 80 columns, so the record starts on the next row and fills it.
  // Exactly one line end may stand between its last x and the error.
  EXPECT_TRUE(session.WaitFor("Record  1 : \r\n" + record + "\r\n*ERROR* Ruolo non corretto\r\n"))
      << session.Screen();
}

TEST_F(TerminalText, WideCharactersTakeTheirColumns) {
  PtySession session({"/N"}, Dir());
  ASSERT_TRUE(session.WaitFor("Input  file ? "));
  session.Type("\xe6\xbc\xa2\xe5\xad\x97");  // two CJK characters, two columns each
  session.Type(kLeft);
  // The prompt takes 14 columns and the first character 2, so the cursor must return to column 16,
  // before the second character. Counting characters would give 15, and counting bytes 17.
  EXPECT_TRUE(session.WaitFor("\xe5\xad\x97\r\x1b[16C")) << session.Unread();
}

TEST_F(TerminalText, DumbOrUnknownTerminalGetsNoCursorMovement) {
  for (const char* term : {"TERM=dumb", "TERM=frobnicator"}) {
    // The child sets TERM to xterm before it applies this list, so `term` replaces that default.
    PtySession session({"/N"}, Dir(), {"LANG=C.UTF-8", term});
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("teamx\x7f");
    session.Type(std::string(kLeft) + ".txt\r");  // Left does nothing here
    // Without cursor movement, Backspace rubs out the x with "\b \b". Had Left moved the cursor,
    // ".txt" would have gone in before the m and the name would be wrong.
    ASSERT_TRUE(session.WaitFor("teamx\b \b.txt\r\nOutput file ? ")) << term << session.Screen();
    // Ctrl-U drops the whole answer, shown as one "\b \b" for each of the four letters of "junk".
    session.Type("junk\x15out.txt\r");
    ASSERT_TRUE(session.WaitFor("junk\b \b\b \b\b \b\b \bout.txt\r\nmumble")) << session.Screen();
    ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
    session.Type("n");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(session.Screen().find('\x1b'), std::string::npos) << term;
  }
}

TEST_F(TerminalText, EveryLocaleGetsItsOwnCharacterSetAndNoRawC1Byte) {
  const std::string locales = dir_ / "locales";
  std::filesystem::create_directory(locales);
  // The locale is built inside the test folder and found through LOCPATH, so the test neither
  // needs it installed nor changes the system.
  const testing::RunResult made = testing::RunProgram(
      "/usr/bin/localedef", {"-i", "it_IT", "-f", "ISO-8859-1", locales + "/it_IT.ISO-8859-1"}, "",
      Dir());
  // A localedef that is not installed lands here too, since RunProgram reports 127 when the
  // program cannot be started.
  if (made.status != 0) {
    GTEST_SKIP() << "localedef cannot make it_IT.ISO-8859-1 here (Debian package locales)";
  }
  // In code page 437 these bytes are ¢ and è, which ISO-8859-1 holds as \xa2 and \xe8. Sent
  // unchanged, \x9b would be a C1 control that opens a terminal sequence, and "2J" would complete
  // it.
  WriteFile(dir_ / "evil.txt",
            "\x9b"
            "2J\x8a\r\n");
  struct Case {
    std::vector<std::string> environment;
    std::string masseur;
    std::string record;
  };
  const Case cases[] = {
      {{"LOCPATH=" + locales, "LANG=it_IT.ISO-8859-1"},
       "Non c'\xe8 massaggiatore",
       "\xa2"
       "2J\xe8"},
      {{"LANG=C"}, "Non c'? massaggiatore", "?2J?"},
  };
  for (const Case& c : cases) {
    PtySession session({}, Dir(), c.environment);
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    session.Type("team.txt\rout.txt\r");
    EXPECT_TRUE(session.WaitFor(c.masseur + "\r\n")) << c.environment.back() << session.Screen();
    ASSERT_TRUE(session.WaitFor("Continuo? (y/n)"));
    // A C1 control typed in the answer is neither echoed nor taken.
    session.Type("yev\x9bil.txt\rout.txt\r");
    // This record can appear only if the name arrived as evil.txt, with the typed control dropped
    // from its middle.
    EXPECT_TRUE(session.WaitFor("Record  1 : " + c.record + "\r\n")) << session.Screen();
    // Searching for single bytes suits these one-byte character sets; in UTF-8 the same values
    // also occur inside ordinary characters.
    EXPECT_EQ(session.Screen().find_first_of("\x9b\x8a"), std::string::npos)
        << c.environment.back();
  }
}

TEST_F(TerminalText, TypedC1ControlIsNeverEchoed) {
  for (const auto& [locale, control] :
       {std::pair{"LANG=C.UTF-8", "\xc2\x9b"}, std::pair{"LANG=C", "\x9b"}}) {
    PtySession session({"/N"}, Dir(), {locale});
    ASSERT_TRUE(session.WaitFor("Input  file ? "));
    // The control is U+009B, two bytes in UTF-8 and one in the C locale. The job goes ahead only
    // if it is dropped and the name reads team.txt.
    session.Type(std::string("tea") + control + "m.txt\rout.txt\r");
    ASSERT_TRUE(session.WaitFor("mumble")) << locale << " team.txt was found";
    EXPECT_EQ(session.Screen().find(control), std::string::npos) << locale;
  }
}

}  // namespace
}  // namespace velmor
