/*
 * Drives the line editor with decoded keys and checks both the text it holds and the bytes sent to
 * the screen to show each change. Editing goes through ApplyKey, which changes the editor and
 * returns an outcome; drawing goes through RedrawLine, which compares the editor before and after
 * a key and updates a view of where the cursor stands. That view must be carried from key to key,
 * since moves are worked out from the last known position. RedrawAll draws prompt and text afresh.
 */
#include <gtest/gtest.h>

#include "shell/keys.h"
#include "shell/line_editor.h"

namespace velmor {
namespace {

const std::string kLeft{'\0', scan::kLeft};
const std::string kRight{'\0', scan::kRight};
const std::string kHome{'\0', scan::kHome};
const std::string kEnd{'\0', scan::kEnd};
const std::string kDelete{'\0', scan::kDelete};

// Outcomes are ignored here, so refused or ignored keys show up only as text and cursor that did
// not change.
LineEditor Typed(const std::vector<std::string>& keys, bool utf8 = true) {
  LineEditor editor;
  editor.utf8 = utf8;
  for (const std::string& key : keys) ApplyKey(editor, key);
  return editor;
}

TEST(LineEditor, EditingKeys) {
  struct Case {
    std::vector<std::string> keys;
    std::string text;
    std::size_t cursor;
  };
  // The cursor counts bytes but moves by whole characters. For s, è, x, Left, Backspace it goes
  // from 4 to 3, then to 1 as both bytes of è are removed. Control characters are dropped in their
  // two-byte UTF-8 form too: C2 9B leaves no trace, while C2 A0 is kept.
  const Case cases[] = {
      {{"a", "b", "c"}, "abc", 3},
      {{"a", "b", "c", kLeft, kLeft, "x"}, "axbc", 2},
      {{"a", "b", "\x7f"}, "a", 1},
      {{"a", "b", "\x08", "\x08", "\x08"}, "", 0},
      {{"a", "b", "c", kHome, kDelete}, "bc", 0},
      {{"a", "b", "c", "\x01", "x", "\x05", "y"}, "xabcy", 5},
      {{"a", "b", kHome, kRight, "-", kEnd, "!"}, "a-b!", 4},
      {{"a", "b", "\x15", "c"}, "c", 1},
      {{"a", "b", "\x1b", "c"}, "c", 1},
      {{"a", kLeft, kLeft, kRight, kRight, kRight}, "a", 1},
      {{"a", "\x04", "\x09", "\x1a", std::string{'\0', 72}, std::string{'\0', 59}}, "a", 1},
      {{"s", "\xc3\xa8", "x", kLeft, "\x7f"}, "sx", 1},
      {{"\xc3\xa8", "\xc3\xa8", kLeft, kDelete}, "\xc3\xa8", 2},
      {{"a", "\xc2\x9b", "\xc2\x85", "\x9b", "\xff", "\xc2\xa0"}, "a\xc2\xa0", 3},
  };
  for (const Case& c : cases) {
    const LineEditor editor = Typed(c.keys);
    EXPECT_EQ(editor.text, c.text) << c.text;
    EXPECT_EQ(editor.cursor, c.cursor) << c.text;
  }
}

TEST(LineEditor, EnterAndBreak) {
  LineEditor editor;
  EXPECT_EQ(ApplyKey(editor, "\r"), EditOutcome::kEntered);
  EXPECT_EQ(ApplyKey(editor, "\n"), EditOutcome::kEntered);
  EXPECT_EQ(ApplyKey(editor, "\x03"), EditOutcome::kBroken);
}

TEST(LineEditor, RefusesPast255Bytes) {
  LineEditor editor;
  for (std::size_t n = 0; n < kMaxAnswerLength; ++n)
    ASSERT_EQ(ApplyKey(editor, "a"), EditOutcome::kChanged);
  EXPECT_EQ(ApplyKey(editor, "b"), EditOutcome::kRefused);
  editor.text.pop_back();
  // The text was shortened directly, so the cursor must be brought back by hand or it would point
  // past the end. One byte is now free, and è needs two.
  editor.cursor = editor.text.size();
  EXPECT_EQ(ApplyKey(editor, "\xc3\xa8"), EditOutcome::kRefused)
      << "a character is kept whole or not at all";
  EXPECT_EQ(editor.text.size(), kMaxAnswerLength - 1);
}

// Redraws as the screen receives them, starting after a prompt at column 14.
struct Screen {
  // The prompt ends at column 14 of a 20-column screen, so six cells are left on the first row.
  EditorView view{14, 20, 0, false};
  LineEditor editor;
  std::string Key(const std::string& key) {
    // ApplyKey changes the editor in place; without this copy RedrawLine would have no earlier
    // state to compare with.
    const LineEditor before = editor;
    ApplyKey(editor, key);
    return RedrawLine(view, before, editor);
  }
};

TEST(RedrawLine, MovesTheCursorInsteadOfReprinting) {
  Screen screen;
  EXPECT_EQ(screen.Key("a"), "a");
  EXPECT_EQ(screen.Key("b"), "b");
  // Absolute moves are a carriage return and a step right: one character after the prompt is
  // column 14 + 1 = 15.
  EXPECT_EQ(screen.Key(kLeft), "\r\x1b[15C");
  EXPECT_EQ(screen.Key("x"), "xb\r\x1b[16C");
  // Deleting x from "axb" moves to column 15, erases to the end of the screen, prints the
  // remaining b and returns to 15.
  EXPECT_EQ(screen.Key("\x7f"), "\r\x1b[15C\x1b[Jb\r\x1b[15C");
  EXPECT_EQ(screen.Key(kEnd), "\r\x1b[16C");
  EXPECT_EQ(screen.Key("\x1b"), "\r\x1b[14C\x1b[J");
}

TEST(RedrawLine, FollowsTheTextAcrossWrappedRows) {
  Screen screen;
  std::string sent;
  for (int n = 0; n < 6; ++n) sent += screen.Key("a");
  EXPECT_EQ(sent, "aaaaaa");  // fills the row: the cursor waits to wrap
  EXPECT_TRUE(screen.view.pending_wrap);
  EXPECT_EQ(screen.Key("b"), "b");  // the terminal wraps it to the next row
  // Seven characters after column 14 put the cursor at cell 21, which is row 1, column 1. Home is
  // cell 14 on row 0, hence one row up and 14 columns right.
  EXPECT_EQ(screen.Key(kHome), "\x1b[1A\r\x1b[14C");
  EXPECT_EQ(screen.Key(kEnd), "\x1b[1B\r\x1b[1C");
  // Column 0 takes the carriage return alone, because terminals read a step right of 0 as 1.
  EXPECT_EQ(screen.Key("\x7f"), "\r\x1b[J");  // back to the start of the second row
}

TEST(LineEditor, C1ControlWithoutUtf8IsIgnored) {
  EXPECT_EQ(Typed({"a", "\x9b", "\x85", "\xe8"}, false).text, "a\xe8");
  // A key of two bytes, as a UTF-8 terminal pastes U+009B, is tested whole.
  EXPECT_EQ(Typed({"\xc2\x9b", "\xe8\x85", "\xc2\xa0"}, false).text, "\xc2\xa0");
}

// Two columns for a three-byte character, one for any other.
int WideWhenThreeBytes(std::string_view character) {
  return character.size() == 3 ? 2 : 1;
}

TEST(RedrawLine, WideCharacterTakesTwoColumnsAndNeverSplitsOverTwoRows) {
  Screen screen;
  screen.editor.utf8 = true;
  screen.editor.columns = WideWhenThreeBytes;
  for (int n = 0; n < 5; ++n) screen.Key("a");            // the row's last column is left
  EXPECT_EQ(screen.Key("\xe6\xbc\xa2"), "\xe6\xbc\xa2");  // the terminal puts it on the next row
  // The five letters end at cell 19. The wide character does not fit in the one column left, so it
  // takes columns 0 and 1 of the next row: Left goes to column 0 and Right to column 2.
  EXPECT_EQ(screen.Key(kLeft), "\r");
  EXPECT_EQ(screen.Key(kRight), "\r\x1b[2C");
  EXPECT_EQ(screen.Key(kHome), "\x1b[1A\r\x1b[14C");
}

TEST(RedrawLine, PlainTerminalErasesWithBackspaceAndMovesNothing) {
  Screen screen;
  screen.editor.plain = true;
  EXPECT_EQ(screen.Key("a"), "a");
  EXPECT_EQ(screen.Key("b"), "b");
  // No cursor moves are sent in plain mode, so Left and Ctrl+A do nothing and the c that follows
  // lands at the end. Each erased character then costs one backspace, blank, backspace.
  EXPECT_EQ(screen.Key(kLeft), "");
  EXPECT_EQ(screen.Key("\x01"), "");
  EXPECT_EQ(screen.Key("c"), "c");
  EXPECT_EQ(screen.Key("\x7f"), "\b \b");
  EXPECT_EQ(screen.Key("\x15"), "\b \b\b \b");
  EXPECT_EQ(screen.editor.text, "");
}

TEST(RedrawAll, DrawsPromptAndTextForTheNewWidth) {
  Screen screen;
  for (int n = 0; n < 10; ++n) screen.Key("a");  // 24 cells at 20 columns: row 1
  screen.Key(kLeft);
  // Each call gets its own copy of the view, so both start from the cursor at cell 23, row 1. At
  // 10 columns that cell is row 2, column 3; at 20 it is row 1, column 3, so both redraws finish
  // with a step of 3.
  EditorView resized = screen.view;
  EXPECT_EQ(RedrawAll(resized, screen.editor, "Input  file ? ", 10, true),
            "\x1b[1A\r\x1b[JInput  file ? aaaaaaaaaa\r\x1b[3C");
  EditorView resumed = screen.view;
  EXPECT_EQ(RedrawAll(resumed, screen.editor, "Input  file ? ", 20, false),
            "\r\x1b[JInput  file ? aaaaaaaaaa\r\x1b[3C");
  screen.editor.plain = true;
  EXPECT_EQ(RedrawAll(resized, screen.editor, "P? ", 10, true), "");
  EXPECT_EQ(RedrawAll(resized, screen.editor, "P? ", 10, false), "\rP? aaaaaaaaaa");
}

}  // namespace
}  // namespace velmor
